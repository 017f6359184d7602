#pragma once

#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class CostCatalogue;
}
class DataModule;

// "Katalog RMS": finds a name in the cost catalogue and copies it into the
// product being edited.
class CostCatalogue : public VxDialog {
    Q_OBJECT
public:
    explicit CostCatalogue(QWidget* parent = nullptr);
    ~CostCatalogue() override;

    void link(DataModule* dataModule);
    Ui::CostCatalogue* ui() const { return ui_.get(); }

public slots:
    void search();
    void searchOnEnter();
    void takeName();

private:
    std::unique_ptr<Ui::CostCatalogue> ui_;
    DataModule* data_ = nullptr;
};

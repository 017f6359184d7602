#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class Tknr;
}
class TForm3;

// "Katalog RMS": finds a name in the cost catalogue and copies it into the
// product being edited.
class Tknr : public VxDialog {
    Q_OBJECT
public:
    explicit Tknr(QWidget* parent = nullptr);
    ~Tknr() override;

    void link(TForm3* dataModule);
    Ui::Tknr* ui() const { return ui_.get(); }

public slots:
    void AdvGlowButton3Click();
    void Edit1KeyPress();
    void DBAdvGrid1DblClickCell();

private:
    std::unique_ptr<Ui::Tknr> ui_;
    TForm3* Form3 = nullptr;
};

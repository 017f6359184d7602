#pragma once

#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class ClientEditor;
}
class DBEdit;
class DataModule;

// "Klienci": every field of one client, the current row of qklienci, which
// the client list has put into inserting or editing.
class ClientEditor : public VxDialog {
    Q_OBJECT
public:
    explicit ClientEditor(QWidget* parent = nullptr);
    ~ClientEditor() override;

    void link(DataModule* dataModule);
    Ui::ClientEditor* ui() const { return ui_.get(); }

public slots:
    void saveClient();
    void cancelClient();

protected:
    void reject() override;
    void FormShow() override;

private:
    DBEdit* fieldOf(const QString& column) const;

    std::unique_ptr<Ui::ClientEditor> ui_;
    DataModule* data_ = nullptr;
};

#pragma once

#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class ClientList;
}
class DataModule;
class ClientEditor;

// "Klienci": the client register with its search box; adds, edits and
// deletes clients.
class ClientList : public VxDialog {
    Q_OBJECT
public:
    explicit ClientList(QWidget* parent = nullptr);
    ~ClientList() override;

    void link(DataModule* dataModule, ClientEditor* clientEditor);
    Ui::ClientList* ui() const { return ui_.get(); }

public slots:
    void search();
    void addClient();
    void editClient();
    void deleteClient();

protected:
    // A list opens in its search box: typing finds, Down goes into the rows.
    QWidget* firstField() const override;

private:
    QString searchColumn() const;

    std::unique_ptr<Ui::ClientList> ui_;
    DataModule* data_ = nullptr;
    ClientEditor* clientEditor_ = nullptr;
};

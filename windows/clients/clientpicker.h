#pragma once

#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class ClientPicker;
}
class DataModule;
class ClientEditor;

// "Wybierz klienta": the buyer of a document is chosen here, or added here
// as a new client, and handed back by leaving qklientsl holding exactly
// that client.
class ClientPicker : public VxDialog {
    Q_OBJECT
public:
    explicit ClientPicker(QWidget* parent = nullptr);
    ~ClientPicker() override;

    void link(DataModule* dataModule, ClientEditor* clientEditor);
    Ui::ClientPicker* ui() const { return ui_.get(); }

public slots:
    void search();
    void chooseClient();
    void newClientClicked();

protected:
    void FormShow() override;

private:
    void choose(const QVariant& client);
    void showEmptyHint();

    std::unique_ptr<Ui::ClientPicker> ui_;
    DataModule* data_ = nullptr;
    ClientEditor* clientEditor_ = nullptr;
};

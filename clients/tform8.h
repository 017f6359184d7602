#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TForm8;
}
class TForm3;
class TKlienci2;

// "Wybierz klienta": the buyer of a document is chosen here, or added here
// as a new client, and handed back by leaving qklientsl holding exactly
// that client.
class TForm8 : public VxDialog {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    void link(TForm3* dataModule, TKlienci2* clientEditor);
    Ui::TForm8* ui() const { return ui_.get(); }

public slots:
    void Edit1Change();
    void AdvGlowButton5Click();
    void newClientClicked();

protected:
    void FormShow() override;

private:
    void choose(const QVariant& client);
    void showEmptyHint();

    std::unique_ptr<Ui::TForm8> ui_;
    TForm3* Form3 = nullptr;
    TKlienci2* Klienci2 = nullptr;
};

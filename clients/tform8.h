#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TForm8;
}
class TForm3;

// "Wybierz klienta": the buyer of a document is chosen here and handed back
// by leaving qklientsl holding exactly that client.
class TForm8 : public VxDialog {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    void link(TForm3* dataModule);
    Ui::TForm8* ui() const { return ui_.get(); }

public slots:
    void Edit1Change();
    void AdvGlowButton5Click();

protected:
    void FormShow() override;

private:
    std::unique_ptr<Ui::TForm8> ui_;
    TForm3* Form3 = nullptr;
};

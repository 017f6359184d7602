#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TOpcje;
}
class TForm3;

// "Opcje": the firm's own data, the number counters, the logo of printed
// documents, and the units and categories the product editor offers.
class TOpcje : public VxDialog {
    Q_OBJECT
public:
    explicit TOpcje(QWidget* parent = nullptr);
    ~TOpcje() override;

    void link(TForm3* dataModule);
    Ui::TOpcje* ui() const { return ui_.get(); }
    // Opens on "Dane firmy", the firm's name first.
    void showFirmData();

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();
    void AdvGlowButton5Click();
    void AdvGlowButton6Click();
    void DBAdvGrid1KeyPress();
    void FormClose();

protected:
    void done(int result) override;

private:
    std::unique_ptr<Ui::TOpcje> ui_;
    TForm3* Form3 = nullptr;
};

#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TKlienci2;
}
class DBEdit;
class TForm3;

// "Klienci": every field of one client, the current row of qklienci, which
// the client list has put into inserting or editing.
class TKlienci2 : public VxDialog {
    Q_OBJECT
public:
    explicit TKlienci2(QWidget* parent = nullptr);
    ~TKlienci2() override;

    void link(TForm3* dataModule);
    Ui::TKlienci2* ui() const { return ui_.get(); }

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();

protected:
    void reject() override;
    void FormShow() override;

private:
    DBEdit* fieldOf(const QString& column) const;

    std::unique_ptr<Ui::TKlienci2> ui_;
    TForm3* Form3 = nullptr;
};

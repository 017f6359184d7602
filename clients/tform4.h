#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TForm4;
}
class TForm3;
class TKlienci2;

// "Klienci": the client register with its search box; adds, edits and
// deletes clients.
class TForm4 : public VxDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    void link(TForm3* dataModule, TKlienci2* clientEditor);
    Ui::TForm4* ui() const { return ui_.get(); }

public slots:
    void Edit1Change();
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();

protected:
    // A list opens in its search box: typing finds, Down goes into the rows.
    QWidget* firstField() const override;

private:
    QString searchColumn() const;

    std::unique_ptr<Ui::TForm4> ui_;
    TForm3* Form3 = nullptr;
    TKlienci2* Klienci2 = nullptr;
};

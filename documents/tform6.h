#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TForm6;
}
class TForm3;
class TForm7;

// "Faktury" / "Zestawienia": the register of documents of one kind, the way
// into the document editor. Its caption is its mode; the main window sets
// both before each showing.
class TForm6 : public VxDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    void link(TForm3* dataModule, TForm7* documentEditor);
    Ui::TForm6* ui() const { return ui_.get(); }
    // Set by the main window with the mode (the caption).
    void setButtonCaptions(const QString& add, const QString& edit, const QString& remove,
                           bool issueShown);

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton4Click();
    void AdvGlowButton5Click();
    void AdvGlowButton9Click();
    void AdvGlowButton10Click();
    void Edit1Change();
    void EditKsefExit();

private:
    bool summaryMode() const;
    QString registerNumber() const;
    QString ownTown() const;
    void showKsefNumber();

    std::unique_ptr<Ui::TForm6> ui_;
    TForm3* Form3 = nullptr;
    TForm7* Form7 = nullptr;
};

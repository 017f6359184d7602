#pragma once

#include "app/kit/window.h"
#include "documents/register.h"

#include "data/dataset.h"

#include <QDate>
#include <QTimer>

#include <memory>
#include <optional>

namespace Ui {
class TForm6;
}
namespace owed {
class Summing;
}
class TForm3;
class TForm7;
class RegisterFigures;

// "Faktury" / "Zestawienia": the register of documents of one kind, the way
// into the document editor. Its caption is its mode; the main window sets
// both before each showing.
class TForm6 : public VxDialog {
    Q_OBJECT
public:
    // "Okres": the issued invoices KSeF has not accepted yet.
    static constexpr int kAwaitingKsef = static_cast<int>(documentregister::Period::AwaitingKsef);
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    void link(TForm3* dataModule, TForm7* documentEditor);
    Ui::TForm6* ui() const { return ui_.get(); }
    // Set by the main window with the mode (the caption).
    void setButtonCaptions(const QString& add, const QString& edit, const QString& remove,
                           bool issueShown);
    // Lists the documents of `kind` within the period chosen, in the order
    // they were made.
    void listMode(documentregister::Kind kind);

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton4Click();
    void AdvGlowButton5Click();
    void AdvGlowButton9Click();
    void AdvGlowButton11Click();
    void AdvGlowButton12Click();
    void AdvGlowButton10Click();
    void Edit1Change();
    void EditKsefExit();
    void AdvComboBox1Change();
    void AdvDateTimePicker1Change();

protected:
    void hideEvent(QHideEvent* event) override;
    // A list opens in its search box: typing finds, Down goes into the rows.
    QWidget* firstField() const override;

private:
    documentregister::Within within() const;
    void listDocuments();
    void refreshFigures();
    void listSentDocuments();
    void startSumming();
    void sumNextPage();
    void showSum();
    bool summaryMode() const;
    void showKsefNumber();

    std::unique_ptr<Ui::TForm6> ui_;
    TForm3* Form3 = nullptr;
    TForm7* Form7 = nullptr;
    documentregister::Kind kind_ = documentregister::Kind::Invoices;
    bool searching_ = false; // the list is a search by number, not the mode's
    search::Condition listed_; // what the list shows, for its sum
    std::unique_ptr<RegisterFigures> figures_;
    std::unique_ptr<owed::Summing> summing_;
    QTimer summingTimer_;
    static constexpr int kSummingPause = 200; // ms after the list last changed
    static constexpr int kSummingSlice = 10;  // ms of summing between the user's events
};

#pragma once

#include "core/documents/documentlists.h"
#include "windows/kit/window.h"

#include "core/data/dataset.h"

#include <QDate>
#include <QTimer>

#include <memory>
#include <optional>

namespace Ui {
class DocumentRegister;
}
namespace owed {
class Summing;
}
class DataModule;
class DocumentEditor;
class RegisterFigures;

// "Faktury" / "Zestawienia": the register of documents of one kind, the way
// into the document editor. Its caption is its mode; the main window sets
// both before each showing.
class DocumentRegister : public VxDialog {
    Q_OBJECT
public:
    // "Okres": the issued invoices KSeF has not accepted yet.
    static constexpr int kAwaitingKsef = static_cast<int>(documentlists::Period::AwaitingKsef);
    explicit DocumentRegister(QWidget* parent = nullptr);
    ~DocumentRegister() override;

    void link(DataModule* dataModule, DocumentEditor* documentEditor);
    Ui::DocumentRegister* ui() const { return ui_.get(); }
    // Set by the main window with the mode (the caption).
    void setButtonCaptions(const QString& add, const QString& edit, const QString& remove,
                           bool issueShown);
    // Lists the documents of `kind` within the period chosen, in the order
    // they were made.
    void listMode(documentlists::Kind kind);

public slots:
    void addDocument();
    void editDocument();
    void deleteDocument();
    void issueInvoiceOfSummary();
    void makeOrderOfSummary();
    void exportToKsef();
    void sendToKsef();
    void sendAwaiting();
    void correctInvoice();
    void searchByNumber();
    void storeKsefNumber();

protected:
    void hideEvent(QHideEvent* event) override;
    // A list opens in its search box: typing finds, Down goes into the rows.
    QWidget* firstField() const override;

private:
    documentlists::Within within() const;
    void listDocuments();
    void refreshFigures();
    void listSentDocuments();
    void startSumming();
    void sumNextPage();
    void showSum();
    bool summaryMode() const;
    void showKsefNumber();

    std::unique_ptr<Ui::DocumentRegister> ui_;
    DataModule* data_ = nullptr;
    DocumentEditor* editor_ = nullptr;
    documentlists::Kind kind_ = documentlists::Kind::Invoices;
    bool searching_ = false;   // the list is a search by number, not the mode's
    search::Condition listed_; // what the list shows, for its sum
    std::unique_ptr<RegisterFigures> figures_;
    std::unique_ptr<owed::Summing> summing_;
    QTimer summingTimer_;
    static constexpr int kSummingPause = 200; // ms after the list last changed
    static constexpr int kSummingSlice = 10;  // ms of summing between the user's events
};

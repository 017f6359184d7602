#pragma once

#include "core/documents/issuing.h"
#include "windows/kit/window.h"

#include <memory>

namespace ksef {
struct Stored;
}

namespace Ui {
class DocumentEditor;
}
class DataModule;
class ClientPicker;
class ProductList;
class LineWindow;
class OptionsWindow;
class ReportComponent;

// "Szczegóły dokumentu": the header, the buyer and the lines of the current
// document of qdok, which stays in editing while the window is open.
class DocumentEditor : public VxDialog {
    Q_OBJECT
public:
    explicit DocumentEditor(QWidget* parent = nullptr);
    ~DocumentEditor() override;

    void link(DataModule* dataModule, ProductList* productList, ClientPicker* clientPicker,
              LineWindow* lineWindow, ReportComponent* documentReport, OptionsWindow* options);
    Ui::DocumentEditor* ui() const { return ui_.get(); }

    // The register's three ways in.
    void prepareNew(bool summary);
    void prepareEdit(bool summary);
    void prepareIssue();
    void prepareCorrection(bool started);
    // A new order ("Zlecenie"), its row pending until its first line.
    void prepareNewOrder();
    // An advance or final invoice just made from an order: abandoned, it goes.
    void prepareOnOrder();

    // Sets the type box as the program does: no renumbering.
    void setTypeText(const QString& type);

public slots:
    void typeChosen();
    void presetTitleChosen();
    void ownTitleChosen();
    void addLines();
    void editLine();
    void deleteLine();
    void chooseBuyer();
    void cancelDocument();
    void print();
    void exportToKsef();
    void sendToKsef();
    void storeKsefNumber();
    void showTotals();
    void showBuyerName();

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void dueFollowsIssue();
    void showPaidHint();
    bool abandonAsked();
    void showTypeBox(bool shown);
    void showPrintTitle(bool shown);
    void selectStoredClient();
    void showKsef(bool shown);
    // The document as its last print stored it; stops the handler when it
    // has changes not yet printed.
    int printedDocument();
    void showVerificationCode();
    void showCertificateCode(const ksef::Stored* offline);
    void showIssued(bool issued);
    void showCorrection();
    void showOrder();
    void sendTechnicalCorrection();
    void advanceAmountTyped();
    void storeDraft();
    void showPrintedFigures();
    QString printTemplateOf(const QString& type) const;
    QString printedName() const;
    QString editedType() const;
    QString proposedNumber(const QString& type) const;
    QString printTitle() const;
    void writeHeader();
    void loadTemplate(const QString& file);
    void setPrintedTexts(const QString& copyMark, const issuing::Figures& figures);
    void setPrintedParties();
    bool readyToIssue(const QString& type, issuing::Print& print);
    bool ratesInUse();
    void reprint();

    std::unique_ptr<Ui::DocumentEditor> ui_;
    DataModule* data_ = nullptr;
    ProductList* productList_ = nullptr;
    ClientPicker* clientPicker_ = nullptr;
    LineWindow* lineWindow_ = nullptr;
    OptionsWindow* options_ = nullptr;
    ReportComponent* report_ = nullptr;
    bool settingType_ = false;
    bool showingTotals_ = false;
    // A document started by "Dodaj": dropped with its lines when abandoned.
    bool newDocument_ = false;
    bool correctsAdvance_ = false; // a correction of an advance invoice: its amount shows
    // The number the editor offered from the counter; a number typed over
    // it is the user's own and is kept at issue.
    QString proposedNumber_;
};

#pragma once

#include "app/kit/window.h"
#include "documents/issuing.h"

#include <memory>

namespace ksef {
struct Stored;
}

namespace Ui {
class TForm7;
}
class TForm3;
class TForm8;
class Tlistprod;
class Tszczpoz;
class TOpcje;
class ReportComponent;

// "Szczegóły dokumentu": the header, the buyer and the lines of the current
// document of qdok, which stays in editing while the window is open.
class TForm7 : public VxDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    void link(TForm3* dataModule, Tlistprod* productList, TForm8* clientPicker,
              Tszczpoz* lineWindow, ReportComponent* documentReport, TOpcje* options);
    Ui::TForm7* ui() const { return ui_.get(); }

    // The register's three ways in.
    void prepareNew(bool summary);
    void prepareEdit(bool summary);
    void prepareIssue();
    void prepareCorrection(bool started);

    // Sets the type box as the program does: no renumbering.
    void setTypeText(const QString& type);

public slots:
    void AdvComboBox1Change();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();
    void AdvGlowButton6Click();
    void AdvGlowButton8Click();
    void AdvGlowButton9Click();
    void AdvGlowButton10Click();
    void EditKsefExit();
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

    std::unique_ptr<Ui::TForm7> ui_;
    TForm3* Form3 = nullptr;
    Tlistprod* listprod = nullptr;
    TForm8* Form8 = nullptr;
    Tszczpoz* szczpoz = nullptr;
    TOpcje* Opcje = nullptr;
    ReportComponent* frxReport8 = nullptr;
    bool settingType_ = false;
    bool showingTotals_ = false;
    // A document started by "Dodaj": dropped with its lines when abandoned.
    bool newDocument_ = false;
    // The number the editor offered from the counter; a number typed over
    // it is the user's own and is kept at issue.
    QString proposedNumber_;
};

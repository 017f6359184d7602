#include "tform6.h"

#include "ui_tform6.h"

#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "app/umsg.h"
#include "documents/correction.h"
#include "documents/issuing.h"
#include "documents/ksefactions.h"
#include "documents/numbering.h"
#include "documents/tform7.h"

#include "data/search.h"
#include "data/tform3.h"

TForm6::TForm6(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::TForm6>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    setWindowState(Qt::WindowMaximized);
    // The buttons open the document editor: each runs once its click returns.
    onEventDeferred(ui_->AdvGlowButton1, &QPushButton::clicked, this, &TForm6::AdvGlowButton1Click);
    onEventDeferred(ui_->AdvGlowButton2, &QPushButton::clicked, this, &TForm6::AdvGlowButton2Click);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &TForm6::AdvGlowButton4Click);
    onEventDeferred(ui_->AdvGlowButton5, &QPushButton::clicked, this, &TForm6::AdvGlowButton5Click);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &TForm6::Edit1Change);
    onEvent(ui_->AdvGlowButton9, &QPushButton::clicked, this, &TForm6::AdvGlowButton9Click);
    // Enter or a double click on a document opens it, as "Edytuj" does.
    onEventDeferred(ui_->DBAdvGrid1, &DBGrid::rowChosen, this, &TForm6::AdvGlowButton2Click);
    onEventDeferred(ui_->AdvGlowButton10, &QPushButton::clicked, this,
                    &TForm6::AdvGlowButton10Click);
    onEvent(ui_->EditKsef, &QLineEdit::editingFinished, this, &TForm6::EditKsefExit);
}

TForm6::~TForm6() = default;

void TForm6::link(TForm3* dataModule, TForm7* documentEditor) {
    Form3 = dataModule;
    Form7 = documentEditor;
    ui_->DBAdvGrid1->setDataset(&Form3->qdok);
    onEvent(&Form3->qdok, &Dataset::currentChanged, this, &TForm6::showKsefNumber);
}

void TForm6::setButtonCaptions(const QString& add, const QString& edit, const QString& remove,
                               bool issueShown) {
    ui_->AdvGlowButton1->setText(add);
    ui_->AdvGlowButton2->setText(edit);
    ui_->AdvGlowButton4->setText(remove);
    ui_->AdvGlowButton5->setVisible(issueShown);
    // Summaries are not corrected; invoices are.
    ui_->AdvGlowButton10->setVisible(!issueShown);
    showKsefNumber();
}

bool TForm6::summaryMode() const {
    return windowTitle() == QStringLiteral("Zestawienia");
}

// From the "Faktura VAT" counter in the register's scheme; the counter
// itself moves only when a document is printed.
QString TForm6::registerNumber() const {
    Dataset& tnr = Form3->tnr;
    tnr.first();
    return numbering::registerNumber(tnr.value(QStringLiteral("NRFAK")),
                                     tnr.value(QStringLiteral("NRFAK9")),
                                     Environment::current().clock->now().date());
}

QString TForm6::ownTown() const {
    Dataset& tdane = Form3->tdane;
    tdane.first();
    return tdane.text(QStringLiteral("MIASTO"));
}

// "Dodaj fakturę" / "Dodaj zestawienie": the row is stored at once, so that
// it has its key and lines can hang on it, then filled in the editor.
void TForm6::AdvGlowButton1Click() {
    const bool summary = summaryMode();
    const QString number = summary ? QString() : registerNumber();
    const QString town = ownTown();
    Dataset& qdok = Form3->qdok;
    qdok.append();
    qdok.post();
    qdok.edit();
    qdok.setValue(QStringLiteral("DATAW"), Environment::current().clock->now());
    if (!summary)
        qdok.setValue(QStringLiteral("NR"), number);
    qdok.setValue(QStringLiteral("MIEJSCEW"), town);
    qdok.setValue(QStringLiteral("ZAPALACONOGOT"), 0.0);
    if (summary)
        qdok.setValue(QStringLiteral("TYP"), QStringLiteral("Zestawienie"));
    Form7->prepareNew(summary);
    Form7->showModal();
}

// "Edytuj fakturę" / "Edytuj zestawienie"
void TForm6::AdvGlowButton2Click() {
    Dataset& qdok = Form3->qdok;
    if (qdok.isEmpty()) {
        MsgError(QStringLiteral("Zaznacz dokument do edycji."));
        Abort();
    }
    qdok.edit();
    Form7->prepareEdit(summaryMode());
    Form7->showModal();
}

// "Usuń fakturę" / "Usuń zestawienie": a draft or a summary goes with its
// lines once the user says so. An issued invoice or bill stays: it is
// changed only by a correction invoice.
void TForm6::AdvGlowButton4Click() {
    Dataset& qdok = Form3->qdok;
    if (qdok.isEmpty())
        return;
    const QString type = qdok.text(QStringLiteral("TYP"));
    const QString number = qdok.text(QStringLiteral("NR"));
    if (!issuing::deletable(qdok)) {
        MsgError(QStringLiteral("Dokument %1 („%2”) jest wystawiony i nie można go usunąć. "
                                "Wystawiony dokument zmienia się fakturą korygującą.")
                     .arg(number, type));
        Abort();
    }
    const QString which = number.isEmpty() ? QStringLiteral("bez numeru") : number;
    const int answer = Environment::current().messages->choose(
        this, kApplicationTitle,
        QStringLiteral("Usunąć dokument %1 razem z jego pozycjami?").arg(which),
        {QStringLiteral("Tak"), QStringLiteral("Nie")});
    if (answer == 0)
        issuing::deleteDraft(*Form3);
}

// "Wystaw fakturę": the summary itself becomes a VAT invoice.
void TForm6::AdvGlowButton5Click() {
    Dataset& qdok = Form3->qdok;
    if (qdok.isEmpty()) {
        MsgError(QStringLiteral("Zaznacz zestawienie, z którego ma powstać faktura."));
        Abort();
    }
    const QString number = registerNumber();
    const QString town = ownTown();
    qdok.edit();
    qdok.setValue(QStringLiteral("DATAW"), Environment::current().clock->now());
    qdok.setValue(QStringLiteral("MIEJSCEW"), town);
    qdok.setValue(QStringLiteral("TYP"), QStringLiteral("Faktura VAT"));
    qdok.setValue(QStringLiteral("NR"), number);
    Form7->prepareIssue();
    Form7->showModal();
}

// "Koryguj": a correction invoice of the current invoice, on its state
// after every issued correction, shown alone while it is edited; an
// unfinished one is opened again rather than a second one started.
void TForm6::AdvGlowButton10Click() {
    Dataset& qdok = Form3->qdok;
    const int document = ksefactions::storedDocument(qdok);
    if (document == 0) {
        MsgError(QStringLiteral("Zaznacz fakturę, którą chcesz skorygować."));
        Abort();
    }
    const correction::Started started = correction::start(
        Form3->ZConnbazavx.db(), document, Environment::current().clock->now().date());
    const QStringList listed = qdok.sql();
    qdok.requery({QStringLiteral("select * from dok"), QStringLiteral(" where iden = :iden")},
                 {{QStringLiteral("iden"), started.document}});
    qdok.edit();
    Form7->prepareCorrection(started.created);
    Form7->showModal();
    // The register's list as it was.
    if (ui_->Edit1->text().isEmpty())
        qdok.requery(listed);
    else
        Edit1Change();
}

// The KSeF number of the current invoice; summaries are never sent.
void TForm6::showKsefNumber() {
    ksefactions::showControls(*Form3, !summaryMode(),
                              {ui_->AdvGlowButton9, ui_->Label2, ui_->EditKsef}, ui_->EditKsef);
}

// "Eksport KSeF": the current invoice as an FA(3) file.
void TForm6::AdvGlowButton9Click() {
    const int document = ksefactions::storedDocument(Form3->qdok);
    if (document == 0) {
        MsgError(QStringLiteral("Zaznacz fakturę, którą chcesz wyeksportować."));
        Abort();
    }
    ksefactions::exportDocument(this, *Form3, document);
    showKsefNumber();
}

// The KSeF number typed in, stored once the field is left.
void TForm6::EditKsefExit() {
    ksefactions::saveNumber(*Form3, ui_->EditKsef);
}

// Documents of every type whose number contains the typed text.
void TForm6::Edit1Change() {
    search::requery(Form3->qdok, QStringLiteral("dok"), QStringLiteral("nr"), ui_->Edit1->text());
}

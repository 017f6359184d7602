#include "tform7.h"

#include "ui_tform7.h"

#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "app/umsg.h"
#include "catalogue/tlistprod.h"
#include "clients/tform8.h"
#include "documents/ksefactions.h"
#include "documents/ksefexport.h"
#include "documents/numbering.h"
#include "documents/totals.h"
#include "documents/tszczpoz.h"
#include "documents/verificationcode.h"
#include "printing/kwotaslownie.h"
#include "printing/reportcomponent.h"
#include "printing/tpreview.h"

#include "data/dberror.h"
#include "data/firebirdwrite.h"

#include <QDir>

#include "data/tform3.h"

namespace {

struct PrintKind {
    const char* type;
    const char* file; // in the folder wydruki
};

constexpr PrintKind kPrintKinds[] = {
    {"Zestawienie", "zestaw.fr3"},
    {"Faktura VAT", "faktura.vx.fr3"},
    {"Faktura VAT pro-forma", "proforma.fr3"},
    {"Faktura VAT Marża", "fakturamarza.fr3"},
    {"Rachunek", "rachunek.fr3"},
};

// The template of a kind of document; empty for a type without a printout.
QString templateOf(const QString& type) {
    for (const PrintKind& kind : kPrintKinds)
        if (type == QString::fromUtf8(kind.type))
            return QString::fromLatin1(kind.file);
    return QString();
}

std::optional<Grosze> groszeAt(const Dataset& lines, int row, const char* field) {
    const QVariant value = lines.valueAt(row, lines.fieldIndex(QLatin1String(field)));
    if (value.isNull())
        return std::nullopt;
    return toGrosze(value.toDouble());
}

// A date column in a picker; an empty one shows today.
void showDate(QDateTimeEdit* picker, const QVariant& stored) {
    picker->setDateTime(stored.isNull() ? Environment::current().clock->now()
                                        : stored.toDateTime());
}

} // namespace

TForm7::TForm7(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::TForm7>()) {
    ui_->setupUi(this);
    setWindowState(Qt::WindowMaximized);
    ui_->AdvComboBox1->setCurrentText(QStringLiteral("Faktura VAT"));
    ui_->AdvComboBox2->setCurrentText(QStringLiteral("gotówka"));
    const QDateTime now = Environment::current().clock->now();
    for (QDateTimeEdit* picker :
         {ui_->AdvDateTimePicker1, ui_->AdvDateTimePicker2, ui_->AdvDateTimePicker3})
        picker->setDateTime(now);

    onEvent(ui_->AdvComboBox1, &QComboBox::currentTextChanged, this, &TForm7::AdvComboBox1Change);
    onEvent(ui_->RadioButton1, &QRadioButton::clicked, this, &TForm7::RadioButton1Click);
    onEvent(ui_->RadioButton2, &QRadioButton::clicked, this, &TForm7::RadioButton2Click);
    onEvent(ui_->RadioButton3, &QRadioButton::clicked, this, &TForm7::RadioButton3Click);
    onEvent(ui_->RadioButton4, &QRadioButton::clicked, this, &TForm7::RadioButton4Click);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &TForm7::AdvGlowButton1Click);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &TForm7::AdvGlowButton2Click);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &TForm7::AdvGlowButton3Click);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &TForm7::AdvGlowButton4Click);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &TForm7::AdvGlowButton6Click);
    // "Drukuj" ends in the report preview, a modal window of its own.
    onEventDeferred(ui_->AdvGlowButton8, &QPushButton::clicked, this, &TForm7::AdvGlowButton8Click);
    onEvent(ui_->AdvGlowButton9, &QPushButton::clicked, this, &TForm7::AdvGlowButton9Click);
    onEvent(ui_->EditKsef, &QLineEdit::editingFinished, this, &TForm7::EditKsefExit);
}

TForm7::~TForm7() = default;

void TForm7::link(TForm3* dataModule, Tlistprod* productList, TForm8* clientPicker,
                  Tszczpoz* lineWindow, ReportComponent* documentReport) {
    frxReport8 = documentReport;
    Form3 = dataModule;
    listprod = productList;
    Form8 = clientPicker;
    szczpoz = lineWindow;
    Dataset* qdok = &Form3->qdok;
    ui_->DBEdit1->bind(qdok, QStringLiteral("NR"));
    ui_->DBEdit2->bind(qdok, QStringLiteral("MIEJSCEW"));
    ui_->DBEdit3->bind(qdok, QStringLiteral("ZAPALACONOGOT"));
    ui_->DBMemo1->bind(qdok, QStringLiteral("UWAGI"));
    ui_->DBText1->bind(&Form3->qklientsl, QStringLiteral("KLIENT"));
    ui_->DBAdvGrid1->setDataset(&Form3->qzestaw);
}

void TForm7::setTypeText(const QString& type) {
    settingType_ = true;
    ui_->AdvComboBox1->setCurrentText(type);
    settingType_ = false;
}

void TForm7::showTypeBox(bool shown) {
    ui_->AdvComboBox1->setVisible(shown);
    ui_->Label4->setVisible(shown);
}

// The print-title panel of a summary lies over the header and hides it.
// A summary is never sent to KSeF.
void TForm7::showPrintTitle(bool shown) {
    ui_->AdvPanel3->setVisible(shown);
    ui_->AdvPanel2->setVisible(!shown);
    showKsef(!shown);
}

void TForm7::showKsef(bool shown) {
    ksefactions::showControls(*Form3, shown, {ui_->AdvGlowButton9, ui_->Label20, ui_->EditKsef},
                              ui_->EditKsef);
}

// "Eksport KSeF": the document as stored by its last print. What is still
// being edited would not be in the file, so it must be printed first.
void TForm7::AdvGlowButton9Click() {
    Form3->qdok.takeTyped();
    Form3->qzestaw.takeTyped();
    const int document = ksefactions::storedDocument(Form3->qdok);
    if (document == 0 || Form3->qdok.isModified() || Form3->qzestaw.isModified()) {
        MsgError(QStringLiteral("Dokument ma niezapisane zmiany: wydrukuj go (to go zapisze), a "
                                "potem wyeksportuj do KSeF."));
        Abort();
    }
    ksefactions::exportDocument(this, *Form3, document);
    showKsef(true);
}

// The KSeF number typed in, stored once the field is left.
void TForm7::EditKsefExit() {
    ksefactions::saveNumber(*Form3, ui_->EditKsef);
}

// An exported invoice that is still what its file says prints with the
// verification code of that file and, under it, its KSeF number (or
// "OFFLINE" until it has one); any other document prints without.
void TForm7::showVerificationCode() {
    report::Object* code = frxReport8->findObject(QStringLiteral("KodKSeF"));
    report::Object* label = frxReport8->findObject(QStringLiteral("NumerKSeF"));
    if (!code && !label)
        return;
    const int document = ksefactions::storedDocument(Form3->qdok);
    const auto stored =
        document == 0 ? std::nullopt : ksef::currentFor(Form3->ZConnbazavx.db(), document);
    if (code)
        code->image = stored ? verificationCode(ksef::verificationUrl(*stored)) : QImage();
    if (label)
        label->text = stored ? ksef::codeLabel(*stored) : QString();
}

// A new document, its row just stored by the register. In invoice mode the
// type box shows "Faktura VAT": the type whose counter gave the number.
void TForm7::prepareNew(bool summary) {
    showTypeBox(!summary);
    showPrintTitle(summary);
    if (!summary)
        setTypeText(QStringLiteral("Faktura VAT"));
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    Form3->qklientsl.close();
}

// The current document as stored, with its own buyer.
void TForm7::prepareEdit(bool summary) {
    Dataset& qdok = Form3->qdok;
    showDate(ui_->AdvDateTimePicker1, qdok.value(QStringLiteral("DATAW")));
    showDate(ui_->AdvDateTimePicker2, qdok.value(QStringLiteral("DATAS")));
    showDate(ui_->AdvDateTimePicker3, qdok.value(QStringLiteral("TERMIN")));
    ui_->AdvComboBox2->setCurrentText(qdok.text(QStringLiteral("SPOSOBZAPL")));
    setTypeText(qdok.text(QStringLiteral("TYP")));
    showPrintTitle(summary);
    selectStoredClient();
}

// A summary turned into an invoice: the buyer is picked anew.
void TForm7::prepareIssue() {
    showTypeBox(true);
    setTypeText(QStringLiteral("Faktura VAT"));
    showPrintTitle(false);
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    Form3->qklientsl.close();
}

// qklientsl on the document's own client; none when it has none (or the
// client has since been deleted).
void TForm7::selectStoredClient() {
    Form3->qklientsl.requery(
        {QStringLiteral("select * from kontrachent"), QStringLiteral(" where idk=:id")},
        {{QStringLiteral("id"), Form3->qdok.value(QStringLiteral("IDKLIENTA"))}});
}

// A type chosen or typed by the user numbers the document from that type's
// counter; any other text leaves the number.
void TForm7::AdvComboBox1Change() {
    if (settingType_)
        return;
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    const QString counter = numbering::counterOf(ui_->AdvComboBox1->currentText());
    if (counter.isEmpty() || ui_->AdvComboBox1->currentText() == QStringLiteral("Zestawienie"))
        return;
    Dataset& tnr = Form3->tnr;
    tnr.first();
    qdok.setValue(QStringLiteral("NR"),
                  numbering::typeNumber(counter, tnr.value(counter),
                                        Environment::current().clock->now().date()));
}

// "Kosztorys wstępny", "Kosztorys końcowy", "Kalkulacja": no title of one's own.
void TForm7::RadioButton1Click() {
    ui_->Edit1->setEnabled(false);
}

void TForm7::RadioButton2Click() {
    ui_->Edit1->setEnabled(false);
}

// "inny": the title typed in the box.
void TForm7::RadioButton3Click() {
    ui_->Edit1->setEnabled(true);
}

void TForm7::RadioButton4Click() {
    ui_->Edit1->setEnabled(false);
}

// "Dodaj " (lines): the product list with its two document buttons.
void TForm7::AdvGlowButton1Click() {
    listprod->setDocumentButtonsVisible(true);
    listprod->showModal();
}

// "Edytuj" (lines)
void TForm7::AdvGlowButton2Click() {
    if (!Form3->qzestaw.isEmpty())
        szczpoz->showModal();
}

// "Usuń" (lines): at once, without a question.
void TForm7::AdvGlowButton3Click() {
    if (!Form3->qzestaw.isEmpty())
        Form3->qzestaw.remove();
}

// "Dodaj " (buyer): the chosen client becomes the document's buyer, replacing
// any earlier one, so that what shows, what is stored and what prints agree.
// Closing the picker without a choice keeps the buyer the document had.
void TForm7::AdvGlowButton4Click() {
    Dataset& qklientsl = Form3->qklientsl;
    qklientsl.requery(
        {QStringLiteral("select * from kontrachent"), QStringLiteral(" order by klient")});
    if (Form8->showModal() != QDialog::Accepted || qklientsl.isEmpty()) {
        selectStoredClient();
        return;
    }
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    qdok.setValue(QStringLiteral("IDKLIENTA"), qklientsl.value(QStringLiteral("IDK")));
}

// "Anuluj": pending changes of the line and the header are dropped; what was
// stored (the new row, stored lines, deleted lines) stays so.
void TForm7::AdvGlowButton6Click() {
    Form3->qzestaw.cancelUpdates();
    Form3->qdok.cancelUpdates();
    QDialog::reject();
}

// The close box and Esc cancel as "Anuluj" does.
void TForm7::reject() {
    runGuarded([this] { AdvGlowButton6Click(); });
}

// --- "Drukuj" ---------------------------------------------------------------

struct TForm7::PrintFigures {
    totals::Totals totals;
    QString words;
};

// The totals of the document as its lines stand (a line still being edited
// included), checked before anything is written.
TForm7::PrintFigures TForm7::figuresOfDocument() const {
    Dataset& qzestaw = Form3->qzestaw;
    std::vector<totals::Line> lines;
    const int count = qzestaw.recordCount();
    for (int row = 0; row < count; ++row) {
        const auto text = [&](const char* field) {
            return qzestaw.valueAt(row, qzestaw.fieldIndex(QLatin1String(field))).toString();
        };
        lines.push_back({text("NAZWA"), text("VAT"), groszeAt(qzestaw, row, "WARTN"),
                         groszeAt(qzestaw, row, "KWVAT"), groszeAt(qzestaw, row, "CENAB")});
    }
    PrintFigures figures{totals::totalsOf(lines), QString()};
    const Grosze due = figures.totals.due;
    if (due < 0)
        throw DbError(QStringLiteral("Kwota do zapłaty jest ujemna (%1 zł): dokumentu nie można "
                                     "wydrukować. Sprawdź pozycje z rabatem.")
                          .arg(formatNumber2(fromGrosze(due))));
    if (due > kLargestGrosze)
        throw DbError(QStringLiteral("Kwota do zapłaty przekracza 999 999 999,99 zł: dokumentu nie "
                                     "można wydrukować."));
    figures.words = KwotaSlownie(fromGrosze(due));
    return figures;
}

// The title a summary prints under, from the print-title panel.
QString TForm7::printTitle() const {
    if (ui_->RadioButton1->isChecked())
        return QStringLiteral("Kosztorys wstępny");
    if (ui_->RadioButton2->isChecked())
        return QStringLiteral("Kosztorys końcowy");
    if (ui_->RadioButton4->isChecked())
        return QStringLiteral("Kalkulacja");
    return ui_->Edit1->text();
}

// The editor's header into the document row (still only pending).
void TForm7::writeHeader(bool summary, const QString& type) {
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    qdok.takeTyped();
    qdok.setValue(QStringLiteral("TYP"), type);
    qdok.setValue(QStringLiteral("SPOSOBZAPL"), ui_->AdvComboBox2->currentText());
    const auto dateOf = [](const QDateTimeEdit* picker) {
        return QDateTime(picker->date(), QTime(0, 0));
    };
    qdok.setValue(QStringLiteral("DATAW"), dateOf(ui_->AdvDateTimePicker1));
    qdok.setValue(QStringLiteral("DATAS"), dateOf(ui_->AdvDateTimePicker2));
    qdok.setValue(QStringLiteral("TERMIN"), dateOf(ui_->AdvDateTimePicker3));
    if (qdok.isNull(QStringLiteral("ZAPALACONOGOT")))
        qdok.setValue(QStringLiteral("ZAPALACONOGOT"), 0.0);
    if (summary) {
        Dataset& tnr = Form3->tnr;
        tnr.first();
        qdok.setValue(QStringLiteral("NR"),
                      numbering::typeNumber(QStringLiteral("NRFAK5"),
                                            tnr.value(QStringLiteral("NRFAK5")),
                                            Environment::current().clock->now().date()));
    }
}

// The writes of one print in one transaction: the counter, the document,
// a line still being edited, the VAT summary and the amount due. A failure
// leaves all of them as they were.
void TForm7::storePrint(const QString& counter, const PrintFigures& figures) {
    Dataset& qdok = Form3->qdok;
    Dataset& qzestaw = Form3->qzestaw;
    WriteTransaction transaction(Form3->ZConnbazavx.db());
    if (!counter.isEmpty())
        transaction.run(QStringLiteral("update nr set %1 = %1 + 1").arg(counter));
    const Dataset::PendingWrite document = qdok.prepareWrite();
    const QVariant documentKey = document.statement.isEmpty()
                                     ? QVariant()
                                     : transaction.run(document.statement, document.params);
    const bool linePending = qzestaw.isEditing();
    QVariant lineKey;
    if (linePending) {
        const Dataset::PendingWrite line = qzestaw.prepareWrite();
        if (!line.statement.isEmpty())
            lineKey = transaction.run(line.statement, line.params);
    }
    transaction.run(QStringLiteral("delete from vaty"));
    for (const totals::RateRow& row : figures.totals.rows)
        transaction.run(
            QStringLiteral("insert into vaty (vat, wartn, kwvat, wartb) values (?, ?, ?, ?)"),
            {row.rate, fromGrosze(row.net), fromGrosze(row.vat), fromGrosze(row.gross)});
    transaction.run(QStringLiteral("delete from firma"));
    transaction.run(QStringLiteral("insert into firma (kwota, kwotasl) values (?, ?)"),
                    {fromGrosze(figures.totals.due), figures.words});
    transaction.commit();

    if (linePending)
        qzestaw.completeWrite(lineKey);
    qdok.completeWrite(documentKey);
    for (Dataset* reread : {&Form3->tnr, &Form3->tvaty, &Form3->tfirma}) {
        reread->close();
        reread->open();
    }
}

// "Drukuj": everything that can fail is checked first (the template, the
// counter, the lines, the total); then counter, document, lines, VAT
// summary and amount due are written together; then the preview. A type
// without a printout of its own is stored and the user is told so.
void TForm7::AdvGlowButton8Click() {
    const bool summary = !ui_->AdvPanel3->isHidden();
    const QString type = summary ? QStringLiteral("Zestawienie") : ui_->AdvComboBox1->currentText();
    const QString file = templateOf(type);
    // A summary opened in invoice mode (found by its number) prints as a
    // summary under the number it has: only the summary mode numbers one.
    const bool summaryAsFound = !summary && type == QStringLiteral("Zestawienie");
    const QString counter =
        file.isEmpty() || summaryAsFound ? QString() : numbering::counterOf(type);
    const QString folder = Environment::current().programFolder;
    if (!file.isEmpty()) {
        const QString path = folder + QStringLiteral("wydruki/") + file;
        if (!frxReport8->loadFromFile(path))
            throw DbError(QStringLiteral("Brak wzoru wydruku %1: dokumentu nie wydrukowano i "
                                         "nic nie zapisano.")
                              .arg(QDir::toNativeSeparators(path)));
        Dataset& tnr = Form3->tnr;
        tnr.close();
        tnr.open();
        if (!counter.isEmpty()) // an empty counter stops the print here
            numbering::typeNumber(counter, tnr.value(counter), QDate());
        if (summary)
            if (report::Object* title = frxReport8->findObject(QStringLiteral("Memo49")))
                title->text = printTitle();
    }
    const PrintFigures figures = figuresOfDocument();
    writeHeader(summary, type);
    storePrint(counter, figures);

    if (file.isEmpty()) {
        Environment::current().messages->show(
            this, QMessageBox::Information, kApplicationTitle,
            QStringLiteral("Dokument zapisano. Dla typu „%1” nie ma wzoru wydruku.").arg(type));
    } else {
        showVerificationCode();
        showReport(*frxReport8, folder);
    }
    accept();
}

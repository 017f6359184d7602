#include "tform7.h"

#include "ui_tform7.h"

#include "app/kit/bindings.h"
#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "app/umsg.h"
#include "catalogue/tlistprod.h"
#include "clients/clientlists.h"
#include "clients/tform8.h"
#include "documents/correction.h"
#include "documents/issuing.h"
#include "documents/ksef/offlinecertificate.h"
#include "documents/ksefactions.h"
#include "documents/ksefexport.h"
#include "documents/numbering.h"
#include "documents/parties.h"
#include "documents/payment.h"
#include "documents/tszczpoz.h"
#include "documents/verificationcode.h"
#include "printing/kwotaslownie.h"
#include "printing/reportcomponent.h"
#include "printing/reportdata.h"
#include "printing/tpreview.h"
#include "settings/topcje.h"

#include "data/errors.h"

#include <QDir>
#include <QHeaderView>

#include "data/tform3.h"

namespace {

// Whether the document a dataset's current row holds has been issued.
bool isIssued(const Dataset& documents) {
    return documents.isActive() && documents.recNo() >= 0 &&
           documents.value(QStringLiteral("WYSTAWIONY")).toInt() == 1;
}

// The lines as the editor holds them, a line still being edited included:
// what the totals beside them add up. Columns are found once: the editor
// adds the lines up at every key typed into a line of a long document.
std::vector<totals::Line> totalsLinesOf(Dataset& lines) {
    std::vector<totals::Line> all;
    const int count = lines.recordCount();
    const auto column = [&lines](const char* field) {
        return lines.fieldIndex(QLatin1String(field));
    };
    const int name = column("NAZWA");
    const int rate = column("VAT");
    const int annex15 = column("ZAL15");
    const int net = column("WARTN");
    const int vat = column("KWVAT");
    const int gross = column("CENAB");
    const auto amount = [&lines](int row, int at) {
        return scaledValue(lines.valueAt(row, at), 2);
    };
    all.reserve(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row)
        all.push_back({lines.valueAt(row, name).toString(), lines.valueAt(row, rate).toString(),
                       amount(row, net), amount(row, vat), amount(row, gross),
                       lines.valueAt(row, annex15).toInt() == 1});
    return all;
}

// The same for a correction being edited: each line with the line it continues.
std::vector<correction::Line> correctionLinesOf(Dataset& lines) {
    std::vector<correction::Line> all;
    const int count = lines.recordCount();
    const auto column = [&](const char* name) { return lines.fieldIndex(QLatin1String(name)); };
    const int key = column("ID");
    const int continues = column("PRZED");
    const int name = column("NAZWA");
    const int unit = column("JEDNOSTKA");
    const int rate = column("VAT");
    const int annex15 = column("ZAL15");
    const int quantity = column("ILOSC");
    const auto grosze = [&](int row, const char* field) {
        return lines.groszeAt(row, QLatin1String(field)).value_or(0);
    };
    for (int row = 0; row < count; ++row) {
        correction::Line line;
        line.key = lines.valueAt(row, key).toLongLong();
        const QVariant from = continues >= 0 ? lines.valueAt(row, continues) : QVariant();
        if (!from.isNull())
            line.continues = from.toLongLong();
        line.name = lines.valueAt(row, name).toString();
        line.unit = lines.valueAt(row, unit).toString();
        line.rate = lines.valueAt(row, rate).toString().trimmed();
        line.quantity = scaledValue(lines.valueAt(row, quantity), 3).value_or(0);
        line.unitNet = grosze(row, "CENAN");
        line.net = grosze(row, "WARTN");
        line.vat = grosze(row, "KWVAT");
        line.gross = grosze(row, "CENAB");
        line.annex15 = annex15 >= 0 && lines.valueAt(row, annex15).toInt() == 1;
        all.push_back(line);
    }
    return all;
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
    ui_->AdvComboBox2->clear();
    ui_->AdvComboBox2->addItems(payment::forms());
    ui_->StringGrid1->verticalHeader()->hide();
    ui_->StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui_->AdvComboBox3->addItems(correction::commonReasons());
    ui_->AdvComboBox3->setCurrentText(QString());
    const QDateTime now = Environment::current().clock->now();
    for (QDateTimeEdit* picker :
         {ui_->AdvDateTimePicker1, ui_->AdvDateTimePicker2, ui_->AdvDateTimePicker3})
        picker->setDateTime(now);

    onEvent(ui_->AdvComboBox1, &QComboBox::currentTextChanged, this, &TForm7::AdvComboBox1Change);
    onEvent(ui_->AdvComboBox2, &QComboBox::currentTextChanged, this, &TForm7::showPaidHint);
    onEvent(ui_->AdvDateTimePicker1, &QDateTimeEdit::dateChanged, this, &TForm7::dueFollowsIssue);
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
    onEventDeferred(ui_->AdvGlowButton10, &QPushButton::clicked, this,
                    &TForm7::AdvGlowButton10Click);
    onEvent(ui_->EditKsef, &QLineEdit::editingFinished, this, &TForm7::EditKsefExit);
    // The document's fields are read row by row, the remark where its row starts.
    const QList<QWidget*> readingOrder{ui_->DBEdit1,
                                       ui_->DBEdit2,
                                       ui_->DBMemo1,
                                       ui_->AdvComboBox1,
                                       ui_->AdvComboBox2,
                                       ui_->AdvDateTimePicker1,
                                       ui_->AdvDateTimePicker3,
                                       ui_->AdvDateTimePicker2,
                                       ui_->DBEdit3,
                                       ui_->AdvComboBox3};
    for (qsizetype i = 1; i < readingOrder.size(); ++i)
        setTabOrder(readingOrder[i - 1], readingOrder[i]);
}

TForm7::~TForm7() = default;

void TForm7::link(TForm3* dataModule, Tlistprod* productList, TForm8* clientPicker,
                  Tszczpoz* lineWindow, ReportComponent* documentReport, TOpcje* options) {
    Opcje = options;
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
    onEvent(&Form3->qklientsl, &Dataset::reopened, this, &TForm7::showBuyerName);
    onEvent(&Form3->qklientsl, &Dataset::currentChanged, this, &TForm7::showBuyerName);
    ui_->DBAdvGrid1->setDataset(&Form3->qzestaw);
    // The totals follow the lines as they change.
    Dataset* lines = &Form3->qzestaw;
    onEvent(lines, &Dataset::reopened, this, &TForm7::showTotals);
    onEvent(lines, &Dataset::stateChanged, this, &TForm7::showTotals);
    onEvent(lines, &Dataset::rowChanged, this, &TForm7::showTotals);
    onEvent(lines, &Dataset::rowsInserted, this, &TForm7::showTotals);
    onEvent(lines, &Dataset::rowsRemoved, this, &TForm7::showTotals);
}

// Beside the lines: per rate net, VAT and gross and the amount due, as the
// printout will add them up (a correction: what it changes). Lines that do
// not add up yet (a line without its amounts) show no totals.
void TForm7::showTotals() {
    if (showingTotals_ || !isVisible() || !Form3->qzestaw.isActive())
        return;
    showingTotals_ = true;
    const QString type = editedType();
    std::optional<issuing::Figures> figures;
    try {
        const Dataset& qdok = Form3->qdok;
        const QVariant corrected = qdok.value(QStringLiteral("KORYGOWANY"));
        if (type != correction::type())
            figures = issuing::figuresOf(totalsLinesOf(Form3->qzestaw), type);
        else if (!corrected.isNull())
            figures = issuing::correctionFiguresOf(
                Form3->ZConnbazavx.db(), corrected.toInt(), qdok.value(QStringLiteral("IDKLIENTA")),
                correctionLinesOf(Form3->qzestaw));
    } catch (const UserError&) {
        figures.reset();
    }
    showingTotals_ = false;
    QTableWidget* table = ui_->StringGrid1;
    table->setRowCount(0);
    // A margin invoice shows no tax: only its gross.
    const bool margin = totals::dueOf(type) == totals::Due::Gross;
    table->setColumnHidden(1, margin);
    table->setColumnHidden(2, margin);
    if (!figures) {
        ui_->Label24->setText(QStringLiteral("Do zapłaty: —"));
        return;
    }
    const auto cell = [](const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return item;
    };
    const auto amount = [](Grosze grosze) { return formatGrosze(grosze); };
    for (const totals::RateRow& row : figures->totals.rows) {
        if (row.net == 0 && row.vat == 0 && row.gross == 0)
            continue;
        const int at = table->rowCount();
        table->insertRow(at);
        table->setItem(at, 0, cell(report::displayValue(row.rate, kRateFormat, false)));
        table->setItem(at, 1, cell(amount(row.net)));
        table->setItem(at, 2, cell(amount(row.vat)));
        table->setItem(at, 3, cell(amount(row.gross)));
    }
    const Grosze due = figures->totals.due;
    ui_->Label24->setText(
        (due < 0 ? QStringLiteral("Do zwrotu: ") : QStringLiteral("Do zapłaty: ")) +
        amount(due < 0 ? -due : due) + QStringLiteral(" zł"));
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
    ksefactions::showControls(
        *Form3, shown, {ui_->AdvGlowButton9, ui_->AdvGlowButton10, ui_->Label20, ui_->EditKsef},
        ui_->EditKsef);
}

// "Eksport KSeF": the document as stored by its last print. What is still
// being edited would not be in the file, so it must be printed first.
void TForm7::AdvGlowButton9Click() {
    ksefactions::exportDocument(this, *Form3, printedDocument());
    showKsef(true);
}

// "Wyślij do KSeF": the document as its last print stored it.
void TForm7::AdvGlowButton10Click() {
    ksefactions::sendDocuments(this, *Form3, {printedDocument()});
    showKsef(true);
    showVerificationCode();
}

int TForm7::printedDocument() {
    Form3->qdok.takeTyped();
    Form3->qzestaw.takeTyped();
    const int document = ksefactions::storedDocument(Form3->qdok);
    if (document == 0 || Form3->qdok.isModified() || Form3->qzestaw.isModified()) {
        MsgError(QStringLiteral("Dokument ma niezapisane zmiany: wydrukuj go (to go zapisze), a "
                                "potem wyślij albo wyeksportuj do KSeF."));
        Abort();
    }
    return document;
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
    showCertificateCode(stored && stored->ksefNumber.isEmpty() ? &*stored : nullptr);
}

// KOD II: on an invoice handed over before KSeF has numbered it, the code
// that proves its issuer, signed with the firm's Offline certificate
// ("CERTYFIKAT" under it). None without a certificate (the main window says
// so), and never on an invoice KSeF numbered before it was printed.
void TForm7::showCertificateCode(const ksef::Stored* offline) {
    report::Object* code = frxReport8->findObject(QStringLiteral("KodCertyfikatu"));
    report::Object* label = frxReport8->findObject(QStringLiteral("OpisCertyfikatu"));
    if (code)
        code->image = QImage();
    if (label)
        label->text.clear();
    if (!offline || !code)
        return;
    const ksef::Settings settings = ksef::Settings::load();
    std::optional<ksef::OfflineCertificate> certificate;
    try {
        certificate = ksef::offlineCertificateOf(settings);
    } catch (const UserError&) {
        // No key store to ask, or a damaged entry: the printout goes without
        // KOD II, as without a certificate, and the main window says so.
    }
    if (!certificate)
        return;
    const QString nip = einvoice::headerOf(offline->file).sellerNip;
    code->image = verificationCode(
        ksef::certificateVerificationUrl(settings.qrHost(), nip, nip, *certificate, offline->file));
    if (label)
        label->text = QStringLiteral("CERTYFIKAT");
}

// A new document, its row pending until it has something worth storing. In
// invoice mode the type box shows "Faktura VAT": the type whose counter
// gave the number.
void TForm7::prepareNew(bool summary) {
    newDocument_ = true;
    showIssued(false);
    showTypeBox(!summary);
    showPrintTitle(summary);
    if (!summary)
        setTypeText(QStringLiteral("Faktura VAT"));
    showCorrection();
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    // The payment form and term the register gave the new document.
    const Dataset& qdok = Form3->qdok;
    ui_->AdvComboBox2->setCurrentText(qdok.text(QStringLiteral("SPOSOBZAPL")));
    showDate(ui_->AdvDateTimePicker3, qdok.value(QStringLiteral("TERMIN")));
    proposedNumber_ = qdok.text(QStringLiteral("NR"));
    Form3->qklientsl.close();
}

// A new document's due date moves with its issue date, its term kept.
void TForm7::dueFollowsIssue() {
    if (!newDocument_ || !isVisible())
        return;
    ui_->AdvDateTimePicker3->setDate(
        payment::defaultsOf(Form3->ZConnbazavx.db()).dueFrom(ui_->AdvDateTimePicker1->date()));
}

// Paid in cash, an invoice counts as paid in full when issued, unless a
// smaller amount is typed: the empty field says so.
void TForm7::showPaidHint() {
    ui_->DBEdit3->setPlaceholderText(payment::isCash(ui_->AdvComboBox2->currentText())
                                         ? QStringLiteral("całość przy wystawieniu")
                                         : QStringLiteral("0,00"));
}

// The current document as stored, with its own buyer. An issued one is
// shown as it was issued, with nothing to change.
void TForm7::prepareEdit(bool summary) {
    newDocument_ = false;
    Dataset& qdok = Form3->qdok;
    showDate(ui_->AdvDateTimePicker1, qdok.value(QStringLiteral("DATAW")));
    showDate(ui_->AdvDateTimePicker2, qdok.value(QStringLiteral("DATAS")));
    showDate(ui_->AdvDateTimePicker3, qdok.value(QStringLiteral("TERMIN")));
    ui_->AdvComboBox2->setCurrentText(qdok.text(QStringLiteral("SPOSOBZAPL")));
    const QString type = qdok.text(QStringLiteral("TYP"));
    setTypeText(type);
    showPrintTitle(summary);
    showCorrection();
    showIssued(isIssued(qdok));
    proposedNumber_ = proposedNumber(type);
    selectStoredClient();
}

// A correction started (or found again) by the register's "Koryguj": its
// type is fixed, its number offered from its counter, its reason asked for.
// One just started goes with its lines when abandoned.
void TForm7::prepareCorrection(bool started) {
    prepareEdit(false);
    newDocument_ = started;
    Dataset& qdok = Form3->qdok;
    if (qdok.text(QStringLiteral("NR")).trimmed().isEmpty()) {
        if (!qdok.isEditing())
            qdok.edit();
        qdok.setValue(QStringLiteral("NR"), proposedNumber_);
    }
}

// The reason and the corrected invoice show for a correction only; its
// type cannot be changed.
void TForm7::showCorrection() {
    const bool shown = ui_->AdvComboBox1->currentText() == correction::type();
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui_->Label22, ui_->AdvComboBox3, ui_->Label23})
        control->setVisible(shown);
    ui_->AdvComboBox1->setEnabled(!shown);
    szczpoz->setCorrecting(shown);
    if (!shown)
        return;
    ui_->AdvComboBox3->setCurrentText(Form3->qdok.text(QStringLiteral("PRZYCZYNA")));
    const correction::Corrected corrected = correction::correctedBy(
        Form3->ZConnbazavx.db(), Form3->qdok.value(QStringLiteral("IDEN")).toInt());
    ui_->Label23->setText(
        QStringLiteral("Korekta faktury %1 z dnia %2. Zmień pozycje albo "
                       "nabywcę tak, jak ma być po korekcie.")
            .arg(corrected.number, corrected.issued.toString(QStringLiteral("dd.MM.yyyy"))));
}

// A summary turned into an invoice, to the summary's client.
void TForm7::prepareIssue() {
    newDocument_ = false;
    showIssued(false);
    showTypeBox(true);
    setTypeText(QStringLiteral("Faktura VAT"));
    showCorrection();
    showPrintTitle(false);
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    proposedNumber_ = Form3->qdok.text(QStringLiteral("NR"));
    selectStoredClient();
}

// An issued document is read, reprinted and exported, never changed: its
// controls only show what was issued.
void TForm7::showIssued(bool issued) {
    for (DBEdit* field : {ui_->DBEdit1, ui_->DBEdit2, ui_->DBEdit3})
        field->setReadOnly(issued);
    ui_->DBMemo1->setReadOnly(issued);
    for (QDateTimeEdit* picker :
         {ui_->AdvDateTimePicker1, ui_->AdvDateTimePicker2, ui_->AdvDateTimePicker3})
        picker->setReadOnly(issued);
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui_->AdvComboBox2, ui_->AdvComboBox3, ui_->AdvGlowButton1, ui_->AdvGlowButton2,
             ui_->AdvGlowButton3, ui_->AdvGlowButton4})
        control->setEnabled(!issued);
    ui_->AdvComboBox1->setEnabled(!issued &&
                                  ui_->AdvComboBox1->currentText() != correction::type());
    ui_->Label21->setVisible(issued);
}

// The number the next document of `type` gets from its counter; empty for
// a type without one.
QString TForm7::proposedNumber(const QString& type) const {
    return numbering::offeredNumber(Form3->ZConnbazavx.db(), type,
                                    Environment::current().clock->now().date());
}

// The buyer box says whom it shows, to a screen reader too.
void TForm7::showBuyerName() {
    Dataset& buyer = Form3->qklientsl;
    const bool chosen = buyer.isActive() && !buyer.isEmpty();
    showState(ui_->DBText1, chosen ? buyer.text(QStringLiteral("KLIENT"))
                                   : QStringLiteral("Nie wybrano nabywcy"));
}

// qklientsl on the document's own client; none when it has none (or the
// client has since been deleted).
void TForm7::selectStoredClient() {
    Form3->qklientsl.requery(clientlists::clientByKey(Form3->qdok.value(QStringLiteral("IDKLIENTA"))));
}

// A type chosen or typed by the user numbers the document from that type's
// counter; any other text leaves the number.
void TForm7::AdvComboBox1Change() {
    if (settingType_)
        return;
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    const QString type = ui_->AdvComboBox1->currentText();
    // A correction belongs to the invoice it corrects: it starts there.
    if (type == correction::type()) {
        const QString was = qdok.text(QStringLiteral("TYP"));
        setTypeText(was.isEmpty() ? QStringLiteral("Faktura VAT") : was);
        MsgError(QStringLiteral("Fakturę korygującą wystawia się do wystawionej faktury: zaznacz "
                                "ją w rejestrze i naciśnij „Koryguj”."));
        Abort();
    }
    const QString offered = numbering::requireOfferedNumber(
        Form3->ZConnbazavx.db(), type, Environment::current().clock->now().date());
    if (offered.isEmpty())
        return;
    proposedNumber_ = offered;
    qdok.setValue(QStringLiteral("NR"), proposedNumber_);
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
    qklientsl.requery(clientlists::allClients());
    if (Form8->showModal() != QDialog::Accepted || qklientsl.isEmpty()) {
        selectStoredClient();
        return;
    }
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    qdok.setValue(QStringLiteral("IDKLIENTA"), qklientsl.value(QStringLiteral("IDK")));
}

// "Anuluj": pending changes of the line and the header are dropped. A
// document started by "Dodaj" goes with its lines: a draft abandoned
// leaves no trace. An existing document keeps what was stored.
void TForm7::AdvGlowButton6Click() {
    if (newDocument_ && !Form3->qzestaw.isEmpty() && !abandonAsked())
        return;
    Dataset& qdok = Form3->qdok;
    Form3->qzestaw.cancelUpdates();
    // One never stored (no line yet) goes with its pending row.
    const bool stored = qdok.state() != Dataset::State::Insert;
    qdok.cancelUpdates();
    if (newDocument_ && stored) {
        issuing::deleteDraft(Form3->ZConnbazavx.db(), qdok.value(QStringLiteral("IDEN")).toInt());
        qdok.completeRemove();
    }
    newDocument_ = false;
    QDialog::reject();
}

// A new document with lines is thrown away only once the user says so.
bool TForm7::abandonAsked() {
    const int lines = Form3->qzestaw.recordCount();
    return Environment::current().messages->choose(
               this, kApplicationTitle,
               QStringLiteral("Dokument nie został wydrukowany. Porzucić go razem z jego pozycjami "
                              "(%1)?")
                   .arg(lines),
               {QStringLiteral("Porzuć dokument"), QStringLiteral("Wróć do dokumentu")}) == 0;
}

void TForm7::showEvent(QShowEvent* event) {
    VxDialog::showEvent(event);
    showPaidHint();
    showTotals();
}

// The close box and Esc cancel as "Anuluj" does.
void TForm7::reject() {
    runGuarded([this] { AdvGlowButton6Click(); });
}

// --- "Drukuj" ---------------------------------------------------------------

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
void TForm7::writeHeader() {
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    qdok.takeTyped();
    qdok.setValue(QStringLiteral("SPOSOBZAPL"), ui_->AdvComboBox2->currentText());
    const auto dateOf = [](const QDateTimeEdit* picker) {
        return QDateTime(picker->date(), QTime(0, 0));
    };
    qdok.setValue(QStringLiteral("DATAW"), dateOf(ui_->AdvDateTimePicker1));
    qdok.setValue(QStringLiteral("DATAS"), dateOf(ui_->AdvDateTimePicker2));
    qdok.setValue(QStringLiteral("TERMIN"), dateOf(ui_->AdvDateTimePicker3));
    if (qdok.text(QStringLiteral("TYP")) == correction::type())
        qdok.setValue(QStringLiteral("PRZYCZYNA"), ui_->AdvComboBox3->currentText().trimmed());
}

void TForm7::loadTemplate(const QString& file) {
    const QString path = Environment::current().programFolder + QStringLiteral("wydruki/") + file;
    if (!frxReport8->loadFromFile(path))
        throw DbError(QStringLiteral("Brak wzoru wydruku %1: dokumentu nie wydrukowano i "
                                     "nic nie zapisano.")
                          .arg(QDir::toNativeSeparators(path)));
}

// The template of the current document.
QString TForm7::printTemplateOf(const QString& type) const {
    return issuing::templateOf(Form3->ZConnbazavx.db(), type,
                               Form3->qdok.value(QStringLiteral("IDEN")).toInt());
}

// The type the document is edited as: a summary (its print-title panel
// shown), or what the type box says.
QString TForm7::editedType() const {
    return !ui_->AdvPanel3->isHidden() ? QStringLiteral("Zestawienie")
                                       : ui_->AdvComboBox1->currentText();
}

// What a PDF of the printout is called: its type and number.
QString TForm7::printedName() const {
    const Dataset& qdok = Form3->qdok;
    return QStringLiteral("%1 %2")
        .arg(qdok.text(QStringLiteral("TYP")), qdok.text(QStringLiteral("NR")))
        .trimmed();
}

// What the user typed into the header and the line being edited, stored
// as the draft it is: a print reads the document as stored.
void TForm7::storeDraft() {
    writeHeader();
    Form3->qzestaw.applyUpdates();
    Form3->qdok.applyUpdates();
}

// The figures a print stored, read into the printout's datasets; for a
// correction also its changed lines.
void TForm7::showPrintedFigures() {
    const QVariant document = Form3->qdok.value(QStringLiteral("IDEN"));
    for (Dataset* figures : {&Form3->tvaty, &Form3->tfirma})
        figures->setParam(QStringLiteral("iden"), document);
    for (Dataset* reread : {&Form3->tnr, &Form3->tvaty, &Form3->tfirma}) {
        reread->close();
        reread->open();
    }
    if (Form3->qdok.text(QStringLiteral("TYP")) == correction::type())
        Form3->qkorekta.requery(correction::changedLinesStatement(),
                                {{QStringLiteral("korekta"), document},
                                 {QStringLiteral("przed"),
                                  Form3->qdok.value(QStringLiteral("KORYGOWANY"))}});
}

// The seller and the buyer the printout names: as the document keeps them
// from its issue on, whatever the firm's data and the client's record say
// now (a field the document does not keep comes from those).
void TForm7::setPrintedParties() {
    const QSqlDatabase db = Form3->ZConnbazavx.db();
    const int document = Form3->qdok.value(QStringLiteral("IDEN")).toInt();
    report::ReportData& data = frxReport8->datasets();
    const parties::Party seller = parties::sellerOf(db, document);
    data.set(QStringLiteral("frxDBDataset8"),
             std::make_shared<report::RowOver>(Form3->tdane, seller.fields, seller.values));
    const parties::Party buyer = parties::buyerOf(db, document);
    const auto buyerRows =
        std::make_shared<report::RowOver>(Form3->qklientsl, buyer.fields, buyer.values);
    for (const char* name : {"frxDBDataset5", "frxDBDataset9", "frxDBDataset10", "frxDBDataset15"})
        data.set(QLatin1String(name), buyerRows);
}

// What the printout says of itself: which copy it is, and what the law
// asks it to say.
void TForm7::setPrintedTexts(const QString& copyMark, const issuing::Figures& figures) {
    auto texts = issuing::legalTexts(Form3->ZConnbazavx.db(),
                                     Form3->qdok.value(QStringLiteral("IDEN")).toInt(), figures);
    texts.emplace_back(QStringLiteral("Egzemplarz"), copyMark);
    for (const auto& [name, text] : texts)
        if (report::Object* object = frxReport8->findObject(name))
            object->text = text;
}

// "Drukuj": the template and what the document needs are checked first;
// then what was typed is stored as the draft it is, and the print of the
// stored document is stored in one transaction (the counter, the document,
// its VAT summary and amount due); then the preview. The first print of a
// sales document issues it under the number its counter gives (or the one
// typed in). A type without a printout of its own is stored and the user
// is told so. An issued document is printed again as it was issued.
void TForm7::AdvGlowButton8Click() {
    if (isIssued(Form3->qdok)) {
        reprint();
        return;
    }
    const bool summary = !ui_->AdvPanel3->isHidden();
    const QString type = editedType();
    const QString file = printTemplateOf(type);
    issuing::Print print{type, QString(), false, Environment::current().clock->now().date()};
    // A summary is numbered at every print. One opened in invoice mode
    // (found by its number) prints as a summary under the number it has.
    if (summary)
        print.counter = QStringLiteral("NRFAK5");
    else if (issuing::issuedByPrint(type) && !readyToIssue(type, print))
        return;
    if (!file.isEmpty()) {
        loadTemplate(file);
        if (summary)
            if (report::Object* title = frxReport8->findObject(QStringLiteral("Memo49")))
                title->text = printTitle();
    }
    storeDraft();
    if (print.issues && !ratesInUse())
        return;
    Dataset& qdok = Form3->qdok;
    const issuing::Figures figures = issuing::storePrint(
        Form3->ZConnbazavx.db(), qdok.value(QStringLiteral("IDEN")).toInt(), print);
    newDocument_ = false;
    qdok.rereadCurrent();
    showPrintedFigures();

    if (file.isEmpty()) {
        Environment::current().messages->show(
            this, QMessageBox::Information, kApplicationTitle,
            QStringLiteral("Dokument zapisano. Dla typu „%1” nie ma wzoru wydruku.").arg(type));
    } else {
        setPrintedParties();
        setPrintedTexts(QStringLiteral("ORYGINAŁ"), figures);
        showVerificationCode();
        showReport(*frxReport8, Environment::current().programFolder, printedName());
    }
    accept();
}

// The first print of a sales document issues it: it needs a buyer, takes
// its number from the counter unless one was typed over the offered one,
// and a line at a rate out of use since 2010 is named first. False when the
// user stops there.
bool TForm7::readyToIssue(const QString& type, issuing::Print& print) {
    // The seller's name, NIP and address are on every invoice (art. 106e
    // ust. 1 pkt 3 and 5): the first issue of a new firm asks for them.
    const QStringList missing = issuing::missingFirmData(Form3->ZConnbazavx.db());
    if (!missing.isEmpty()) {
        MsgError(QStringLiteral("Uzupełnij dane firmy (brak: %1): dokument „%2” je zawiera. Okno "
                                "„Opcje” otworzy się na stronie „Dane firmy”; po zapisaniu "
                                "danych wydrukuj dokument ponownie.")
                     .arg(missing.join(QStringLiteral(", ")), type));
        Opcje->showFirmData();
        Abort();
    }
    // An invoice names its buyer (VAT act, art. 106e ust. 1 pkt 3): one
    // issued without would stay so.
    if (!Form3->qklientsl.isActive() || Form3->qklientsl.isEmpty()) {
        MsgError(QStringLiteral("Wybierz nabywcę: dokument „%1” wystawia się na klienta "
                                "(przycisk „Wybierz nabywcę…”).")
                     .arg(type));
        Abort();
    }
    print.issues = true;
    Form3->qdok.takeTyped();
    if (numbering::numberFromCounter(Form3->qdok.text(QStringLiteral("NR")), proposedNumber_))
        print.counter = numbering::counterOf(type);
    return true;
}

// A line at a rate out of use since 2010 is named before the document is
// issued with it; false when the user stops there.
bool TForm7::ratesInUse() {
    const QString outdated = issuing::outdatedRateLine(
        Form3->ZConnbazavx.db(), Form3->qdok.value(QStringLiteral("IDEN")).toInt(),
        ui_->AdvDateTimePicker1->date());
    return outdated.isEmpty() ||
           Environment::current().messages->choose(
               this, kApplicationTitle,
               QStringLiteral("Pozycja „%1” ma stawkę VAT, której nie stosuje się od 2011 roku. "
                              "Wystawić dokument mimo to?")
                   .arg(outdated),
               {QStringLiteral("Wystaw"), QStringLiteral("Anuluj")}) == 0;
}

// An issued document printed again: the same number, the same lines and
// amounts; nothing of it is stored. The user says which copy it is: the
// original again, a copy, or a duplicate for a lost original (VAT act,
// art. 106l: "DUPLIKAT" and the date it was made).
void TForm7::reprint() {
    Dataset& qdok = Form3->qdok;
    const QString type = qdok.text(QStringLiteral("TYP"));
    const QString file = printTemplateOf(type);
    if (file.isEmpty()) {
        MsgError(QStringLiteral("Dla typu „%1” nie ma wzoru wydruku.").arg(type));
        Abort();
    }
    loadTemplate(file);
    const QDate today = Environment::current().clock->now().date();
    QString mark = QStringLiteral("ORYGINAŁ");
    if (frxReport8->findObject(QStringLiteral("Egzemplarz"))) {
        const QStringList answers{QStringLiteral("Oryginał"), QStringLiteral("Kopia"),
                                  QStringLiteral("Duplikat"), QStringLiteral("Anuluj")};
        const int chosen = Environment::current().messages->choose(
            this, kApplicationTitle,
            QStringLiteral("Dokument %1 jest już wystawiony: wydruk nie zmieni w nim niczego.\n"
                           "Który egzemplarz wydrukować?")
                .arg(qdok.text(QStringLiteral("NR"))),
            answers);
        if (chosen < 0 || chosen >= 3) // "Anuluj", or none of the copies
            return;
        const QString marks[] = {QStringLiteral("ORYGINAŁ"), QStringLiteral("KOPIA"),
                                 QStringLiteral("DUPLIKAT z dnia ") +
                                     today.toString(QStringLiteral("dd.MM.yyyy"))};
        mark = marks[chosen];
    }
    qdok.cancelUpdates();
    Form3->qzestaw.cancelUpdates();
    const issuing::Figures figures = issuing::storedFigures(
        Form3->ZConnbazavx.db(), qdok.value(QStringLiteral("IDEN")).toInt());
    showPrintedFigures();
    setPrintedParties();
    setPrintedTexts(mark, figures);
    showVerificationCode();
    showReport(*frxReport8, Environment::current().programFolder, printedName());
    accept();
}

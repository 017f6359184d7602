#include "windows/documents/editor.h"

#include "ui_editor.h"

#include "core/clients/clientlists.h"
#include "core/documents/correction.h"
#include "core/documents/issuing.h"
#include "core/documents/ksefexport.h"
#include "core/documents/numbering.h"
#include "core/documents/orders.h"
#include "core/documents/parties.h"
#include "core/documents/payment.h"
#include "core/documents/verificationcode.h"
#include "core/ksef/offlinecertificate.h"
#include "core/ksef/sendstate.h"
#include "core/money/amountinwords.h"
#include "core/report/reportcomponent.h"
#include "core/report/reportdata.h"
#include "core/report/templatenames.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clientpicker.h"
#include "windows/documents/ksefactions.h"
#include "windows/documents/linewindow.h"
#include "windows/kit/bindings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/printing/preview.h"
#include "windows/settings/options.h"

#include "core/errors.h"

#include <QDir>
#include <QHeaderView>

#include "core/data/datamodule.h"
#include "core/data/numbers.h"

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

DocumentEditor::DocumentEditor(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::DocumentEditor>()) {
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

    onEvent(ui_->AdvComboBox1, &QComboBox::currentTextChanged, this, &DocumentEditor::typeChosen);
    onEvent(ui_->AdvComboBox2, &QComboBox::currentTextChanged, this, &DocumentEditor::showPaidHint);
    onEvent(ui_->AdvDateTimePicker1, &QDateTimeEdit::dateChanged, this,
            &DocumentEditor::dueFollowsIssue);
    onEvent(ui_->RadioButton1, &QRadioButton::clicked, this, &DocumentEditor::presetTitleChosen);
    onEvent(ui_->RadioButton2, &QRadioButton::clicked, this, &DocumentEditor::presetTitleChosen);
    onEvent(ui_->RadioButton3, &QRadioButton::clicked, this, &DocumentEditor::ownTitleChosen);
    onEvent(ui_->RadioButton4, &QRadioButton::clicked, this, &DocumentEditor::presetTitleChosen);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &DocumentEditor::addLines);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &DocumentEditor::editLine);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &DocumentEditor::deleteLine);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &DocumentEditor::chooseBuyer);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &DocumentEditor::cancelDocument);
    // "Drukuj" ends in the report preview, a modal window of its own.
    onEventDeferred(ui_->AdvGlowButton8, &QPushButton::clicked, this, &DocumentEditor::print);
    onEventDeferred(ui_->technicalCorrectionButton, &QPushButton::clicked, this,
                    &DocumentEditor::sendTechnicalCorrection);
    onEvent(ui_->AdvGlowButton9, &QPushButton::clicked, this, &DocumentEditor::exportToKsef);
    onEventDeferred(ui_->AdvGlowButton10, &QPushButton::clicked, this, &DocumentEditor::sendToKsef);
    onEvent(ui_->EditKsef, &QLineEdit::editingFinished, this, &DocumentEditor::storeKsefNumber);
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
                                       ui_->AdvComboBox3,
                                       ui_->advanceAmount};
    for (qsizetype i = 1; i < readingOrder.size(); ++i)
        setTabOrder(readingOrder[i - 1], readingOrder[i]);
}

DocumentEditor::~DocumentEditor() = default;

void DocumentEditor::link(DataModule* dataModule, ProductList* productList,
                          ClientPicker* clientPicker, LineWindow* lineWindow,
                          ReportComponent* documentReport, OptionsWindow* options) {
    options_ = options;
    report_ = documentReport;
    data_ = dataModule;
    productList_ = productList;
    clientPicker_ = clientPicker;
    lineWindow_ = lineWindow;
    Dataset* qdok = &data_->qdok;
    ui_->DBEdit1->bind(qdok, QStringLiteral("NR"));
    ui_->DBEdit2->bind(qdok, QStringLiteral("MIEJSCEW"));
    ui_->DBEdit3->bind(qdok, QStringLiteral("ZAPALACONOGOT"));
    ui_->advanceAmount->bind(qdok, QStringLiteral("ZALICZKA"));
    onEvent(ui_->advanceAmount, &QLineEdit::editingFinished, this,
            &DocumentEditor::advanceAmountTyped);
    ui_->DBMemo1->bind(qdok, QStringLiteral("UWAGI"));
    onEvent(&data_->qklientsl, &Dataset::reopened, this, &DocumentEditor::showBuyerName);
    onEvent(&data_->qklientsl, &Dataset::currentChanged, this, &DocumentEditor::showBuyerName);
    ui_->DBAdvGrid1->setDataset(&data_->qzestaw);
    // The totals follow the lines as they change.
    Dataset* lines = &data_->qzestaw;
    onEvent(lines, &Dataset::reopened, this, &DocumentEditor::showTotals);
    onEvent(lines, &Dataset::stateChanged, this, &DocumentEditor::showTotals);
    onEvent(lines, &Dataset::rowChanged, this, &DocumentEditor::showTotals);
    onEvent(lines, &Dataset::rowsInserted, this, &DocumentEditor::showTotals);
    onEvent(lines, &Dataset::rowsRemoved, this, &DocumentEditor::showTotals);
}

// Beside the lines: per rate net, VAT and gross and the amount due, as the
// printout will add them up (a correction: what it changes). Lines that do
// not add up yet (a line without its amounts) show no totals.
void DocumentEditor::showTotals() {
    if (showingTotals_ || !isVisible() || !data_->qzestaw.isActive())
        return;
    showingTotals_ = true;
    const QString type = editedType();
    std::optional<issuing::Figures> figures;
    try {
        const Dataset& qdok = data_->qdok;
        const QVariant corrected = qdok.value(QStringLiteral("KORYGOWANY"));
        if (orders::madeFromOrder(type))
            figures = issuing::orderFiguresOf(
                data_->ZConnbazavx.db(), type, qdok.value(QStringLiteral("ZLECENIE")).toInt(),
                scaledValue(qdok.value(QStringLiteral("ZALICZKA")), 2).value_or(0),
                totalsLinesOf(data_->qzestaw));
        else if (type != correction::type())
            figures = issuing::figuresOf(totalsLinesOf(data_->qzestaw), type);
        else if (!corrected.isNull())
            figures = issuing::correctionFiguresOf(
                data_->ZConnbazavx.db(), corrected.toInt(), qdok.value(QStringLiteral("IDKLIENTA")),
                correctionLinesOf(data_->qzestaw),
                correctsAdvance_ ? scaledValue(qdok.value(QStringLiteral("ZALICZKA")), 2)
                                 : std::nullopt);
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

void DocumentEditor::setTypeText(const QString& type) {
    settingType_ = true;
    ui_->AdvComboBox1->setCurrentText(type);
    settingType_ = false;
}

void DocumentEditor::showTypeBox(bool shown) {
    ui_->AdvComboBox1->setVisible(shown);
    ui_->Label4->setVisible(shown);
}

// The print-title panel of a summary lies over the header and hides it.
// A summary is never sent to KSeF.
void DocumentEditor::showPrintTitle(bool shown) {
    ui_->AdvPanel3->setVisible(shown);
    ui_->AdvPanel2->setVisible(!shown);
    showKsef(!shown);
}

void DocumentEditor::showKsef(bool shown) {
    ksefactions::showControls(
        *data_, shown, {ui_->AdvGlowButton9, ui_->AdvGlowButton10, ui_->Label20, ui_->EditKsef},
        ui_->EditKsef);
    // Offered only where KSeF rejected the file of an invoice issued offline.
    const int document = shown ? ksefactions::storedDocument(data_->qdok) : 0;
    const std::optional<ksef::SendState> state =
        document == 0 ? std::nullopt : ksef::sendStateOf(data_->ZConnbazavx.db(), document);
    ui_->technicalCorrectionButton->setVisible(state && state->offline &&
                                               state->status == ksef::SendStatus::Rejected &&
                                               ksef::technicalRejection(state->code));
}

// "Korekta techniczna…": KSeF rejected the file of an invoice the buyer
// already holds (issued offline) for a technical fault; the same invoice
// goes again in a file made anew, naming the rejected one.
void DocumentEditor::sendTechnicalCorrection() {
    const int document = printedDocument();
    const std::optional<ksef::SendState> state =
        ksef::sendStateOf(data_->ZConnbazavx.db(), document);
    const int code = state ? state->code : 0;
    if (Environment::current().messages->choose(
            this, kApplicationTitle,
            QStringLiteral("KSeF odrzucił plik tej faktury offline (kod %1). Wysłać korektę "
                           "techniczną: tę samą fakturę w pliku utworzonym na nowo, ze wskazaniem "
                           "odrzuconego? Treść faktury się nie zmienia; odrzucony plik zostaje "
                           "zachowany.")
                .arg(code),
            {QStringLiteral("Wyślij korektę techniczną"), QStringLiteral("Anuluj")}) != 0)
        return;
    ksef::startTechnicalCorrection(data_->ZConnbazavx.db(), document,
                                   Environment::current().clock->now());
    ksefactions::sendDocuments(this, *data_, {document});
    showKsef(true);
    showVerificationCode();
}

// "Eksport KSeF": the document as stored by its last print. What is still
// being edited would not be in the file, so it must be printed first.
void DocumentEditor::exportToKsef() {
    ksefactions::exportDocument(this, *data_, printedDocument());
    showKsef(true);
}

// "Wyślij do KSeF": the document as its last print stored it.
void DocumentEditor::sendToKsef() {
    ksefactions::sendDocuments(this, *data_, {printedDocument()});
    showKsef(true);
    showVerificationCode();
}

int DocumentEditor::printedDocument() {
    data_->qdok.takeTyped();
    data_->qzestaw.takeTyped();
    const int document = ksefactions::storedDocument(data_->qdok);
    if (document == 0 || data_->qdok.isModified() || data_->qzestaw.isModified()) {
        MsgError(QStringLiteral("Dokument ma niezapisane zmiany: wydrukuj go (to go zapisze), a "
                                "potem wyślij albo wyeksportuj do KSeF."));
        Abort();
    }
    return document;
}

// The KSeF number typed in, stored once the field is left.
void DocumentEditor::storeKsefNumber() {
    ksefactions::saveNumber(*data_, ui_->EditKsef);
}

// An exported invoice that is still what its file says prints with the
// verification code of that file and, under it, its KSeF number (or
// "OFFLINE" until it has one); any other document prints without.
void DocumentEditor::showVerificationCode() {
    report::Object* code = report_->findObject(QLatin1String(report::names::kKsefCode));
    report::Object* label = report_->findObject(QLatin1String(report::names::kKsefNumber));
    if (!code && !label)
        return;
    const int document = ksefactions::storedDocument(data_->qdok);
    const auto stored =
        document == 0 ? std::nullopt : ksef::currentFor(data_->ZConnbazavx.db(), document);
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
void DocumentEditor::showCertificateCode(const ksef::Stored* offline) {
    report::Object* code = report_->findObject(QLatin1String(report::names::kCertificateCode));
    report::Object* label = report_->findObject(QLatin1String(report::names::kCertificateCaption));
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
void DocumentEditor::prepareNew(bool summary) {
    newDocument_ = true;
    showIssued(false);
    showTypeBox(!summary);
    showPrintTitle(summary);
    if (!summary)
        setTypeText(QStringLiteral("Faktura VAT"));
    showCorrection();
    showOrder();
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    // The payment form and term the register gave the new document.
    const Dataset& qdok = data_->qdok;
    ui_->AdvComboBox2->setCurrentText(qdok.text(QStringLiteral("SPOSOBZAPL")));
    showDate(ui_->AdvDateTimePicker3, qdok.value(QStringLiteral("TERMIN")));
    proposedNumber_ = qdok.text(QStringLiteral("NR"));
    data_->qklientsl.close();
}

// A new document's due date moves with its issue date, its term kept.
void DocumentEditor::dueFollowsIssue() {
    if (!newDocument_ || !isVisible())
        return;
    ui_->AdvDateTimePicker3->setDate(
        payment::defaultsOf(data_->ZConnbazavx.db()).dueFrom(ui_->AdvDateTimePicker1->date()));
}

// Paid in cash, an invoice counts as paid in full when issued, unless a
// smaller amount is typed: the empty field says so.
void DocumentEditor::showPaidHint() {
    ui_->DBEdit3->setPlaceholderText(payment::isCash(ui_->AdvComboBox2->currentText())
                                         ? QStringLiteral("całość przy wystawieniu")
                                         : QStringLiteral("0,00"));
}

// The current document as stored, with its own buyer. An issued one is
// shown as it was issued, with nothing to change.
void DocumentEditor::prepareEdit(bool summary) {
    newDocument_ = false;
    Dataset& qdok = data_->qdok;
    showDate(ui_->AdvDateTimePicker1, qdok.value(QStringLiteral("DATAW")));
    showDate(ui_->AdvDateTimePicker2, qdok.value(QStringLiteral("DATAS")));
    showDate(ui_->AdvDateTimePicker3, qdok.value(QStringLiteral("TERMIN")));
    ui_->AdvComboBox2->setCurrentText(qdok.text(QStringLiteral("SPOSOBZAPL")));
    const QString type = qdok.text(QStringLiteral("TYP"));
    setTypeText(type);
    showPrintTitle(summary);
    showCorrection();
    showIssued(isIssued(qdok));
    showOrder();
    proposedNumber_ = proposedNumber(type);
    selectStoredClient();
}

// The totals follow the advance's amount as soon as it is typed.
void DocumentEditor::advanceAmountTyped() {
    data_->qdok.takeTyped();
    showTotals();
}

void DocumentEditor::prepareNewOrder() {
    newDocument_ = true;
    showIssued(false);
    showTypeBox(true);
    showPrintTitle(false);
    setTypeText(orders::orderType());
    showCorrection();
    showOrder();
    showDate(ui_->AdvDateTimePicker1, data_->qdok.value(QStringLiteral("DATAW")));
    proposedNumber_ = data_->qdok.text(QStringLiteral("NR"));
    data_->qklientsl.close();
}

void DocumentEditor::prepareOnOrder() {
    prepareEdit(false);
    newDocument_ = true;
}

// An order, or an invoice made from one, keeps its type. An advance invoice
// holds the order's lines and buyer as they are: it changes neither, and its
// date of sale is the day the advance came. A settled or cancelled order is
// only read.
void DocumentEditor::showOrder() {
    const QString type = ui_->AdvComboBox1->currentText();
    const bool advance = type == orders::advanceType();
    // The amount of an advance, or of the advance a correction changes
    // (0,00: all of it given back).
    correctsAdvance_ = type == correction::type() &&
                       !data_->qdok.value(QStringLiteral("ZLECENIE")).isNull() &&
                       correction::correctedBy(data_->ZConnbazavx.db(),
                                               data_->qdok.value(QStringLiteral("IDEN")).toInt())
                               .type == orders::advanceType();
    const bool amountShown = advance || correctsAdvance_;
    ui_->advanceAmountLabel->setVisible(amountShown);
    ui_->advanceAmount->setVisible(amountShown);
    ui_->advanceAmount->setReadOnly(isIssued(data_->qdok));
    const bool onOrder = type == orders::orderType() || orders::madeFromOrder(type);
    ui_->Label3->setText(advance ? QStringLiteral("Data otrzymania zaliczki")
                                 : QStringLiteral("Data sprzedaży"));
    // An advance was paid before its invoice, in whatever form.
    ui_->Label8->setText(advance ? QStringLiteral("Zapłacono")
                                 : QStringLiteral("Zapłacono gotówką"));
    if (onOrder)
        ui_->AdvComboBox1->setEnabled(false);
    QString note;
    const QSqlDatabase db = data_->ZConnbazavx.db();
    const Dataset& qdok = data_->qdok;
    if (orders::madeFromOrder(type) && !qdok.value(QStringLiteral("ZLECENIE")).isNull()) {
        const orders::Standing order =
            orders::standingOf(db, qdok.value(QStringLiteral("ZLECENIE")).toInt());
        note =
            advance
                ? QStringLiteral("Zaliczka %1 zł na zlecenie %2 (wartość %3 zł, do "
                                 "zapłaty pozostało %4 zł). Pozycje są pozycjami "
                                 "zlecenia.")
                      .arg(formatGrosze(
                               scaledValue(qdok.value(QStringLiteral("ZALICZKA")), 2).value_or(0)),
                           order.number, formatGrosze(order.value.due),
                           formatGrosze(order.remaining()))
                : QStringLiteral("Rozliczenie zlecenia %1: od wartości pozycji odejmuje się "
                                 "zaliczki.\n%2")
                      .arg(order.number, orders::invoicesText(order));
        if (advance && !isIssued(qdok))
            for (QWidget* control :
                 std::initializer_list<QWidget*>{ui_->AdvGlowButton1, ui_->AdvGlowButton2,
                                                 ui_->AdvGlowButton3, ui_->AdvGlowButton4})
                control->setEnabled(false);
    } else if (correctsAdvance_) {
        note = QStringLiteral("Korekta faktury zaliczkowej: wpisz kwotę zaliczki po korekcie "
                              "(0,00 – zwrot całej zaliczki), a zmianę zlecenia w pozycjach.");
    } else if (type == orders::orderType() && !qdok.value(QStringLiteral("IDEN")).isNull()) {
        const orders::Standing order =
            orders::standingOf(db, qdok.value(QStringLiteral("IDEN")).toInt());
        if (order.state != orders::State::Open) {
            showIssued(true);
            ui_->Label21->setVisible(false);
            note = QStringLiteral("Zlecenie jest %1: nie można go zmienić.")
                       .arg(orders::stateText(order.state));
        }
    }
    ui_->orderNote->setVisible(!note.isEmpty());
    showState(ui_->orderNote, note);
}

// A correction started (or found again) by the register's "Koryguj": its
// type is fixed, its number offered from its counter, its reason asked for.
// One just started goes with its lines when abandoned.
void DocumentEditor::prepareCorrection(bool started) {
    prepareEdit(false);
    newDocument_ = started;
    Dataset& qdok = data_->qdok;
    if (qdok.text(QStringLiteral("NR")).trimmed().isEmpty()) {
        if (!qdok.isEditing())
            qdok.edit();
        qdok.setValue(QStringLiteral("NR"), proposedNumber_);
    }
}

// The reason and the corrected invoice show for a correction only; its
// type cannot be changed.
void DocumentEditor::showCorrection() {
    const bool shown = ui_->AdvComboBox1->currentText() == correction::type();
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui_->Label22, ui_->AdvComboBox3, ui_->Label23})
        control->setVisible(shown);
    ui_->AdvComboBox1->setEnabled(!shown);
    lineWindow_->setCorrecting(shown);
    if (!shown)
        return;
    ui_->AdvComboBox3->setCurrentText(data_->qdok.text(QStringLiteral("PRZYCZYNA")));
    const correction::Corrected corrected = correction::correctedBy(
        data_->ZConnbazavx.db(), data_->qdok.value(QStringLiteral("IDEN")).toInt());
    ui_->Label23->setText(
        QStringLiteral("Korekta faktury %1 z dnia %2. Zmień pozycje albo "
                       "nabywcę tak, jak ma być po korekcie.")
            .arg(corrected.number, corrected.issued.toString(QStringLiteral("dd.MM.yyyy"))));
}

// A summary turned into an invoice, to the summary's client.
void DocumentEditor::prepareIssue() {
    newDocument_ = false;
    showIssued(false);
    showTypeBox(true);
    setTypeText(QStringLiteral("Faktura VAT"));
    showCorrection();
    showOrder();
    showPrintTitle(false);
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    proposedNumber_ = data_->qdok.text(QStringLiteral("NR"));
    selectStoredClient();
}

// An issued document is read, reprinted and exported, never changed: its
// controls only show what was issued.
void DocumentEditor::showIssued(bool issued) {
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
QString DocumentEditor::proposedNumber(const QString& type) const {
    return numbering::offeredNumber(data_->ZConnbazavx.db(), type,
                                    Environment::current().clock->now().date());
}

// The buyer box says whom it shows, to a screen reader too.
void DocumentEditor::showBuyerName() {
    Dataset& buyer = data_->qklientsl;
    const bool chosen = buyer.isActive() && !buyer.isEmpty();
    showState(ui_->DBText1, chosen ? buyer.text(QStringLiteral("KLIENT"))
                                   : QStringLiteral("Nie wybrano nabywcy"));
}

// qklientsl on the document's own client; none when it has none (or the
// client has since been deleted).
void DocumentEditor::selectStoredClient() {
    data_->qklientsl.requery(
        clientlists::clientByKey(data_->qdok.value(QStringLiteral("IDKLIENTA"))));
}

// A type chosen or typed by the user numbers the document from that type's
// counter; any other text leaves the number.
void DocumentEditor::typeChosen() {
    if (settingType_)
        return;
    Dataset& qdok = data_->qdok;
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
        data_->ZConnbazavx.db(), type, Environment::current().clock->now().date());
    if (offered.isEmpty())
        return;
    proposedNumber_ = offered;
    qdok.setValue(QStringLiteral("NR"), proposedNumber_);
}

// "Kosztorys wstępny", "Kosztorys końcowy", "Kalkulacja": no title of one's own.
void DocumentEditor::presetTitleChosen() {
    ui_->Edit1->setEnabled(false);
}

// "inny": the title typed in the box.
void DocumentEditor::ownTitleChosen() {
    ui_->Edit1->setEnabled(true);
}

// "Dodaj " (lines): the product list with its two document buttons.
void DocumentEditor::addLines() {
    productList_->setDocumentButtonsVisible(true);
    productList_->showModal();
}

// "Edytuj" (lines)
void DocumentEditor::editLine() {
    if (!data_->qzestaw.isEmpty())
        lineWindow_->showModal();
}

// "Usuń" (lines): at once, without a question.
void DocumentEditor::deleteLine() {
    if (!data_->qzestaw.isEmpty())
        data_->qzestaw.remove();
}

// "Dodaj " (buyer): the chosen client becomes the document's buyer, replacing
// any earlier one, so that what shows, what is stored and what prints agree.
// Closing the picker without a choice keeps the buyer the document had.
void DocumentEditor::chooseBuyer() {
    Dataset& qklientsl = data_->qklientsl;
    qklientsl.requery(clientlists::allClients());
    if (clientPicker_->showModal() != QDialog::Accepted || qklientsl.isEmpty()) {
        selectStoredClient();
        return;
    }
    Dataset& qdok = data_->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    qdok.setValue(QStringLiteral("IDKLIENTA"), qklientsl.value(QStringLiteral("IDK")));
}

// "Anuluj": pending changes of the line and the header are dropped. A
// document started by "Dodaj" goes with its lines: a draft abandoned
// leaves no trace. An existing document keeps what was stored.
void DocumentEditor::cancelDocument() {
    if (newDocument_ && !data_->qzestaw.isEmpty() && !abandonAsked())
        return;
    Dataset& qdok = data_->qdok;
    data_->qzestaw.cancelUpdates();
    // One never stored (no line yet) goes with its pending row.
    const bool stored = qdok.state() != Dataset::State::Insert;
    qdok.cancelUpdates();
    if (newDocument_ && stored) {
        issuing::deleteDraft(data_->ZConnbazavx.db(), qdok.value(QStringLiteral("IDEN")).toInt());
        qdok.completeRemove();
    }
    newDocument_ = false;
    QDialog::reject();
}

// A new document with lines is thrown away only once the user says so.
bool DocumentEditor::abandonAsked() {
    const int lines = data_->qzestaw.recordCount();
    return Environment::current().messages->choose(
               this, kApplicationTitle,
               QStringLiteral("Dokument nie został wydrukowany. Porzucić go razem z jego pozycjami "
                              "(%1)?")
                   .arg(lines),
               {QStringLiteral("Porzuć dokument"), QStringLiteral("Wróć do dokumentu")}) == 0;
}

void DocumentEditor::showEvent(QShowEvent* event) {
    VxDialog::showEvent(event);
    showPaidHint();
    showTotals();
}

// The close box and Esc cancel as "Anuluj" does.
void DocumentEditor::reject() {
    runGuarded([this] { cancelDocument(); });
}

// --- "Drukuj" ---------------------------------------------------------------

// The title a summary prints under, from the print-title panel.
QString DocumentEditor::printTitle() const {
    if (ui_->RadioButton1->isChecked())
        return QStringLiteral("Kosztorys wstępny");
    if (ui_->RadioButton2->isChecked())
        return QStringLiteral("Kosztorys końcowy");
    if (ui_->RadioButton4->isChecked())
        return QStringLiteral("Kalkulacja");
    return ui_->Edit1->text();
}

// The editor's header into the document row (still only pending).
void DocumentEditor::writeHeader() {
    Dataset& qdok = data_->qdok;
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

void DocumentEditor::loadTemplate(const QString& file) {
    const QString path = Environment::current().programFolder + QStringLiteral("wydruki/") + file;
    if (!report_->loadFromFile(path))
        throw DbError(QStringLiteral("Brak wzoru wydruku %1: dokumentu nie wydrukowano i "
                                     "nic nie zapisano.")
                          .arg(QDir::toNativeSeparators(path)));
}

// The template of the current document.
QString DocumentEditor::printTemplateOf(const QString& type) const {
    return issuing::templateOf(data_->ZConnbazavx.db(), type,
                               data_->qdok.value(QStringLiteral("IDEN")).toInt());
}

// The type the document is edited as: a summary (its print-title panel
// shown), or what the type box says.
QString DocumentEditor::editedType() const {
    return !ui_->AdvPanel3->isHidden() ? QStringLiteral("Zestawienie")
                                       : ui_->AdvComboBox1->currentText();
}

// What a PDF of the printout is called: its type and number.
QString DocumentEditor::printedName() const {
    const Dataset& qdok = data_->qdok;
    return QStringLiteral("%1 %2")
        .arg(qdok.text(QStringLiteral("TYP")), qdok.text(QStringLiteral("NR")))
        .trimmed();
}

// What the user typed into the header and the line being edited, stored
// as the draft it is: a print reads the document as stored.
void DocumentEditor::storeDraft() {
    writeHeader();
    data_->qzestaw.applyUpdates();
    data_->qdok.applyUpdates();
}

// The figures a print stored, read into the printout's datasets; for a
// correction also its changed lines.
void DocumentEditor::showPrintedFigures() {
    const QVariant document = data_->qdok.value(QStringLiteral("IDEN"));
    for (Dataset* figures : {&data_->tvaty, &data_->tfirma})
        figures->setParam(QStringLiteral("iden"), document);
    for (Dataset* reread : {&data_->tnr, &data_->tvaty, &data_->tfirma}) {
        reread->close();
        reread->open();
    }
    if (data_->qdok.text(QStringLiteral("TYP")) == correction::type())
        data_->qkorekta.requery(
            correction::changedLinesStatement(),
            {{QStringLiteral("korekta"), document},
             {QStringLiteral("przed"), data_->qdok.value(QStringLiteral("KORYGOWANY"))}});
}

// The seller and the buyer the printout names: as the document keeps them
// from its issue on, whatever the firm's data and the client's record say
// now (a field the document does not keep comes from those).
void DocumentEditor::setPrintedParties() {
    const QSqlDatabase db = data_->ZConnbazavx.db();
    const int document = data_->qdok.value(QStringLiteral("IDEN")).toInt();
    report::ReportData& data = report_->datasets();
    const parties::Party seller = parties::sellerOf(db, document);
    const auto sellerRow =
        std::make_shared<report::RowOver>(data_->tdane, seller.fields, seller.values);
    const parties::Party buyer = parties::buyerOf(db, document);
    const auto buyerRow =
        std::make_shared<report::RowOver>(data_->qklientsl, buyer.fields, buyer.values);
    using report::names::DocumentData;
    for (const report::names::TemplateDataset& named : report::names::kDocumentDatasets)
        if (named.holds == DocumentData::Seller || named.holds == DocumentData::Buyer)
            data.set(QLatin1String(named.name),
                     named.holds == DocumentData::Seller ? sellerRow : buyerRow);
}

// What the printout says of itself: which copy it is, and what the law
// asks it to say.
void DocumentEditor::setPrintedTexts(const QString& copyMark, const issuing::Figures& figures) {
    auto texts = issuing::legalTexts(data_->ZConnbazavx.db(),
                                     data_->qdok.value(QStringLiteral("IDEN")).toInt(), figures);
    texts.emplace_back(QLatin1String(report::names::kCopyMark), copyMark);
    for (const auto& [name, text] : texts)
        if (report::Object* object = report_->findObject(name))
            object->text = text;
}

// "Drukuj": the template and what the document needs are checked first;
// then what was typed is stored as the draft it is, and the print of the
// stored document is stored in one transaction (the counter, the document,
// its VAT summary and amount due); then the preview. The first print of a
// sales document issues it under the number its counter gives (or the one
// typed in). A type without a printout of its own is stored and the user
// is told so. An issued document is printed again as it was issued.
void DocumentEditor::print() {
    if (isIssued(data_->qdok)) {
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
            if (report::Object* title =
                    report_->findObject(QLatin1String(report::names::kSummaryTitle)))
                title->text = printTitle();
    }
    storeDraft();
    if (print.issues && !ratesInUse())
        return;
    Dataset& qdok = data_->qdok;
    const issuing::Figures figures = issuing::storePrint(
        data_->ZConnbazavx.db(), qdok.value(QStringLiteral("IDEN")).toInt(), print);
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
        showReport(*report_, Environment::current().programFolder, printedName());
    }
    accept();
}

// The first print of a sales document issues it: it needs a buyer, takes
// its number from the counter unless one was typed over the offered one,
// and a line at a rate out of use since 2010 is named first. False when the
// user stops there.
bool DocumentEditor::readyToIssue(const QString& type, issuing::Print& print) {
    // The seller's name, NIP and address are on every invoice (art. 106e
    // ust. 1 pkt 3 and 5): the first issue of a new firm asks for them.
    const QStringList missing = issuing::missingFirmData(data_->ZConnbazavx.db());
    if (!missing.isEmpty()) {
        MsgError(QStringLiteral("Uzupełnij dane firmy (brak: %1): dokument „%2” je zawiera. Okno "
                                "„Opcje” otworzy się na stronie „Dane firmy”; po zapisaniu "
                                "danych wydrukuj dokument ponownie.")
                     .arg(missing.join(QStringLiteral(", ")), type));
        options_->showFirmData();
        Abort();
    }
    // An invoice names its buyer (VAT act, art. 106e ust. 1 pkt 3): one
    // issued without would stay so.
    if (!data_->qklientsl.isActive() || data_->qklientsl.isEmpty()) {
        MsgError(QStringLiteral("Wybierz nabywcę: dokument „%1” wystawia się na klienta "
                                "(przycisk „Wybierz nabywcę…”).")
                     .arg(type));
        Abort();
    }
    print.issues = true;
    data_->qdok.takeTyped();
    if (numbering::numberFromCounter(data_->qdok.text(QStringLiteral("NR")), proposedNumber_))
        print.counter = numbering::counterOf(type);
    return true;
}

// A line at a rate out of use since 2010 is named before the document is
// issued with it; false when the user stops there.
bool DocumentEditor::ratesInUse() {
    const QString outdated = issuing::outdatedRateLine(
        data_->ZConnbazavx.db(), data_->qdok.value(QStringLiteral("IDEN")).toInt(),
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
void DocumentEditor::reprint() {
    Dataset& qdok = data_->qdok;
    const QString type = qdok.text(QStringLiteral("TYP"));
    const QString file = printTemplateOf(type);
    if (file.isEmpty()) {
        MsgError(QStringLiteral("Dla typu „%1” nie ma wzoru wydruku.").arg(type));
        Abort();
    }
    loadTemplate(file);
    const QDate today = Environment::current().clock->now().date();
    QString mark = QStringLiteral("ORYGINAŁ");
    if (report_->findObject(QLatin1String(report::names::kCopyMark))) {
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
    data_->qzestaw.cancelUpdates();
    const issuing::Figures figures =
        issuing::storedFigures(data_->ZConnbazavx.db(), qdok.value(QStringLiteral("IDEN")).toInt());
    showPrintedFigures();
    setPrintedParties();
    setPrintedTexts(mark, figures);
    showVerificationCode();
    showReport(*report_, Environment::current().programFolder, printedName());
    accept();
}

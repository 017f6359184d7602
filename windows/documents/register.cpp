#include "windows/documents/register.h"

#include "ui_register.h"

#include "core/documents/correction.h"
#include "core/documents/documentlists.h"
#include "core/documents/drafts.h"
#include "core/documents/issuing.h"
#include "core/documents/numbering.h"
#include "core/documents/orders.h"
#include "core/documents/payment.h"
#include "core/ksef/sendstate.h"
#include "windows/documents/editor.h"
#include "windows/documents/ksefactions.h"
#include "windows/kit/batchedrows.h"
#include "windows/kit/bindings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/kit/periodcontrols.h"
#include "windows/kit/slicedsteps.h"

#include "core/documents/owed.h"

#include "core/data/connection.h"
#include "core/data/datamodule.h"
#include "core/data/search.h"
#include "core/errors.h"

#include <QHideEvent>

// The register's columns of what is owed, worked out by the core for the
// rows the grid shows, and kept until those rows or their documents change.
class RegisterFigures : public CalculatedColumns {
public:
    explicit RegisterFigures(Dataset& documents)
        : figures_(documents, QStringLiteral("IDEN"), [&documents](const std::vector<int>& keys) {
              return owed::figuresOf(documents.connection()->db(), keys,
                                     Environment::current().clock->now().date());
          }) {}

    void clear() { figures_.clear(); }
    void forget(int row) { figures_.forget(row); }

    QString text(int row, const QString& field) override {
        const owed::Figures* figures = figures_.at(row);
        if (!figures)
            return QString();
        const auto amount = [](std::optional<Grosze> grosze) {
            return grosze ? formatGrosze(*grosze) : QString();
        };
        if (field == QStringLiteral("NABYWCA"))
            return figures->buyer;
        if (field == QStringLiteral("BRUTTO"))
            return amount(figures->gross);
        if (field == QStringLiteral("ZAPLACONO"))
            return figures->claim ? amount(figures->paid) : QString();
        if (field == QStringLiteral("DOZAPLATY"))
            return amount(figures->toPay);
        if (field == QStringLiteral("PLATNOSC"))
            return figures->paymentText();
        if (field == QStringLiteral("KSEF"))
            return figures->ksef;
        return QString();
    }

    bool isNumeric(const QString& field) const override {
        return field == QStringLiteral("BRUTTO") || field == QStringLiteral("ZAPLACONO") ||
               field == QStringLiteral("DOZAPLATY");
    }

    bool isMarked(int row) override {
        const owed::Figures* figures = figures_.at(row);
        return figures && figures->daysOverdue > 0;
    }

private:
    BatchedRows<owed::Figures> figures_;
};

DocumentRegister::DocumentRegister(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::DocumentRegister>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    setWindowState(Qt::WindowMaximized);
    // The buttons open the document editor: each runs once its click returns.
    onEventDeferred(ui_->AdvGlowButton1, &QPushButton::clicked, this,
                    &DocumentRegister::addDocument);
    onEventDeferred(ui_->AdvGlowButton2, &QPushButton::clicked, this,
                    &DocumentRegister::editDocument);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &DocumentRegister::deleteDocument);
    onEventDeferred(ui_->AdvGlowButton5, &QPushButton::clicked, this,
                    &DocumentRegister::issueInvoiceOfSummary);
    onEventDeferred(ui_->orderOfSummaryButton, &QPushButton::clicked, this,
                    &DocumentRegister::makeOrderOfSummary);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &DocumentRegister::searchByNumber);
    onEvent(ui_->AdvGlowButton9, &QPushButton::clicked, this, &DocumentRegister::exportToKsef);
    // Sending opens its own window.
    onEventDeferred(ui_->AdvGlowButton11, &QPushButton::clicked, this,
                    &DocumentRegister::sendToKsef);
    onEventDeferred(ui_->AdvGlowButton12, &QPushButton::clicked, this,
                    &DocumentRegister::sendAwaiting);
    // Enter or a double click on a document opens it, as "Edytuj" does.
    onEventDeferred(ui_->DBAdvGrid1, &DBGrid::rowChosen, this, &DocumentRegister::editDocument);
    onEventDeferred(ui_->AdvGlowButton10, &QPushButton::clicked, this,
                    &DocumentRegister::correctInvoice);
    onEvent(ui_->EditKsef, &QLineEdit::editingFinished, this, &DocumentRegister::storeKsefNumber);
    // "Okres": the documents issued within a month or between two days, or
    // the issued invoices KSeF has not accepted yet.
    auto* period =
        new PeriodControls(ui_->AdvComboBox1, ui_->AdvDateTimePicker1, ui_->AdvDateTimePicker2,
                           static_cast<int>(documentlists::Period::Between), this);
    onEvent(period, &PeriodControls::changed, this, &DocumentRegister::listDocuments);
    summingTimer_.setSingleShot(true);
    onEvent(&summingTimer_, &QTimer::timeout, this, &DocumentRegister::sumNextPage);
}

DocumentRegister::~DocumentRegister() {
    ui_->DBAdvGrid1->gridModel()->setCalculated(nullptr);
}

void DocumentRegister::link(DataModule* dataModule, DocumentEditor* documentEditor) {
    data_ = dataModule;
    editor_ = documentEditor;
    ui_->DBAdvGrid1->setDataset(&data_->qdok);
    figures_ = std::make_unique<RegisterFigures>(data_->qdok);
    ui_->DBAdvGrid1->gridModel()->setCalculated(figures_.get());
    onEvent(&data_->qdok, &Dataset::currentChanged, this, &DocumentRegister::showKsefNumber);
    // Rows read again are worked out again; so is a row once it is saved.
    connect(&data_->qdok, &Dataset::reopened, this, [this] { figures_->clear(); });
    connect(&data_->qdok, &Dataset::rowChanged, this, [this](int row) { figures_->forget(row); });
}

void DocumentRegister::setButtonCaptions(const QString& add, const QString& edit,
                                         const QString& remove, bool issueShown) {
    ui_->AdvGlowButton1->setText(add);
    ui_->AdvGlowButton2->setText(edit);
    ui_->AdvGlowButton4->setText(remove);
    ui_->AdvGlowButton5->setVisible(issueShown);
    ui_->orderOfSummaryButton->setVisible(issueShown);
    // Summaries are not corrected; invoices are.
    ui_->AdvGlowButton10->setVisible(!issueShown);
    showKsefNumber();
}

bool DocumentRegister::summaryMode() const {
    return kind_ == documentlists::Kind::Summaries;
}

namespace {

// The header a document starts with, into its pending row.
void applyHeader(Dataset& documents, const drafts::Header& header) {
    documents.setValue(QStringLiteral("DATAW"), QDateTime(header.issued, QTime(0, 0)));
    if (!header.number.isEmpty())
        documents.setValue(QStringLiteral("NR"), header.number);
    if (!header.type.isEmpty())
        documents.setValue(QStringLiteral("TYP"), header.type);
    documents.setValue(QStringLiteral("MIEJSCEW"), header.town);
    if (header.payment)
        documents.setValue(QStringLiteral("SPOSOBZAPL"), *header.payment);
    if (header.due)
        documents.setValue(QStringLiteral("TERMIN"), QDateTime(*header.due, QTime(0, 0)));
}

} // namespace

// "Dodaj fakturę" / "Dodaj zestawienie": a new document in the editor. It is
// stored once it has something worth storing (its first line, its print).
void DocumentRegister::addDocument() {
    const bool summary = summaryMode();
    Dataset& qdok = data_->qdok;
    qdok.append();
    applyHeader(qdok, drafts::newDocument(data_->ZConnbazavx.db(), summary,
                                          Environment::current().clock->now().date()));
    // Paid: nothing typed yet (in cash: the whole amount, once issued).
    qdok.clearValue(QStringLiteral("ZAPALACONOGOT"));
    editor_->prepareNew(summary);
    editor_->showModal();
    refreshFigures();
}

// "Edytuj fakturę" / "Edytuj zestawienie"
void DocumentRegister::editDocument() {
    Dataset& qdok = data_->qdok;
    if (qdok.isEmpty()) {
        MsgError(QStringLiteral("Zaznacz dokument do edycji."));
        Abort();
    }
    qdok.edit();
    editor_->prepareEdit(summaryMode());
    editor_->showModal();
    refreshFigures();
}

// "Usuń fakturę" / "Usuń zestawienie": a draft or a summary goes with its
// lines once the user says so. An issued invoice or bill stays: it is
// changed only by a correction invoice.
void DocumentRegister::deleteDocument() {
    Dataset& qdok = data_->qdok;
    if (qdok.isEmpty())
        return;
    const QString type = qdok.text(QStringLiteral("TYP"));
    const QString number = qdok.text(QStringLiteral("NR"));
    if (!issuing::deletable(type, qdok.value(QStringLiteral("WYSTAWIONY")).toInt() == 1)) {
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
    if (answer == 0) {
        qdok.cancelUpdates();
        issuing::deleteDraft(data_->ZConnbazavx.db(), qdok.value(QStringLiteral("IDEN")).toInt());
        qdok.completeRemove();
        startSumming();
    }
}

// "Wystaw fakturę": the summary itself becomes a VAT invoice.
void DocumentRegister::issueInvoiceOfSummary() {
    Dataset& qdok = data_->qdok;
    if (qdok.isEmpty()) {
        MsgError(QStringLiteral("Zaznacz zestawienie, z którego ma powstać faktura."));
        Abort();
    }
    const drafts::Header invoice = drafts::invoiceOfSummary(
        data_->ZConnbazavx.db(), Environment::current().clock->now().date());
    qdok.edit();
    applyHeader(qdok, invoice);
    editor_->prepareIssue();
    editor_->showModal();
    refreshFigures();
}

// "Zlecenie z zestawienia": the summary's lines and buyer become an order
// in one step, shown in the editor; abandoned there, it goes.
void DocumentRegister::makeOrderOfSummary() {
    const int summary = ksefactions::storedDocument(data_->qdok);
    if (summary == 0) {
        MsgError(QStringLiteral("Zaznacz zestawienie, z którego ma powstać zlecenie."));
        Abort();
    }
    const int order = orders::orderOfSummary(data_->ZConnbazavx.db(), summary,
                                             Environment::current().clock->now().date());
    data_->qdok.requery(documentlists::documentByKey(order));
    data_->qdok.edit();
    editor_->prepareOnOrder();
    editor_->showModal();
    listDocuments();
}

// "Koryguj": a correction invoice of the current invoice, on its state
// after every issued correction, shown alone while it is edited; an
// unfinished one is opened again rather than a second one started.
void DocumentRegister::correctInvoice() {
    Dataset& qdok = data_->qdok;
    const int document = ksefactions::storedDocument(qdok);
    if (document == 0) {
        MsgError(QStringLiteral("Zaznacz fakturę, którą chcesz skorygować."));
        Abort();
    }
    const correction::Started started = correction::start(
        data_->ZConnbazavx.db(), document, Environment::current().clock->now().date());
    qdok.requery(documentlists::documentByKey(started.document));
    qdok.edit();
    editor_->prepareCorrection(started.created);
    editor_->showModal();
    // The register's list as it was, the correction in it if it belongs.
    listDocuments();
}

// The KSeF number of the current invoice; summaries are never sent.
void DocumentRegister::showKsefNumber() {
    ksefactions::showControls(*data_, !summaryMode(),
                              {ui_->AdvGlowButton9, ui_->AdvGlowButton11, ui_->AdvGlowButton12,
                               ui_->Label2, ui_->EditKsef},
                              ui_->EditKsef);
}

// "Eksport KSeF": the current invoice as an FA(3) file.
void DocumentRegister::exportToKsef() {
    const int document = ksefactions::storedDocument(data_->qdok);
    if (document == 0) {
        MsgError(QStringLiteral("Zaznacz fakturę, którą chcesz wyeksportować."));
        Abort();
    }
    ksefactions::exportDocument(this, *data_, document);
    showKsefNumber();
    refreshFigures();
}

// "Wyślij do KSeF": the current invoice.
void DocumentRegister::sendToKsef() {
    const int document = ksefactions::storedDocument(data_->qdok);
    if (document == 0) {
        MsgError(QStringLiteral("Zaznacz fakturę, którą chcesz wysłać do KSeF."));
        Abort();
    }
    ksefactions::sendDocuments(this, *data_, {document});
    listSentDocuments();
}

// "Wyślij zaległe": every issued invoice KSeF has not accepted, the
// offline ones among them, oldest first.
void DocumentRegister::sendAwaiting() {
    ksefactions::sendDocuments(this, *data_, ksef::awaitingKsef(data_->ZConnbazavx.db()));
    listSentDocuments();
}

// After a send the list is read again: what KSeF accepted leaves the list
// of invoices not yet sent, and every figure says where it stands now.
void DocumentRegister::listSentDocuments() {
    figures_->clear();
    listDocuments();
    showKsefNumber();
}

// The KSeF number typed in, stored once the field is left.
void DocumentRegister::storeKsefNumber() {
    ksefactions::saveNumber(*data_, ui_->EditKsef);
}

// Documents of every type whose number contains the typed text, within
// the period chosen.
void DocumentRegister::searchByNumber() {
    searching_ = true;
    listDocuments();
}

void DocumentRegister::listMode(documentlists::Kind kind) {
    kind_ = kind;
    searching_ = false;
    listDocuments();
}

// The period the "Okres" box names; its items are in the order of the
// register's periods.
documentlists::Within DocumentRegister::within() const {
    return {static_cast<documentlists::Period>(ui_->AdvComboBox1->currentIndex()),
            Environment::current().clock->now().date(), ui_->AdvDateTimePicker1->date(),
            ui_->AdvDateTimePicker2->date()};
}

// The register's rows: the mode's documents, or those found by number,
// within the period; then what they add up to.
void DocumentRegister::listDocuments() {
    if (searching_) {
        const search::Condition period = documentlists::periodCondition(within());
        search::Query query;
        query.table = QStringLiteral("dok");
        query.column = QStringLiteral("nr");
        query.typed = ui_->Edit1->text();
        query.alsoCondition = period.text;
        query.alsoParams = period.params;
        search::requery(data_->qdok, query);
        listed_ = search::conditionOf(query);
    } else {
        listed_ = documentlists::listed(kind_, within());
        data_->qdok.requery(documentlists::listingOf(listed_));
    }
    startSumming();
}

// The documents' figures read again: an editor or an export may have
// changed what they are worth, owed or where they stand with KSeF.
void DocumentRegister::refreshFigures() {
    figures_->clear();
    ui_->DBAdvGrid1->gridModel()->calculatedChanged();
    startSumming();
}

// The sum of what is listed is read a page at a time between the user's
// keystrokes, so that a long list never holds the window up; it starts once
// the typing pauses, not on every key.
void DocumentRegister::startSumming() {
    summing_.reset();
    showState(ui_->Label6, QStringLiteral("Liczę sumy…"));
    summingTimer_.start(kSummingPause);
}

void DocumentRegister::sumNextPage() {
    try {
        if (!summing_)
            summing_ = std::make_unique<owed::Summing>(data_->ZConnbazavx.db(), listed_.text,
                                                       listed_.params,
                                                       Environment::current().clock->now().date());
        if (!stepForASlice(*summing_, kSummingSlice)) {
            summingTimer_.start(0);
            return;
        }
    } catch (...) {
        // The error dialog says what failed; the line says no sum is shown.
        summing_.reset();
        showState(ui_->Label6, QStringLiteral("Sumy nie policzono."));
        throw;
    }
    showSum();
}

void DocumentRegister::showSum() {
    const owed::Sum& sum = summing_->sum();
    QString text = QStringLiteral("Dokumenty: %1 · brutto %2 zł")
                       .arg(sum.documents)
                       .arg(formatGrosze(sum.gross));
    if (!summaryMode())
        text += QStringLiteral(" · zapłacono %1 zł · do zapłaty %2 zł")
                    .arg(formatGrosze(sum.paid), formatGrosze(sum.toPay));
    if (sum.overdue > 0)
        text += QStringLiteral(" · po terminie: %1 (%2 zł)")
                    .arg(sum.overdue)
                    .arg(formatGrosze(sum.overdueToPay));
    showState(ui_->Label6, text);
    summing_.reset();
}

// A hidden register sums nothing; it lists again when it is opened.
void DocumentRegister::hideEvent(QHideEvent* event) {
    summingTimer_.stop();
    summing_.reset();
    VxDialog::hideEvent(event);
}

QWidget* DocumentRegister::firstField() const {
    return ui_->Edit1;
}

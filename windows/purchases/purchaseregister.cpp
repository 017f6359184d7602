#include "windows/purchases/purchaseregister.h"

#include "ui_purchaseregister.h"

#include "core/data/connection.h"
#include "core/data/datamodule.h"
#include "core/data/search.h"
#include "core/documents/verificationcode.h"
#include "core/errors.h"
#include "core/ksef/backgroundfetching.h"
#include "core/purchases/payments.h"
#include "core/purchases/purchaseprint.h"
#include "core/report/reportcomponent.h"
#include "core/report/templatenames.h"
#include "core/settings/ksefsettings.h"
#include "windows/kit/batchedrows.h"
#include "windows/kit/bindings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/kit/periodcontrols.h"
#include "windows/kit/slicedsteps.h"
#include "windows/printing/preview.h"
#include "windows/purchases/costlinesdialog.h"
#include "windows/purchases/paymentdialog.h"
#include "windows/purchases/purchasefetch.h"

#include <QDir>
#include <QHideEvent>

namespace {

// The sum waits for the typing to pause, not for every key.
constexpr int kSummingPause = 200; // ms
constexpr int kSummingSlice = 10;  // ms of summing between the user's events

} // namespace

// The register's columns worked out from each row's own columns: what it
// owes, how its payment stands, its kind in words.
class PurchaseFigures : public CalculatedColumns {
public:
    explicit PurchaseFigures(Dataset& purchases)
        : purchases_(purchases),
          rates_(purchases, QStringLiteral("ID"), [&purchases](const std::vector<int>& keys) {
              return purchaselists::ratesOf(purchases.connection()->db(), keys);
          }) {}

    void clear() { rates_.clear(); }

    QString text(int row, const QString& field) override {
        if (field == QStringLiteral("DOKUMENT"))
            return purchaselists::kindText(value(row, "RODZAJ").toString());
        if (field == QStringLiteral("STAWKI")) {
            const QString* rates = rates_.at(row);
            return rates ? *rates : QString();
        }
        if (field == QStringLiteral("PODZIELONA"))
            return value(row, "MPP").toInt() == 1 ? QStringLiteral("tak") : QString();
        const owed::Figures figures = figuresAt(row);
        if (field == QStringLiteral("DOZAPLATY"))
            return figures.toPay ? formatGrosze(*figures.toPay) : QString();
        if (field == QStringLiteral("PLATNOSC"))
            return figures.paymentText();
        return QString();
    }

    bool isNumeric(const QString& field) const override {
        return field == QStringLiteral("DOZAPLATY");
    }

    bool isMarked(int row) override { return figuresAt(row).daysOverdue > 0; }

private:
    QVariant value(int row, const char* field) const {
        return purchases_.valueAt(row, purchases_.fieldIndex(QLatin1String(field)));
    }

    owed::Figures figuresAt(int row) const {
        purchaselists::Row read;
        read.kind = value(row, "RODZAJ").toString();
        read.gross = value(row, "BRUTTO");
        read.corrections = value(row, "KOREKTY");
        read.paid = value(row, "ZAPLACONO");
        read.dueDate = value(row, "TERMIN").toDate();
        read.readable = value(row, "BLAD").isNull();
        return purchaselists::figuresOf(read, Environment::current().clock->now().date());
    }

    Dataset& purchases_;
    BatchedRows<QString> rates_;
};

PurchaseRegister::PurchaseRegister(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::PurchaseRegister>()),
      payment_(std::make_unique<PaymentDialog>(this)),
      costLines_(std::make_unique<CostLinesDialog>(this)),
      report_(std::make_unique<ReportComponent>(QStringLiteral("frxReport9"))) {
    ui_->setupUi(this);
    ui_->grid->takeKeysFrom(ui_->searchEdit);
    setWindowState(Qt::WindowMaximized);
    onEvent(ui_->fetchButton, &QPushButton::clicked, this, &PurchaseRegister::fetchFromKsef);
    onEventDeferred(ui_->payButton, &QPushButton::clicked, this, &PurchaseRegister::payCurrent);
    onEventDeferred(ui_->printButton, &QPushButton::clicked, this, &PurchaseRegister::printCurrent);
    onEventDeferred(ui_->catalogueButton, &QPushButton::clicked, this,
                    &PurchaseRegister::linesToCatalogue);
    onEventDeferred(ui_->grid, &DBGrid::rowChosen, this, &PurchaseRegister::openCurrent);
    onEvent(ui_->searchEdit, &QLineEdit::textChanged, this, &PurchaseRegister::searchChanged);
    onEvent(ui_->searchByBox, &QComboBox::currentIndexChanged, this,
            &PurchaseRegister::searchChanged);
    // "Okres": invoices issued within a month or between two days, or every
    // invoice still to be paid.
    auto* period = new PeriodControls(ui_->periodBox, ui_->fromDate, ui_->toDate,
                                      static_cast<int>(purchaselists::Period::Between), this);
    onEvent(period, &PeriodControls::changed, this, &PurchaseRegister::refresh);
    summingTimer_.setSingleShot(true);
    onEvent(&summingTimer_, &QTimer::timeout, this, &PurchaseRegister::sumNextRanges);
}

PurchaseRegister::~PurchaseRegister() {
    ui_->grid->gridModel()->setCalculated(nullptr);
}

void PurchaseRegister::link(DataModule* dataModule) {
    data_ = dataModule;
    figures_ = std::make_unique<PurchaseFigures>(data_->qzakupy);
    ui_->grid->setDataset(&data_->qzakupy);
    ui_->grid->gridModel()->setCalculated(figures_.get());
    onEvent(&data_->qzakupy, &Dataset::currentChanged, this, &PurchaseRegister::showCurrent);
    connect(&data_->qzakupy, &Dataset::reopened, this, [this] { figures_->clear(); });
}

void PurchaseRegister::listPurchases() {
    ui_->searchEdit->blockSignals(true);
    ui_->searchEdit->clear();
    ui_->searchEdit->blockSignals(false);
    refresh();
}

void PurchaseRegister::searchChanged() {
    refresh();
}

purchaselists::Within PurchaseRegister::within() const {
    return {static_cast<purchaselists::Period>(ui_->periodBox->currentIndex()),
            Environment::current().clock->now().date(), ui_->fromDate->date(), ui_->toDate->date()};
}

// The purchases of the environment the program works with, within the
// period, those the search finds; what they add up to once typing pauses.
void PurchaseRegister::refresh() {
    const search::Condition period = purchaselists::listed(purchasefetch::environment(), within());
    if (ui_->searchEdit->text().trimmed().isEmpty()) {
        listed_ = period;
        data_->qzakupy.requery(purchaselists::listingOf(listed_));
    } else {
        search::Query query;
        query.table = QStringLiteral("zakupy");
        query.selected = purchaselists::kListedColumns;
        query.column = purchaselists::columnOf(
            static_cast<purchaselists::SearchedBy>(ui_->searchByBox->currentIndex()));
        query.typed = ui_->searchEdit->text();
        query.order = QStringLiteral("id");
        query.alsoCondition = period.text;
        query.alsoParams = period.params;
        // Most of the list is the environment's: the table held in memory
        // finds the rows, unless a month narrows them to few.
        query.alsoHoldsForMost = within().period == purchaselists::Period::All ||
                                 within().period == purchaselists::Period::ToPay;
        search::requery(data_->qzakupy, query);
        listed_ = search::conditionOf(query);
    }
    ui_->grid->gridModel()->calculatedChanged();
    summing_.reset();
    showState(ui_->sumText, QStringLiteral("Liczę sumy…"));
    summingTimer_.start(kSummingPause);
    showCurrent();
}

// The sum of what is listed is read a range of keys at a time between the
// user's events, so that a long list never holds the window up.
void PurchaseRegister::sumNextRanges() {
    try {
        if (!summing_)
            summing_ = std::make_unique<purchaselists::Summing>(
                data_->ZConnbazavx.db(), listed_, Environment::current().clock->now().date());
        if (!stepForASlice(*summing_, kSummingSlice)) {
            summingTimer_.start(0);
            return;
        }
    } catch (...) {
        summing_.reset();
        showState(ui_->sumText, QStringLiteral("Sumy nie policzono."));
        throw;
    }
    showState(ui_->sumText, summing_->sum().text());
    summing_.reset();
}

// Below the list: the payments of the current invoice, or why its file
// could not be read.
void PurchaseRegister::showCurrent() {
    if (!isVisible() || !figures_)
        return;
    Dataset& purchases = data_->qzakupy;
    const int purchase = purchases.isEmpty() ? 0 : purchases.value(QStringLiteral("ID")).toInt();
    QString text;
    bool payable = false;
    if (purchase != 0) {
        try {
            const purchasepayments::Standing standing =
                purchasepayments::standingOf(data_->ZConnbazavx.db(), purchase);
            payable = standing.claim;
            text = payable ? purchasepayments::paymentsText(standing)
                           : purchases.text(QStringLiteral("BLAD"));
        } catch (const UserError& error) {
            text = error.message();
        }
    }
    showState(ui_->paymentsText, text);
    ui_->payButton->setEnabled(payable);
    // A file that could not be read has no printout; its reason shows above.
    const bool readable = purchase != 0 && purchases.value(QStringLiteral("BLAD")).isNull();
    ui_->printButton->setEnabled(readable);
    ui_->catalogueButton->setEnabled(readable);
}

// "Zapłata…": the current invoice's payments; a new one recorded shows in
// its row and in the sum at once.
void PurchaseRegister::payCurrent() {
    Dataset& purchases = data_->qzakupy;
    const int purchase = currentPurchase(QStringLiteral("Zaznacz fakturę zakupową do zapłaty."));
    payment_->prepare(data_->ZConnbazavx.db(), purchase,
                      Environment::current().clock->now().date());
    payment_->showModal();
    purchases.rereadCurrent();
    ui_->grid->gridModel()->calculatedChanged();
    summing_.reset();
    summingTimer_.start(0);
    showCurrent();
}

// Enter or a double click on a row: an invoice's payments; a correction's
// printout (it is paid through its invoice).
void PurchaseRegister::openCurrent() {
    if (ui_->payButton->isEnabled())
        payCurrent();
    else if (ui_->printButton->isEnabled())
        printCurrent();
}

int PurchaseRegister::currentPurchase(const QString& missing) const {
    const Dataset& purchases = data_->qzakupy;
    const int purchase = purchases.isEmpty() ? 0 : purchases.value(QStringLiteral("ID")).toInt();
    if (purchase == 0) {
        MsgError(missing);
        Abort();
    }
    return purchase;
}

// "Drukuj": the firm's copy of the current invoice, on the program's
// template, with the verification code of its file and its KSeF number.
void PurchaseRegister::printCurrent() {
    const int purchase = currentPurchase(QStringLiteral("Zaznacz fakturę zakupową do wydruku."));
    const purchaseprint::Printout printout = purchaseprint::printoutOf(
        data_->ZConnbazavx.db(), purchase, ksef::Settings::load().qrHost());
    const QString folder = Environment::current().programFolder;
    const QString path =
        folder + QStringLiteral("wydruki/") + QLatin1String(purchaseprint::kTemplate);
    if (!report_->loadFromFile(path))
        throw FileError(QStringLiteral("Brak wzoru wydruku %1: faktury nie wydrukowano.")
                            .arg(QDir::toNativeSeparators(path)));
    for (const auto& [name, rows] : printout.datasets)
        report_->datasets().set(name, rows);
    if (report::Object* code = report_->findObject(QLatin1String(report::names::kKsefCode)))
        code->image = verificationCode(printout.verificationUrl);
    if (report::Object* label = report_->findObject(QLatin1String(report::names::kKsefNumber)))
        label->text = printout.ksefNumber;
    showReport(*report_, folder, printout.name);
}

// "Do katalogu…": the current invoice's lines, to become products or give
// products their purchase price.
void PurchaseRegister::linesToCatalogue() {
    const int purchase =
        currentPurchase(QStringLiteral("Zaznacz fakturę zakupową, której pozycje wziąć do "
                                       "katalogu."));
    const Dataset& purchases = data_->qzakupy;
    costLines_->prepare(data_->ZConnbazavx.db(), purchase,
                        QStringLiteral("Faktura %1 od %2 z dnia %3")
                            .arg(purchases.text(QStringLiteral("NR")),
                                 purchases.text(QStringLiteral("SPR_NAZWA")),
                                 purchases.value(QStringLiteral("DATAW"))
                                     .toDate()
                                     .toString(QStringLiteral("dd.MM.yyyy"))));
    costLines_->showModal();
}

// "Pobierz z KSeF": on a thread of its own; the window says how it goes and
// lists what came once it ends. One fetch at a time, whoever started it.
void PurchaseRegister::fetchFromKsef() {
    if (fetching_ && fetching_->running())
        return;
    startFetch(purchasefetch::start(*data_));
}

void PurchaseRegister::fetchWhenFirmCanSignIn() {
    if (fetching_ && fetching_->running())
        return;
    if (auto fetching = purchasefetch::whenFirmCanSignIn(*data_))
        startFetch(std::move(fetching));
}

void PurchaseRegister::stopFetch() {
    if (fetching_)
        fetching_->stopAndWait();
}

void PurchaseRegister::startFetch(std::unique_ptr<ksef::BackgroundFetching> fetching) {
    fetching_ = std::move(fetching);
    ui_->fetchButton->setEnabled(false);
    showState(ui_->fetchText, QStringLiteral("Łączenie z KSeF…"));
    connect(fetching_.get(), &ksef::BackgroundFetching::progressed, this,
            [this](const QString& what) { showState(ui_->fetchText, what); });
    connect(fetching_.get(), &ksef::BackgroundFetching::finished, this,
            [this](const ksef::FetchReport& report) {
                runGuarded([this, report] { fetched(report); });
            });
    fetching_->start();
}

void PurchaseRegister::fetched(const ksef::FetchReport& report) {
    ui_->fetchButton->setEnabled(true);
    showState(ui_->fetchText, purchasefetch::reportText(report));
    emit fetchEnded(report);
    if (isVisible())
        refresh();
}

// A hidden register sums nothing; a fetch under way goes on.
void PurchaseRegister::hideEvent(QHideEvent* event) {
    summingTimer_.stop();
    summing_.reset();
    VxDialog::hideEvent(event);
}

QWidget* PurchaseRegister::firstField() const {
    return ui_->searchEdit;
}

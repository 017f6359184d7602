#include "windows/main/mainwindow.h"

#include "ui_mainwindow.h"

#include "core/documents/correction.h"
#include "core/documents/issuing.h"
#include "core/ksef/backgroundfetching.h"
#include "core/ksef/backgroundsending.h"
#include "core/ksef/offlinecertificate.h"
#include "core/report/templatenames.h"
#include "core/settings/backupsettings.h"
#include "core/settings/databaselocation.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clientlist.h"
#include "windows/documents/ksefactions.h"
#include "windows/documents/orderregister.h"
#include "windows/documents/register.h"
#include "windows/kit/bindings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/kit/programend.h"
#include "windows/kit/window.h"
#include "windows/main/backups.h"
#include "windows/main/helpwindow.h"
#include "windows/purchases/purchasefetch.h"
#include "windows/purchases/purchaseregister.h"
#include "windows/settings/formsfolder.h"
#include "windows/settings/options.h"

#include "core/data/datamodule.h"
#include "core/data/schema.h"
#include "core/errors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace {

constexpr auto kStartWithoutPaint = std::chrono::milliseconds(500);

#ifdef Q_OS_WIN
const QString kScheduler = QStringLiteral("harmonogram.exe");
#else
const QString kScheduler = QStringLiteral("harmonogram");
#endif

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()) {
    ui_->setupUi(this);
    fitButtons(0);
    const QList<QToolButton*> buttons = {
        ui_->AdvGlowButton1, ui_->AdvGlowButton2,  ui_->AdvGlowButton3,
        ui_->ordersButton,   ui_->purchasesButton, ui_->AdvGlowButton6,
        ui_->AdvGlowButton4, ui_->AdvGlowButton7,  ui_->AdvGlowButton5};
    const QList<QStyle::StandardPixmap> icons = {QStyle::SP_FileDialogDetailedView,
                                                 QStyle::SP_DirHomeIcon,
                                                 QStyle::SP_FileIcon,
                                                 QStyle::SP_FileDialogContentsView,
                                                 QStyle::SP_ArrowDown,
                                                 QStyle::SP_FileDialogListView,
                                                 QStyle::SP_DirOpenIcon,
                                                 QStyle::SP_BrowserReload,
                                                 QStyle::SP_FileDialogInfoView};
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        buttons[i]->setIcon(style()->standardIcon(icons[i]));
        buttons[i]->setIconSize(QSize(28, 28));
        buttons[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The module buttons open modal windows.
    onEventDeferred(ui_->AdvGlowButton1, &QToolButton::clicked, this, &MainWindow::showCatalogue);
    onEventDeferred(ui_->AdvGlowButton2, &QToolButton::clicked, this, &MainWindow::showClients);
    onEventDeferred(ui_->AdvGlowButton3, &QToolButton::clicked, this, &MainWindow::showInvoices);
    onEventDeferred(ui_->AdvGlowButton4, &QToolButton::clicked, this, &MainWindow::showForms);
    onEventDeferred(ui_->AdvGlowButton5, &QToolButton::clicked, this, &MainWindow::showOptions);
    onEventDeferred(ui_->AdvGlowButton6, &QToolButton::clicked, this, &MainWindow::showSummaries);
    onEventDeferred(ui_->ordersButton, &QToolButton::clicked, this, &MainWindow::showOrders);
    onEventDeferred(ui_->purchasesButton, &QToolButton::clicked, this, &MainWindow::showPurchases);
    onEvent(ui_->AdvGlowButton7, &QToolButton::clicked, this, &MainWindow::startScheduler);
    onEvent(ui_->Pomoc1, &QAction::triggered, this, &MainWindow::showGuide);
    onEvent(ui_->Wyj1, &QAction::triggered, this, &MainWindow::quit);
    // A desk that lost its database server opens both again, every dataset
    // anew; what was being edited went with the connection, and the user
    // was told so.
    setConnectionRepair([this] { openDatabases(); });
    runGuarded([this] { FormCreate(); });
}

MainWindow::~MainWindow() {
    setConnectionRepair(nullptr);
}

void MainWindow::link(DataModule* dataModule, ProductList* productList, ClientList* clientList,
                      DocumentRegister* documentRegister, OrderRegister* orderRegister,
                      PurchaseRegister* purchaseRegister, FormsFolder* formsFolder,
                      OptionsWindow* options) {
    orders_ = orderRegister;
    purchases_ = purchaseRegister;
    connect(purchases_, &PurchaseRegister::fetchEnded, this, &MainWindow::showPurchasesFetched);
    formsFolder_ = formsFolder;
    options_ = options;
    data_ = dataModule;
    productList_ = productList;
    clientList_ = clientList;
    register_ = documentRegister;
    // However "Opcje" was opened, the main window then says what is still
    // to be done first.
    onEvent(options_, &QDialog::finished, this, &MainWindow::showFirstStep);
    backups_ = std::make_unique<Backups>(
        *data_,
        [this] {
            openDatabases();
            showFirstStep();
        },
        [this] { endBackgroundWork(); });
    // The shared datasets under the names document templates use.
    using report::names::DocumentData;
    const auto datasetOf = [this](DocumentData holds) {
        switch (holds) {
        case DocumentData::Lines:
            return &data_->qzestaw;
        case DocumentData::Document:
            return &data_->qdok;
        case DocumentData::Buyer:
            return &data_->qklientsl;
        case DocumentData::VatSummary:
            return &data_->tvaty;
        case DocumentData::AmountDue:
            return &data_->tfirma;
        case DocumentData::Seller:
            return &data_->tdane;
        case DocumentData::ChangedLines:
            return &data_->qkorekta;
        }
        return &data_->qdok;
    };
    for (const report::names::TemplateDataset& named : report::names::kDocumentDatasets)
        documentReport.datasets().add(QLatin1String(named.name), datasetOf(named.holds));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Should the window not be painted soon (hidden by the system), the
    // start-up does not wait for it.
    QTimer::singleShot(kStartWithoutPaint, this, &MainWindow::startUp);
}

// The user sees the window at once; opening the databases (the engine's own
// start takes most of a second) follows its first paint.
void MainWindow::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (shown_ && !startRequested_)
        QTimer::singleShot(0, this, &MainWindow::startUp);
}

void MainWindow::startUp() {
    if (startRequested_)
        return;
    startRequested_ = true;
    runGuarded([this] { FormShow(); });
    startedUp_ = true;
    emit startedUp();
}

void MainWindow::waitForStart() {
    if (!isVisible())
        return;
    while (!startedUp_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (!pressOnEnter(event, qobject_cast<QAbstractButton*>(focusWidget())))
        QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    runGuarded([this] { FormClose(); });
    event->accept();
}

void MainWindow::FormCreate() {}

// Start-up: a failing step shows its error and skips the rest; the window
// stays usable.
void MainWindow::FormShow() {
    setWindowTitle(kApplicationTitle);
    openDatabases();
    showUpgradeNotes();
    showFirstStep();
    // Not on the way to the window's first paint: a look into the
    // e-invoices and the key store. It asks nothing of the user, so a
    // database gone meanwhile is left to the next thing the user does.
    QTimer::singleShot(0, this, [this] {
        try {
            sendOfflineInvoices();
        } catch (const UserError&) {
        }
        try {
            fetchPurchases();
        } catch (const UserError&) {
        }
    });
}

// What an upgrade of the database mended, or asks the user to look at:
// said once, then gone.
void MainWindow::showUpgradeNotes() {
    QSqlDatabase db = data_->ZConnbazavx.db();
    for (const schema::Note& note : schema::notesToShow(db)) {
        Environment::current().messages->show(this, QMessageBox::Information, kApplicationTitle,
                                              note.text);
        schema::noteShown(db, note);
    }
}

// While invoices issued offline wait for KSeF, what the firm's Offline
// certificate means for their printouts: that they lack KOD II, or that it
// expires within 30 days; empty when all is well, or none waits ("Opcje"
// says the rest, and the key store is asked only when it matters).
QString MainWindow::offlineCertificateNotice(bool offlineInvoices) const {
    if (!offlineInvoices)
        return {};
    std::optional<ksef::OfflineCertificate> certificate;
    try {
        certificate = ksef::offlineCertificateOf(ksef::Settings::load());
    } catch (const UserError& error) {
        return error.message();
    }
    if (!certificate)
        return QStringLiteral("Wydruki faktur wystawionych offline nie mają kodu QR "
                              "„CERTYFIKAT” (KOD II): zaimportuj certyfikat KSeF typu Offline "
                              "(„Opcje” → „KSeF”).");
    return ksef::expiryWarning(*certificate, Environment::current().clock->now());
}

// Invoices issued offline go to KSeF by themselves at the start, on a
// thread of their own, when the firm's token is stored; the main window
// then says how it went, and what still waits.
void MainWindow::sendOfflineInvoices() {
    if (!data_->ZConnbazavx.isOpen())
        return;
    const ksef::OfflineAwaiting awaiting = ksef::offlineAwaiting(data_->ZConnbazavx.db());
    certificateNotice_ = offlineCertificateNotice(!awaiting.documents.isEmpty());
    if (awaiting.documents.isEmpty()) {
        showFirstStep();
        return;
    }
    ksefNotice_ = QStringLiteral("Faktury wystawione offline czekają na wysyłkę do KSeF (%1, "
                                 "najbliższy termin %2): „Faktury” → „Wyślij zaległe”.")
                      .arg(awaiting.documents.size())
                      .arg(awaiting.earliestDeadline.toString(QStringLiteral("dd.MM.yyyy")));
    try {
        offlineSending_ = ksefactions::backgroundSending(*data_, awaiting.documents);
    } catch (const UserError&) {
        // The key store does not answer: the notice says what to do.
    }
    if (!offlineSending_) {
        showFirstStep();
        return;
    }
    connect(offlineSending_.get(), &ksef::BackgroundSending::finished, this,
            &MainWindow::showOfflineSent);
    offlineSending_->start();
}

void MainWindow::showOfflineSent(const ksef::SendReport& report) {
    const int accepted = report.countOf(ksef::SendStatus::Accepted);
    const int left = static_cast<int>(report.outcomes.size()) - accepted;
    ksefNotice_ = QStringLiteral("Wysłano do KSeF faktury wystawione offline: %1.").arg(accepted);
    if (left > 0 || !report.endedBy.isEmpty())
        ksefNotice_ += QStringLiteral(" Nie wysłano: %1 – „Faktury” → „Wyślij zaległe” powie "
                                      "dlaczego.")
                           .arg(std::max(left, 1));
    showFirstStep();
}

// What runs on threads of its own with connections of its own ends before
// the database file is replaced.
void MainWindow::endBackgroundWork() {
    if (offlineSending_)
        offlineSending_->stopAndWait();
    purchases_->stopFetch();
}

// The firm's purchase invoices come from KSeF by themselves at the start,
// on a thread of their own, when it can sign in (token or certificate); the main window then
// says what came.
void MainWindow::fetchPurchases() {
    if (data_->ZConnbazavx.isOpen())
        purchases_->fetchWhenFirmCanSignIn();
}

void MainWindow::showPurchasesFetched(const ksef::FetchReport& report) {
    purchasesNotice_ =
        report.kept > 0 || !report.endedBy.isEmpty()
            ? purchasefetch::reportText(report) + QStringLiteral(" („Faktury zakupowe”)")
            : QString();
    showFirstStep();
}

void MainWindow::openDatabases() {
    const QString folder = Environment::current().programFolder;
    data_->ZConnbazavx.close();
    data_->ZConnknr.close();
    DatabaseLocation::load(QStringLiteral("baza"))
        .applyTo(data_->ZConnbazavx, QStringLiteral("baza"), folder, QStringLiteral("bazavx.gdb"));
    DatabaseLocation::load(QStringLiteral("katalog"))
        .applyTo(data_->ZConnknr, QStringLiteral("katalog"), folder,
                 QStringLiteral("database.gdb"));
    for (Connection* connection : {&data_->ZConnbazavx, &data_->ZConnknr}) {
        connection->setUpgradeProgress([this, name = QFileInfo(connection->database()).fileName()](
                                           const QString& step, int done, int total) {
            showUpgrade(name, step, done, total);
        });
        connection->setUpgradeStop(programend::endSignalPending);
    }
    // The progress window goes when the opening ends, however it ends.
    struct UpgradeShown {
        std::unique_ptr<QProgressDialog>& window;
        ~UpgradeShown() { window.reset(); }
    } shown{upgrade_};
    data_->ZConnbazavx.open();
    for (Dataset* dataset : data_->mainDatasets())
        dataset->open();
    // A correction's changed lines: none until a correction prints, so that
    // any template may name them.
    data_->qkorekta.requery(
        correction::changedLinesStatement(),
        {{QStringLiteral("korekta"), QVariant()}, {QStringLiteral("przed"), QVariant()}});
    data_->ZConnknr.open();
    data_->qknr.open();
}

// An upgrade of a large file takes a while: the user sees which step runs.
// An end signal meanwhile stops it, within a step too (the connection asks
// for one from its own thread), leaving the original file as it was.
void MainWindow::showUpgrade(const QString& database, const QString& step, int done, int total) {
    if (!upgrade_) {
        upgrade_ = std::make_unique<QProgressDialog>(this);
        upgrade_->setWindowTitle(kApplicationTitle);
        upgrade_->setCancelButton(nullptr);
        upgrade_->setMinimumDuration(0);
        upgrade_->setAutoClose(false);
        upgrade_->setAccessibleName(QStringLiteral("Postęp aktualizacji bazy danych"));
    }
    upgrade_->setMaximum(total);
    upgrade_->setValue(done);
    upgrade_->setLabelText(QStringLiteral("Aktualizacja bazy danych %1 do tej wersji programu.\n"
                                          "Krok %2 z %3: %4. Nie wyłączaj komputera.")
                               .arg(database)
                               .arg(done + 1)
                               .arg(total)
                               .arg(step));
    upgrade_->show();
    QCoreApplication::processEvents();
    if (Environment::current().ending)
        throw DbError(schema::stoppedUpgradeText(database));
}

// Ends the program; whatever is still being edited is dropped (closing the
// connection closes its datasets).
void MainWindow::FormClose() {
    // A backup of what changed, unless the program is ending on a signal
    // (a logout): a failed one is said, and the program still ends.
    if (!Environment::current().ending) {
        try {
            backups_->makeIfChanged(this);
        } catch (const UserError& error) {
            Environment::current().messages->show(this, QMessageBox::Critical, kApplicationTitle,
                                                  error.message());
        }
    }
    data_->ZConnbazavx.close();
    emit programEnded();
    QApplication::quit();
}

// "Produkty i usługi": the catalogue alone, without the document buttons.
void MainWindow::showCatalogue() {
    productList_->setDocumentButtonsVisible(false);
    productList_->showModal();
}

// "Klienci"
void MainWindow::showClients() {
    clientList_->showModal();
}

// The register's mode is its caption, with the button captions to match.
void MainWindow::showRegister(const QString& caption, const QString& add, const QString& edit,
                              const QString& remove, bool issueShown, documentlists::Kind kind) {
    register_->setButtonCaptions(add, edit, remove, issueShown);
    register_->setWindowTitle(caption);
    register_->listMode(kind);
    register_->showModal();
}

// "Dokumenty": the forms folder.
void MainWindow::showForms() {
    formsFolder_->showModal();
}

// "Opcje"
void MainWindow::showOptions() {
    options_->showModal();
}

// An empty program says what to do first: the firm's own data, without
// which no invoice is issued.
void MainWindow::showFirstStep() {
    bool shown = false;
    if (data_->ZConnbazavx.isOpen() &&
        !issuing::missingFirmData(data_->ZConnbazavx.db()).isEmpty()) {
        showState(ui_->Label1, QStringLiteral("Zacznij od danych firmy: „Opcje” → „Dane firmy” "
                                              "(nazwa, NIP, adres). Bez nich program nie wystawi "
                                              "faktury."));
        shown = true;
    } else if (backups_->overdue()) {
        const bool never = !BackupSettings::load().last.isValid();
        showState(ui_->Label1,
                  never ? QStringLiteral("Nie zrobiono jeszcze żadnej kopii zapasowej danych: "
                                         "zrób ją („Opcje” → „Kopia zapasowa”).")
                        : Backups::lastText() +
                              QStringLiteral(" Dane zmieniły się od tego czasu: zrób kopię "
                                             "(„Opcje” → „Kopia zapasowa”)."));
        shown = true;
    }
    for (const QString& notice : {ksefNotice_, certificateNotice_, purchasesNotice_}) {
        if (notice.isEmpty())
            continue;
        showState(ui_->Label1, shown ? ui_->Label1->text() + QLatin1Char('\n') + notice : notice);
        shown = true;
    }
    ui_->Label1->setVisible(shown);
    fitButtons(shown ? ui_->Label1->sizeHint().height() + 4 : 0);
}

// The window holds the buttons at their height, and `below` more under them.
void MainWindow::fitButtons(int below) {
    setFixedSize(900, 70 + ui_->MainMenu1->sizeHint().height() + below);
}

// "Faktury": every document that is not a cost summary, in key order.
void MainWindow::showInvoices() {
    showRegister(QStringLiteral("Faktury"), QStringLiteral("&Dodaj fakturę"),
                 QStringLiteral("&Edytuj fakturę"), QStringLiteral("&Usuń fakturę"), false,
                 documentlists::Kind::Invoices);
}

// "Zlecenia": the jobs agreed on, their advances and settlement.
void MainWindow::showOrders() {
    orders_->listOrders();
    orders_->showModal();
}

// "Faktury zakupowe": what the firm bought, as KSeF delivered it.
void MainWindow::showPurchases() {
    purchases_->listPurchases();
    purchases_->showModal();
}

// "Zestawienia": the cost summaries only.
void MainWindow::showSummaries() {
    showRegister(QStringLiteral("Zestawienia"), QStringLiteral("&Dodaj zestawienie"),
                 QStringLiteral("&Edytuj zestawienie"), QStringLiteral("&Usuń zestawienie"), true,
                 documentlists::Kind::Summaries);
}

// "Terminarz": the scheduler program beside this one, when it is there.
void MainWindow::startScheduler() {
    openBesideProgram(kScheduler,
                      QStringLiteral("Terminarz (program %1) nie jest zainstalowany w folderze "
                                     "programu: %2."));
}

// "Pomoc": the user's guide, in a window of the program's own.
void MainWindow::showGuide() {
    if (!help_)
        help_ = std::make_unique<HelpWindow>(this);
    help_->showModal();
}

// Opens a file of the program folder through the desktop; a file that is
// not there is said so, naming it and the folder.
void MainWindow::openBesideProgram(const QString& file, const QString& missing) {
    const QString folder = Environment::current().programFolder;
    if (!QFileInfo::exists(folder + file)) {
        MsgError(missing.arg(file, QDir::toNativeSeparators(folder)));
        Abort();
    }
    Environment::current().shell->open(folder + file);
}

void MainWindow::quit() {
    close();
}

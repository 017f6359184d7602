#include "tgl.h"

#include "ui_tgl.h"

#include "backups.h"
#include "catalogue/tlistprod.h"
#include "clients/tform4.h"
#include "documents/correction.h"
#include "documents/issuing.h"
#include "documents/ksef/backgroundsending.h"
#include "documents/ksef/offlinecertificate.h"
#include "documents/ksefactions.h"
#include "documents/tform6.h"
#include "helpwindow.h"
#include "kit/bindings.h"
#include "kit/environment.h"
#include "kit/guard.h"
#include "kit/programend.h"
#include "kit/window.h"
#include "settings/backupsettings.h"
#include "settings/databaselocation.h"
#include "settings/tform11.h"
#include "settings/topcje.h"
#include "umsg.h"

#include "data/errors.h"
#include "data/schema.h"
#include "data/tform3.h"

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

Tgl::Tgl(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::Tgl>()) {
    ui_->setupUi(this);
    fitButtons(0);
    const QList<QToolButton*> buttons = {
        ui_->AdvGlowButton1, ui_->AdvGlowButton2, ui_->AdvGlowButton3, ui_->AdvGlowButton6,
        ui_->AdvGlowButton4, ui_->AdvGlowButton7, ui_->AdvGlowButton5};
    const QList<QStyle::StandardPixmap> icons = {
        QStyle::SP_FileDialogDetailedView, QStyle::SP_DirHomeIcon, QStyle::SP_FileIcon,
        QStyle::SP_FileDialogListView,     QStyle::SP_DirOpenIcon, QStyle::SP_BrowserReload,
        QStyle::SP_FileDialogInfoView};
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        buttons[i]->setIcon(style()->standardIcon(icons[i]));
        buttons[i]->setIconSize(QSize(28, 28));
        buttons[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The module buttons open modal windows.
    onEventDeferred(ui_->AdvGlowButton1, &QToolButton::clicked, this, &Tgl::AdvGlowButton1Click);
    onEventDeferred(ui_->AdvGlowButton2, &QToolButton::clicked, this, &Tgl::AdvGlowButton2Click);
    onEventDeferred(ui_->AdvGlowButton3, &QToolButton::clicked, this, &Tgl::AdvGlowButton3Click);
    onEventDeferred(ui_->AdvGlowButton4, &QToolButton::clicked, this, &Tgl::AdvGlowButton4Click);
    onEventDeferred(ui_->AdvGlowButton5, &QToolButton::clicked, this, &Tgl::AdvGlowButton5Click);
    onEventDeferred(ui_->AdvGlowButton6, &QToolButton::clicked, this, &Tgl::AdvGlowButton6Click);
    onEvent(ui_->AdvGlowButton7, &QToolButton::clicked, this, &Tgl::AdvGlowButton7Click);
    onEvent(ui_->Pomoc1, &QAction::triggered, this, &Tgl::Pomoc1Click);
    onEvent(ui_->Wyj1, &QAction::triggered, this, &Tgl::Wyj1Click);
    // A desk that lost its database server opens both again, every dataset
    // anew; what was being edited went with the connection, and the user
    // was told so.
    setConnectionRepair([this] { openDatabases(); });
    runGuarded([this] { FormCreate(); });
}

Tgl::~Tgl() {
    setConnectionRepair(nullptr);
}

void Tgl::link(TForm3* dataModule, Tlistprod* productList, TForm4* clientList,
               TForm6* documentRegister, TForm11* formsFolder, TOpcje* options) {
    Form11 = formsFolder;
    Opcje = options;
    Form3 = dataModule;
    listprod = productList;
    Form4 = clientList;
    Form6 = documentRegister;
    // However "Opcje" was opened, the main window then says what is still
    // to be done first.
    onEvent(Opcje, &QDialog::finished, this, &Tgl::showFirstStep);
    backups_ = std::make_unique<Backups>(*Form3, [this] {
        openDatabases();
        showFirstStep();
    });
    // The names document templates use for the shared datasets.
    report::ReportData& data = frxReport8.datasets();
    data.add(QStringLiteral("frxDBDataset2"), &Form3->qzestaw);
    data.add(QStringLiteral("frxDBDataset3"), &Form3->qdok);
    data.add(QStringLiteral("frxDBDataset4"), &Form3->qdok);
    data.add(QStringLiteral("frxDBDataset5"), &Form3->qklientsl);
    data.add(QStringLiteral("frxDBDataset9"), &Form3->qklientsl);
    data.add(QStringLiteral("frxDBDataset10"), &Form3->qklientsl);
    data.add(QStringLiteral("frxDBDataset15"), &Form3->qklientsl);
    data.add(QStringLiteral("frxDBDataset6"), &Form3->tvaty);
    data.add(QStringLiteral("frxDBDataset7"), &Form3->tfirma);
    data.add(QStringLiteral("frxDBDataset8"), &Form3->tdane);
    data.add(QStringLiteral("frxDBDataset16"), &Form3->qkorekta);
}

void Tgl::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Should the window not be painted soon (hidden by the system), the
    // start-up does not wait for it.
    QTimer::singleShot(kStartWithoutPaint, this, &Tgl::startUp);
}

// The user sees the window at once; opening the databases (the engine's own
// start takes most of a second) follows its first paint.
void Tgl::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (shown_ && !startRequested_)
        QTimer::singleShot(0, this, &Tgl::startUp);
}

void Tgl::startUp() {
    if (startRequested_)
        return;
    startRequested_ = true;
    runGuarded([this] { FormShow(); });
    startedUp_ = true;
    emit startedUp();
}

void Tgl::waitForStart() {
    if (!isVisible())
        return;
    while (!startedUp_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void Tgl::keyPressEvent(QKeyEvent* event) {
    if (!pressOnEnter(event, qobject_cast<QAbstractButton*>(focusWidget())))
        QMainWindow::keyPressEvent(event);
}

void Tgl::closeEvent(QCloseEvent* event) {
    runGuarded([this] { FormClose(); });
    event->accept();
}

void Tgl::FormCreate() {}

// Start-up: a failing step shows its error and skips the rest; the window
// stays usable.
void Tgl::FormShow() {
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
    });
}

// What an upgrade of the database mended, or asks the user to look at:
// said once, then gone.
void Tgl::showUpgradeNotes() {
    QSqlDatabase db = Form3->ZConnbazavx.db();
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
QString Tgl::offlineCertificateNotice(bool offlineInvoices) const {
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
void Tgl::sendOfflineInvoices() {
    if (!Form3->ZConnbazavx.isOpen())
        return;
    const ksef::OfflineAwaiting awaiting = ksef::offlineAwaiting(Form3->ZConnbazavx.db());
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
        offlineSending_ = ksefactions::backgroundSending(*Form3, awaiting.documents);
    } catch (const UserError&) {
        // The key store does not answer: the notice says what to do.
    }
    if (!offlineSending_) {
        showFirstStep();
        return;
    }
    connect(offlineSending_.get(), &ksef::BackgroundSending::finished, this, &Tgl::showOfflineSent);
    offlineSending_->start();
}

void Tgl::showOfflineSent(const ksef::SendReport& report) {
    const int accepted = report.countOf(ksef::SendStatus::Accepted);
    const int left = static_cast<int>(report.outcomes.size()) - accepted;
    ksefNotice_ = QStringLiteral("Wysłano do KSeF faktury wystawione offline: %1.").arg(accepted);
    if (left > 0 || !report.endedBy.isEmpty())
        ksefNotice_ += QStringLiteral(" Nie wysłano: %1 – „Faktury” → „Wyślij zaległe” powie "
                                      "dlaczego.")
                           .arg(std::max(left, 1));
    showFirstStep();
}

void Tgl::openDatabases() {
    const QString folder = Environment::current().programFolder;
    Form3->ZConnbazavx.close();
    Form3->ZConnknr.close();
    DatabaseLocation::load(QStringLiteral("baza"))
        .applyTo(Form3->ZConnbazavx, QStringLiteral("baza"), folder, QStringLiteral("bazavx.gdb"));
    DatabaseLocation::load(QStringLiteral("katalog"))
        .applyTo(Form3->ZConnknr, QStringLiteral("katalog"), folder,
                 QStringLiteral("database.gdb"));
    for (Connection* connection : {&Form3->ZConnbazavx, &Form3->ZConnknr}) {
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
    Form3->ZConnbazavx.open();
    for (Dataset* dataset : Form3->mainDatasets())
        dataset->open();
    // A correction's changed lines: none until a correction prints, so that
    // any template may name them.
    Form3->qkorekta.requery(correction::changedLinesStatement(),
                            {{QStringLiteral("korekta"), QVariant()},
                             {QStringLiteral("przed"), QVariant()}});
    Form3->ZConnknr.open();
    Form3->qknr.open();
}

// An upgrade of a large file takes a while: the user sees which step runs.
// An end signal meanwhile stops it, within a step too (the connection asks
// for one from its own thread), leaving the original file as it was.
void Tgl::showUpgrade(const QString& database, const QString& step, int done, int total) {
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
void Tgl::FormClose() {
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
    Form3->ZConnbazavx.close();
    emit programEnded();
    QApplication::quit();
}

// "Produkty i usługi": the catalogue alone, without the document buttons.
void Tgl::AdvGlowButton1Click() {
    listprod->setDocumentButtonsVisible(false);
    listprod->showModal();
}

// "Klienci"
void Tgl::AdvGlowButton2Click() {
    Form4->showModal();
}

// The register's mode is its caption, with the button captions to match.
void Tgl::showRegister(const QString& caption, const QString& add, const QString& edit,
                       const QString& remove, bool issueShown, documentregister::Kind kind) {
    Form6->setButtonCaptions(add, edit, remove, issueShown);
    Form6->setWindowTitle(caption);
    Form6->listMode(kind);
    Form6->showModal();
}

// "Dokumenty": the forms folder.
void Tgl::AdvGlowButton4Click() {
    Form11->showModal();
}

// "Opcje"
void Tgl::AdvGlowButton5Click() {
    Opcje->showModal();
}

// An empty program says what to do first: the firm's own data, without
// which no invoice is issued.
void Tgl::showFirstStep() {
    bool shown = false;
    if (Form3->ZConnbazavx.isOpen() && !issuing::missingFirmData(Form3->ZConnbazavx.db()).isEmpty()) {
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
    for (const QString& notice : {ksefNotice_, certificateNotice_}) {
        if (notice.isEmpty())
            continue;
        showState(ui_->Label1, shown ? ui_->Label1->text() + QLatin1Char('\n') + notice : notice);
        shown = true;
    }
    ui_->Label1->setVisible(shown);
    fitButtons(shown ? ui_->Label1->sizeHint().height() + 4 : 0);
}

// The window holds the buttons at their height, and `below` more under them.
void Tgl::fitButtons(int below) {
    setFixedSize(797, 70 + ui_->MainMenu1->sizeHint().height() + below);
}

// "Faktury": every document that is not a cost summary, in key order.
void Tgl::AdvGlowButton3Click() {
    showRegister(QStringLiteral("Faktury"), QStringLiteral("&Dodaj fakturę"),
                 QStringLiteral("&Edytuj fakturę"), QStringLiteral("&Usuń fakturę"), false,
                 documentregister::Kind::Invoices);
}

// "Zestawienia": the cost summaries only.
void Tgl::AdvGlowButton6Click() {
    showRegister(QStringLiteral("Zestawienia"), QStringLiteral("&Dodaj zestawienie"),
                 QStringLiteral("&Edytuj zestawienie"), QStringLiteral("&Usuń zestawienie"), true,
                 documentregister::Kind::Summaries);
}

// "Terminarz": the scheduler program beside this one, when it is there.
void Tgl::AdvGlowButton7Click() {
    openBesideProgram(kScheduler,
                      QStringLiteral("Terminarz (program %1) nie jest zainstalowany w folderze "
                                     "programu: %2."));
}

// "Pomoc": the user's guide, in a window of the program's own.
void Tgl::Pomoc1Click() {
    if (!help_)
        help_ = std::make_unique<HelpWindow>(this);
    help_->showModal();
}

// Opens a file of the program folder through the desktop; a file that is
// not there is said so, naming it and the folder.
void Tgl::openBesideProgram(const QString& file, const QString& missing) {
    const QString folder = Environment::current().programFolder;
    if (!QFileInfo::exists(folder + file)) {
        MsgError(missing.arg(file, QDir::toNativeSeparators(folder)));
        Abort();
    }
    Environment::current().shell->open(folder + file);
}

void Tgl::Wyj1Click() {
    close();
}

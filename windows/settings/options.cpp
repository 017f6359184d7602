#include "windows/settings/options.h"

#include "ui_options.h"

#include "windows/kit/bindings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/main/backups.h"

#include "core/data/datamodule.h"
#include "core/data/safefile.h"
#include "core/data/secrets.h"
#include "core/documents/payment.h"
#include "core/errors.h"
#include "core/ksef/offlinecertificate.h"
#include "core/ksef/outages.h"
#include "core/settings/backupsettings.h"
#include "core/settings/databaselocation.h"
#include "core/settings/ksefsettings.h"

#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QRegularExpression>

namespace {

QPixmap readPicture(const QString& path) {
    QImageReader reader(path);
    const QSize size = reader.size(); // from the file's header, nothing decoded yet
    if (size.isValid() && qint64(size.width()) * size.height() > kLargestPicturePixels)
        throw DbError(QStringLiteral("Obraz %1 jest za duży (%2 × %3 pikseli): logo nie zostało "
                                     "zmienione.")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(size.width())
                          .arg(size.height()));
    const QImage image = reader.read();
    if (image.isNull())
        throw DbError(QStringLiteral("Plik %1 nie jest obrazem, który można pokazać: logo nie "
                                     "zostało zmienione.")
                          .arg(QDir::toNativeSeparators(path)));
    return QPixmap::fromImage(image);
}

void saveIfEditing(Dataset& dataset) {
    if (dataset.isEditing())
        dataset.post();
}

} // namespace

OptionsWindow::OptionsWindow(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::OptionsWindow>()) {
    ui_->setupUi(this);
    ui_->PageControl1->setCurrentIndex(0);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &OptionsWindow::addUnit);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &OptionsWindow::deleteUnit);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &OptionsWindow::addCategory);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &OptionsWindow::deleteCategory);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &OptionsWindow::saveFirmData);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &OptionsWindow::chooseLogo);
    onEvent(ui_->DBAdvGrid1, &DBGrid::rowChosen, this, &OptionsWindow::saveUnitOnEnter);
    onEvent(ui_->AdvGlowButton7, &QPushButton::clicked, this, &OptionsWindow::chooseBackupFolder);
    onEvent(ui_->AdvGlowButton8, &QPushButton::clicked, this, &OptionsWindow::chooseSecondFolder);
    onEvent(ui_->AdvGlowButton9, &QPushButton::clicked, this, &OptionsWindow::backUpNow);
    onEvent(ui_->AdvGlowButton10, &QPushButton::clicked, this, &OptionsWindow::restoreFromBackup);
    onEvent(ui_->Edit1, &QLineEdit::editingFinished, this, &OptionsWindow::backupSettingsChanged);
    onEvent(ui_->Edit2, &QLineEdit::editingFinished, this, &OptionsWindow::backupSettingsChanged);
    onEvent(ui_->SpinBox1, &QSpinBox::valueChanged, this, &OptionsWindow::backupSettingsChanged);
    onEvent(ui_->CheckBox1, &QCheckBox::toggled, this, &OptionsWindow::backupSettingsChanged);
    onEvent(ui_->ComboBox2, &QComboBox::currentIndexChanged, this, &OptionsWindow::databaseChosen);
    onEvent(ui_->RadioButton2, &QRadioButton::toggled, this, &OptionsWindow::whereChosen);
    onEvent(ui_->AdvGlowButton11, &QPushButton::clicked, this, &OptionsWindow::testConnection);
    onEvent(ui_->AdvGlowButton12, &QPushButton::clicked, this,
            &OptionsWindow::saveDatabaseSettings);
    for (const ksef::Environment environment :
         {ksef::Environment::Production, ksef::Environment::Demo, ksef::Environment::Test})
        ui_->ComboBox3->addItem(ksef::Settings::nameOf(environment), static_cast<int>(environment));
    onEvent(ui_->ComboBox3, &QComboBox::currentIndexChanged, this,
            &OptionsWindow::ksefEnvironmentChosen);
    onEvent(ui_->PageControl1, &QTabWidget::currentChanged, this, &OptionsWindow::pageChosen);
    onEvent(ui_->AdvGlowButton13, &QPushButton::clicked, this, &OptionsWindow::saveToken);
    onEvent(ui_->AdvGlowButton14, &QPushButton::clicked, this, &OptionsWindow::removeToken);
    onEvent(ui_->AdvGlowButton15, &QPushButton::clicked, this, &OptionsWindow::importCertificate);
    onEvent(ui_->addOutageButton, &QPushButton::clicked, this, &OptionsWindow::addOutage);
    onEvent(ui_->endOutageButton, &QPushButton::clicked, this, &OptionsWindow::endOutage);
    onEvent(ui_->removeOutageButton, &QPushButton::clicked, this, &OptionsWindow::removeOutage);
    // An outage not over yet has no last day.
    connect(ui_->outageOngoing, &QCheckBox::toggled, ui_->outageTo, &QWidget::setDisabled);
    onEvent(ui_->AdvGlowButton16, &QPushButton::clicked, this, &OptionsWindow::removeCertificate);
    onEvent(ui_->authImportButton, &QPushButton::clicked, this,
            &OptionsWindow::importAuthenticationCertificate);
    onEvent(ui_->authRemoveButton, &QPushButton::clicked, this,
            &OptionsWindow::removeAuthenticationCertificate);
    ui_->paymentForm->addItems(payment::forms());
    onEvent(ui_->paymentForm, &QComboBox::activated, this, &OptionsWindow::paymentDefaultsChanged);
    onEvent(ui_->paymentDays, &QSpinBox::valueChanged, this,
            &OptionsWindow::paymentDefaultsChanged);
}

OptionsWindow::~OptionsWindow() = default;

void OptionsWindow::showFirmData() {
    ui_->PageControl1->setCurrentIndex(0);
    ui_->DBEdit1->setFocus();
    showModal();
}

void OptionsWindow::link(DataModule* dataModule) {
    data_ = dataModule;
    const char* const company[] = {"KLIENT", "ULICA", "KOD",   "MIASTO", "TELEFON",
                                   "FAX",    "NIP",   "REGON", "BANK",   "NRRACH"};
    const char* const counters[] = {"NRFAK", "NRPRO", "NRFAK4", "NFFAK3", "NRFAK5", "NRKOR"};
    for (int i = 0; i < 10; ++i)
        findChild<DBEdit*>(QStringLiteral("DBEdit%1").arg(i + 1))
            ->bind(&data_->tdane, QString::fromLatin1(company[i]));
    for (int i = 0; i < 6; ++i)
        findChild<DBEdit*>(QStringLiteral("DBEdit%1").arg(i + 11))
            ->bind(&data_->tnr, QString::fromLatin1(counters[i]));
    ui_->orderCounter->bind(&data_->tnr, QStringLiteral("NRZLEC"));
    // The legal basis an e-invoice gives for its exempt ("zw.") lines.
    ui_->DBEdit17->bind(&data_->tdane, QStringLiteral("PODSTAWAZW"));
    ui_->DBCheckBox1->bind(&data_->tdane, QStringLiteral("ZWOLNIONY"));
    ui_->DBAdvGrid1->setDataset(&data_->qjedn);
    ui_->DBAdvGrid2->setDataset(&data_->qkateg);
}

// Units "Dodaj": a new row, its name typed in the grid.
void OptionsWindow::addUnit() {
    data_->qjedn.insert();
    ui_->DBAdvGrid1->setFocus();
}

// Units "Usuń": at once; nothing on an empty list.
void OptionsWindow::deleteUnit() {
    if (!data_->qjedn.isEmpty())
        data_->qjedn.remove();
}

// Categories "Dodaj"
void OptionsWindow::addCategory() {
    data_->qkateg.insert();
    ui_->DBAdvGrid2->setFocus();
}

// Categories "Usuń"
void OptionsWindow::deleteCategory() {
    if (!data_->qkateg.isEmpty())
        data_->qkateg.remove();
}

// "Zapisz": the firm's data, said once they are stored.
void OptionsWindow::saveFirmData() {
    saveIfEditing(data_->tdane);
    Environment::current().messages->show(this, QMessageBox::Information, kApplicationTitle,
                                          QStringLiteral("Zapisano ustawienia."));
}

// Enter in a field of the firm's data saves them, as "Zapisz" does; on
// the other pages Enter belongs to their own fields and buttons.
void OptionsWindow::keyPressEvent(QKeyEvent* event) {
    const bool inFirmData =
        ui_->PageControl1->currentIndex() == 0 && !qobject_cast<QAbstractButton*>(focusWidget());
    if (!inFirmData || !pressOnEnter(event, ui_->AdvGlowButton5))
        VxDialog::keyPressEvent(event);
}

// The payment form and term new invoices take, as the firm's data hold them.
void OptionsWindow::showPaymentDefaults() {
    const Dataset& firm = data_->tdane;
    const bool shown = firm.isActive() && firm.recNo() >= 0;
    const payment::Defaults defaults =
        payment::defaultsOf(shown ? firm.value(QStringLiteral("ZAPLATA")) : QVariant(),
                            shown ? firm.value(QStringLiteral("TERMINDNI")) : QVariant());
    showingSettings_ = true;
    ui_->paymentForm->setCurrentIndex(ui_->paymentForm->findText(defaults.form));
    if (ui_->paymentForm->currentIndex() < 0) {
        ui_->paymentForm->addItem(defaults.form);
        ui_->paymentForm->setCurrentIndex(ui_->paymentForm->count() - 1);
    }
    ui_->paymentDays->setValue(defaults.days);
    showingSettings_ = false;
}

void OptionsWindow::paymentDefaultsChanged() {
    if (showingSettings_)
        return;
    Dataset& firm = data_->tdane;
    if (!firm.isEditing())
        firm.edit();
    firm.setValue(QStringLiteral("ZAPLATA"), ui_->paymentForm->currentText());
    firm.setValue(QStringLiteral("TERMINDNI"), ui_->paymentDays->value());
}

// "Wstaw logo": the chosen picture is shown and copied, unconverted, to
// logo.bmp beside the program. Cancelling changes nothing; a file that is
// no picture changes nothing either.
void OptionsWindow::chooseLogo() {
    const QString chosen = Environment::current().files->openPicture(this);
    if (chosen.isEmpty())
        return;
    const QPixmap picture = readPicture(chosen);
    // Byte for byte, under a temporary name first: a failed copy leaves the
    // old logo whole.
    copyFileSafely(chosen, Environment::current().programFolder + QStringLiteral("logo.bmp"));
    ui_->Image1->setPixmap(picture); // at its own size; what does not fit is cut
}

// Enter in the units grid saves the row.
void OptionsWindow::saveUnitOnEnter() {
    data_->qjedn.applyUpdates();
}

// Closing saves what was typed: the firm's data, the counters, and a unit
// or category still being typed. A value that cannot be saved keeps the
// window open with the reason.
void OptionsWindow::FormClose() {
    ui_->DBAdvGrid1->commitTyping();
    ui_->DBAdvGrid2->commitTyping();
    for (Dataset* dataset : {&data_->tdane, &data_->tnr, &data_->qjedn, &data_->qkateg})
        saveIfEditing(*dataset);
}

void OptionsWindow::done(int result) {
    bool saved = false;
    runGuarded([&] {
        FormClose();
        saved = true;
    });
    if (saved)
        VxDialog::done(result);
}

// The backup page shows the settings as they stand.
void OptionsWindow::FormShow() {
    const BackupSettings settings = BackupSettings::load();
    showingSettings_ = true;
    ui_->Edit1->setText(QDir::toNativeSeparators(settings.folder));
    ui_->Edit2->setText(QDir::toNativeSeparators(settings.second));
    ui_->SpinBox1->setValue(settings.keep);
    ui_->CheckBox1->setChecked(settings.atClose);
    showingSettings_ = false;
    showPaymentDefaults();
    showLastBackup();
    showLocation();
    showKsef();
    pageChosen();
}

// --- "Baza danych" ---------------------------------------------------------

QString OptionsWindow::chosenDatabase() const {
    return ui_->ComboBox2->currentIndex() == 1 ? QStringLiteral("katalog") : QStringLiteral("baza");
}

DatabaseLocation OptionsWindow::typedLocation() const {
    DatabaseLocation location;
    if (ui_->RadioButton2->isChecked()) {
        location.server = ui_->Edit3->text().trimmed();
        location.port = ui_->SpinBox2->value();
        location.path = ui_->Edit4->text().trimmed();
        location.user = ui_->Edit5->text().trimmed();
    }
    return location;
}

// The page shows where the chosen database is; of its password only
// whether one is stored.
void OptionsWindow::showLocation() {
    const DatabaseLocation location = DatabaseLocation::load(chosenDatabase());
    ui_->RadioButton1->setChecked(!location.onServer());
    ui_->RadioButton2->setChecked(location.onServer());
    ui_->Edit3->setText(location.server);
    ui_->SpinBox2->setValue(location.port);
    ui_->Edit4->setText(location.path);
    ui_->Edit5->setText(location.user);
    ui_->Edit6->clear();
    ui_->Edit6->setPlaceholderText(QString());
    showState(ui_->Label28, location.onServer() ? QStringLiteral("Baza na serwerze %1, port %2.")
                                                      .arg(location.server)
                                                      .arg(location.port)
                                                : QStringLiteral("Plik bazy obok programu."));
    whereChosen();
    if (location.onServer() && DatabaseLocation::passwordStored(chosenDatabase()))
        ui_->Edit6->setPlaceholderText(QStringLiteral("zapisane w systemowym magazynie haseł"));
}

void OptionsWindow::databaseChosen() {
    showLocation();
}

// The server's fields are for a server only.
void OptionsWindow::whereChosen() {
    const bool server = ui_->RadioButton2->isChecked();
    for (QWidget* field :
         {static_cast<QWidget*>(ui_->Edit3), static_cast<QWidget*>(ui_->SpinBox2),
          static_cast<QWidget*>(ui_->Edit4), static_cast<QWidget*>(ui_->Edit5),
          static_cast<QWidget*>(ui_->Edit6), static_cast<QWidget*>(ui_->AdvGlowButton11)})
        field->setEnabled(server);
}

// The password typed, or else the one stored.
QString OptionsWindow::passwordToUse() const {
    if (!ui_->Edit6->text().isEmpty())
        return ui_->Edit6->text();
    return secrets::read(DatabaseLocation::secretKey(chosenDatabase())).value_or(QString());
}

// "Sprawdź połączenie": connects with what the page holds.
void OptionsWindow::testConnection() {
    const DatabaseLocation location = typedLocation();
    requireTyped(ui_->Edit3, QStringLiteral("podaj nazwę albo adres komputera z serwerem bazy "
                                            "danych, np. serwer-biuro albo 192.168.1.10."));
    requireTyped(ui_->Edit4, QStringLiteral("podaj ścieżkę pliku bazy na serwerze, np. "
                                            "C:\\Dane\\bazavx.gdb."));
    const int version = location.checkConnection(passwordToUse());
    showState(ui_->Label28, QStringLiteral("Połączono z bazą na serwerze %1 (wersja danych %2).")
                                .arg(location.server)
                                .arg(version));
}

// An empty field the connection needs: named, with what to type, and focused.
void OptionsWindow::requireTyped(QLineEdit* field, const QString& what) {
    if (!field->text().trimmed().isEmpty())
        return;
    field->setFocus();
    MsgError(QStringLiteral("%1: %2").arg(labelOf(field), what));
    Abort();
}

// "Zapisz ustawienia bazy": the place in the settings, the password in the
// key store; the program opens the database there at its next start.
void OptionsWindow::saveDatabaseSettings() {
    const DatabaseLocation location = typedLocation();
    if (const QString wrong = location.problem(); !wrong.isEmpty())
        throw DbError(wrong);
    const QString database = chosenDatabase();
    if (location.onServer() && !ui_->Edit6->text().isEmpty())
        secrets::write(DatabaseLocation::secretKey(database), ui_->Edit6->text());
    if (!location.onServer())
        secrets::remove(DatabaseLocation::secretKey(database));
    location.save(database);
    showLocation();
    Environment::current().messages->show(
        this, QMessageBox::Information, kApplicationTitle,
        QStringLiteral("Ustawienia bazy zapisano. Program użyje ich po ponownym uruchomieniu."));
}

// --- "KSeF" ------------------------------------------------------------------

// The environment chosen.
void OptionsWindow::showKsef() {
    const ksef::Settings settings = ksef::Settings::load();
    showingSettings_ = true;
    const int other = ui_->ComboBox3->findData(static_cast<int>(ksef::Environment::Other));
    if (settings.environment == ksef::Environment::Other && other < 0)
        ui_->ComboBox3->addItem(ksef::Settings::nameOf(ksef::Environment::Other),
                                static_cast<int>(ksef::Environment::Other));
    ui_->ComboBox3->setCurrentIndex(
        ui_->ComboBox3->findData(static_cast<int>(settings.environment)));
    showingSettings_ = false;
}

// Whether a token is stored, never the token; asked of the key store only
// when the page is opened.
void OptionsWindow::showTokenState() {
    bool stored = false;
    try {
        stored = !ksef::readToken(ksef::Settings::load()).value_or(QString()).isEmpty();
    } catch (const UserError& error) {
        showState(ui_->Label30, error.message());
        ui_->AdvGlowButton14->setEnabled(false);
        return;
    }
    const QString destination = ksef::Settings::load().destination();
    showState(ui_->Label30,
              stored ? QStringLiteral("Token KSeF firmy dla środowiska %1 jest zapisany w "
                                      "magazynie haseł systemu.")
                           .arg(destination)
                     : QStringLiteral("Nie zapisano tokena KSeF dla środowiska %1: bez niego "
                                      "program nie wyśle tam faktur.")
                           .arg(destination));
    ui_->AdvGlowButton14->setEnabled(stored);
    showCertificateState();
    showAuthenticationCertificateState();
}

// Which Offline certificate signs KOD II for the KSeF chosen, until when;
// or what offline printouts lack without one.
void OptionsWindow::showCertificateState() {
    std::optional<ksef::OfflineCertificate> certificate;
    try {
        certificate = ksef::offlineCertificateOf(ksef::Settings::load());
    } catch (const UserError& error) {
        showState(ui_->Label33, error.message());
        ui_->AdvGlowButton16->setEnabled(true);
        return;
    }
    ui_->AdvGlowButton16->setEnabled(certificate.has_value());
    if (!certificate) {
        showState(ui_->Label33,
                  QStringLiteral("Nie zaimportowano certyfikatu KSeF typu Offline: faktury "
                                 "wydrukowane, zanim KSeF nada im numer, nie będą miały kodu QR "
                                 "„CERTYFIKAT” (KOD II)."));
        return;
    }
    const QString warning = ksef::expiryWarning(*certificate, Environment::current().clock->now());
    showState(ui_->Label33,
              QStringLiteral("Certyfikat KSeF Offline nr %1 (%2), ważny do %3.%4")
                  .arg(certificate->serial, certificate->subject,
                       certificate->validTo.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")),
                       warning.isEmpty() ? QString() : QLatin1Char(' ') + warning));
}

// A certificate of `type` as the firm got it: the certificate, then its key
// (none for a PKCS#12 file), with the password typed above; checked against
// the firm's NIP before it is kept. Nothing when the user cancels.
std::optional<ksef::OfflineCertificate> OptionsWindow::chosenCertificate(ksef::CertificateType type,
                                                                         const QString& title) {
    FileDialogs& files = *Environment::current().files;
    const QString certificate = files.openFile(
        this, title, QStringLiteral("Certyfikaty (*.pem *.crt *.cer *.der *.p12 *.pfx)"));
    if (certificate.isEmpty())
        return std::nullopt;
    const bool bundle = certificate.endsWith(QLatin1String(".p12"), Qt::CaseInsensitive) ||
                        certificate.endsWith(QLatin1String(".pfx"), Qt::CaseInsensitive);
    QString key;
    if (!bundle) {
        key = files.openFile(this, QStringLiteral("Klucz prywatny certyfikatu KSeF"),
                             QStringLiteral("Klucze prywatne (*.pem *.key *.der)"));
        if (key.isEmpty())
            return std::nullopt;
    }
    const QString password = ui_->Edit8->text();
    ui_->Edit8->clear();
    data_->tdane.first();
    return ksef::importCertificateFiles(type, certificate, key, password,
                                        data_->tdane.text(QStringLiteral("NIP")),
                                        Environment::current().clock->now());
}

// "Importuj certyfikat Offline…"
void OptionsWindow::importCertificate() {
    if (const auto imported = chosenCertificate(ksef::CertificateType::Offline,
                                                QStringLiteral("Certyfikat KSeF typu Offline"))) {
        ksef::keepOfflineCertificate(ksef::Settings::load(), *imported);
        showCertificateState();
    }
}

// "Importuj certyfikat do logowania…": a firm without a token signs in to
// KSeF with it.
void OptionsWindow::importAuthenticationCertificate() {
    if (const auto imported =
            chosenCertificate(ksef::CertificateType::Authentication,
                              QStringLiteral("Certyfikat KSeF typu Authentication"))) {
        ksef::keepCertificate(ksef::Settings::load(), ksef::CertificateType::Authentication,
                              *imported);
        showAuthenticationCertificateState();
    }
}

void OptionsWindow::removeAuthenticationCertificate() {
    ksef::forgetCertificate(ksef::Settings::load(), ksef::CertificateType::Authentication);
    showAuthenticationCertificateState();
}

// Which certificate signs the firm in to KSeF without a token, until when.
void OptionsWindow::showAuthenticationCertificateState() {
    std::optional<ksef::OfflineCertificate> certificate;
    try {
        certificate =
            ksef::certificateOf(ksef::Settings::load(), ksef::CertificateType::Authentication);
    } catch (const UserError& error) {
        showState(ui_->authCertificateState, error.message());
        ui_->authRemoveButton->setEnabled(true);
        return;
    }
    ui_->authRemoveButton->setEnabled(certificate.has_value());
    if (!certificate) {
        showState(ui_->authCertificateState,
                  QStringLiteral("Nie zaimportowano certyfikatu KSeF do logowania (typu "
                                 "Authentication): bez tokena program nie połączy się z KSeF."));
        return;
    }
    const qint64 left = ksef::daysLeft(*certificate, Environment::current().clock->now());
    showState(ui_->authCertificateState,
              QStringLiteral("Certyfikat KSeF do logowania nr %1 (%2), ważny do %3.%4")
                  .arg(certificate->serial, certificate->subject,
                       certificate->validTo.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")),
                       left < 0 ? QStringLiteral(" Wygasł: zamów nowy w KSeF.")
                       : left <= 30
                           ? QStringLiteral(" Wygasa za %1 dni: zamów nowy w KSeF.").arg(left)
                           : QString()));
}

// "Usuń certyfikat": offline printouts go without KOD II until another is imported.
void OptionsWindow::removeCertificate() {
    ksef::forgetOfflineCertificate(ksef::Settings::load());
    showCertificateState();
}

void OptionsWindow::pageChosen() {
    if (ui_->PageControl1->currentWidget() == ui_->TabSheet7)
        showTokenState();
    if (ui_->PageControl1->currentWidget() == ui_->outagesPage)
        showOutages();
}

// --- "Awarie KSeF" ----------------------------------------------------------

// What the firm entered of the Ministry's announcements, oldest first; new
// entries start today.
void OptionsWindow::showOutages() {
    const std::vector<ksef::Outage> outages = ksef::outagesOf(data_->ZConnbazavx.db());
    QTableWidget* table = ui_->outagesTable;
    table->setRowCount(0);
    for (const ksef::Outage& outage : outages) {
        const int row = table->rowCount();
        table->insertRow(row);
        auto* kind = new QTableWidgetItem(outage.kind == ksef::OutageKind::Failure
                                              ? QStringLiteral("awaria KSeF")
                                              : QStringLiteral("niedostępność KSeF"));
        kind->setData(Qt::UserRole, outage.key);
        table->setItem(row, 0, kind);
        table->setItem(row, 1, new QTableWidgetItem(outage.from.toString(Qt::ISODate)));
        table->setItem(row, 2,
                       new QTableWidgetItem(outage.to.isValid() ? outage.to.toString(Qt::ISODate)
                                                                : QStringLiteral("trwa")));
        table->setItem(row, 3, new QTableWidgetItem(outage.note));
    }
    const QDate today = Environment::current().clock->now().date();
    ui_->outageFrom->setDate(today);
    ui_->outageTo->setDate(today);
}

int OptionsWindow::chosenOutage() {
    const QList<QTableWidgetItem*> chosen = ui_->outagesTable->selectedItems();
    if (chosen.isEmpty()) {
        MsgError(QStringLiteral("Zaznacz wpis na liście niedostępności i awarii KSeF."));
        Abort();
    }
    return ui_->outagesTable->item(chosen.first()->row(), 0)->data(Qt::UserRole).toInt();
}

// "Dodaj wpis": the announcement as typed.
void OptionsWindow::addOutage() {
    ksef::addOutage(data_->ZConnbazavx.db(),
                    {0,
                     ui_->outageKind->currentIndex() == 1 ? ksef::OutageKind::Failure
                                                          : ksef::OutageKind::Unavailable,
                     ui_->outageFrom->date(),
                     ui_->outageOngoing->isChecked() ? QDate() : ui_->outageTo->date(),
                     ui_->outageNote->text()});
    ui_->outageNote->clear();
    showOutages();
}

// "Zakończ zaznaczony w ostatnim dniu": the day the Ministry said it ended.
void OptionsWindow::endOutage() {
    ksef::endOutage(data_->ZConnbazavx.db(), chosenOutage(), ui_->outageTo->date());
    showOutages();
}

// "Usuń zaznaczony wpis": one entered by mistake.
void OptionsWindow::removeOutage() {
    const int outage = chosenOutage();
    if (Environment::current().messages->choose(
            this, kApplicationTitle,
            QStringLiteral("Usunąć zaznaczony wpis? Terminy faktur offline zostaną policzone "
                           "bez niego."),
            {QStringLiteral("Usuń"), QStringLiteral("Nie usuwaj")}) != 0)
        return;
    ksef::removeOutage(data_->ZConnbazavx.db(), outage);
    showOutages();
}

// The environment is kept as soon as it is chosen.
void OptionsWindow::ksefEnvironmentChosen() {
    if (showingSettings_)
        return;
    ksef::Settings settings = ksef::Settings::load();
    settings.environment = static_cast<ksef::Environment>(ui_->ComboBox3->currentData().toInt());
    settings.save();
    showTokenState(); // each environment has a token of its own
}

// "Zapisz token": into the key store; the field is emptied at once.
void OptionsWindow::saveToken() {
    const QString token = ui_->Edit7->text().trimmed();
    ui_->Edit7->clear();
    static const QRegularExpression printable(QStringLiteral("^[\\x21-\\x7E]+$"));
    if (token.isEmpty() || !printable.match(token).hasMatch())
        throw DbError(
            QStringLiteral("Pole „Nowy token KSeF”: wklej token tak, jak podała go "
                           "Aplikacja Podatnika KSeF (litery, cyfry i znaki bez spacji)."));
    ksef::writeToken(ksef::Settings::load(), token);
    showTokenState();
}

// "Usuń zapisany token": the program sends nothing to KSeF until another is stored.
void OptionsWindow::removeToken() {
    ksef::removeToken(ksef::Settings::load());
    showTokenState();
}

void OptionsWindow::showLastBackup() {
    showState(ui_->Label21, Backups::lastText());
}

// Any change of the page is kept at once. A folder left empty is the
// default one again.
void OptionsWindow::backupSettingsChanged() {
    if (showingSettings_)
        return;
    BackupSettings settings = BackupSettings::load();
    const QString folder = ui_->Edit1->text().trimmed();
    settings.folder =
        folder.isEmpty() ? BackupSettings::defaultFolder() : QDir::fromNativeSeparators(folder);
    settings.second = QDir::fromNativeSeparators(ui_->Edit2->text().trimmed());
    settings.keep = ui_->SpinBox1->value();
    settings.atClose = ui_->CheckBox1->isChecked();
    settings.save();
}

// "Wybierz…": the backups' folder.
void OptionsWindow::chooseBackupFolder() {
    chooseBackupFolder(ui_->Edit1, QStringLiteral("Folder kopii zapasowych"));
}

// "Wybierz…": the second folder.
void OptionsWindow::chooseSecondFolder() {
    chooseBackupFolder(ui_->Edit2, QStringLiteral("Drugi folder kopii zapasowych"));
}

// A folder chosen goes into its field and the settings; none chosen, nothing changes.
void OptionsWindow::chooseBackupFolder(QLineEdit* field, const QString& title) {
    const QString chosen = Environment::current().files->chooseFolder(this, title);
    if (chosen.isEmpty())
        return;
    field->setText(QDir::toNativeSeparators(chosen));
    backupSettingsChanged();
}

// "Utwórz kopię teraz": what was typed on the other pages is saved first,
// so that the backup holds it.
void OptionsWindow::backUpNow() {
    backupSettingsChanged();
    FormClose();
    if (backups_->makeNow(this))
        Environment::current().messages->show(this, QMessageBox::Information, kApplicationTitle,
                                              QStringLiteral("Kopię zapasową utworzono. ") +
                                                  Backups::lastText());
    showLastBackup();
}

// "Przywróć z kopii…"
void OptionsWindow::restoreFromBackup() {
    FormClose();
    const QString chosen =
        Environment::current().files->openBackup(this, BackupSettings::load().folder);
    if (chosen.isEmpty())
        return;
    backups_->restore(this, chosen);
    showLastBackup();
}

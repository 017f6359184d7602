#pragma once

#include "core/ksef/offlinecertificate.h"
#include "windows/kit/window.h"

#include <memory>
#include <optional>

namespace Ui {
class OptionsWindow;
}
class Backups;
struct DatabaseLocation;
class QLineEdit;
class DataModule;

// "Opcje": the firm's own data, the number counters, the logo of printed
// documents, the units and categories the product editor offers, and the
// backups: where they go, how many stay, made now or restored; where each
// database is: the file beside the program or a Firebird server.
class OptionsWindow : public VxDialog {
    Q_OBJECT
public:
    explicit OptionsWindow(QWidget* parent = nullptr);
    ~OptionsWindow() override;

    void link(DataModule* dataModule);
    Ui::OptionsWindow* ui() const { return ui_.get(); }
    // Opens on "Dane firmy", the firm's name first.
    void showFirmData();
    // What the "Kopia zapasowa" page makes and restores with.
    void setBackups(Backups* backups) { backups_ = backups; }

public slots:
    void addUnit();
    void deleteUnit();
    void addCategory();
    void deleteCategory();
    void saveFirmData();
    void chooseLogo();
    void saveUnitOnEnter();
    void FormClose();
    void chooseBackupFolder();
    void chooseSecondFolder();
    void backUpNow();
    void restoreFromBackup();
    void backupSettingsChanged();
    void databaseChosen();
    void whereChosen();
    void testConnection();
    void saveDatabaseSettings();
    void ksefEnvironmentChosen();
    void pageChosen();
    void saveToken();
    void removeToken();
    void addOutage();
    void endOutage();
    void removeOutage();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void FormShow() override;

private:
    void showPaymentDefaults();
    void requireTyped(QLineEdit* field, const QString& what);
    void paymentDefaultsChanged();
    void showLastBackup();
    void chooseBackupFolder(QLineEdit* field, const QString& title);
    QString chosenDatabase() const;
    DatabaseLocation typedLocation() const;
    void showLocation();
    QString passwordToUse() const;
    void showKsef();
    void showTokenState();
    void showCertificateState();
    void showAuthenticationCertificateState();
    std::optional<ksef::OfflineCertificate> chosenCertificate(ksef::CertificateType type,
                                                              const QString& title);
    void showOutages();
    int chosenOutage();
    void importCertificate();
    void removeCertificate();
    void importAuthenticationCertificate();
    void removeAuthenticationCertificate();

    std::unique_ptr<Ui::OptionsWindow> ui_;
    DataModule* data_ = nullptr;
    Backups* backups_ = nullptr;
    bool showingSettings_ = false;
};

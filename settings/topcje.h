#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TOpcje;
}
class Backups;
struct DatabaseLocation;
class QLineEdit;
class TForm3;

// "Opcje": the firm's own data, the number counters, the logo of printed
// documents, the units and categories the product editor offers, and the
// backups: where they go, how many stay, made now or restored; where each
// database is: the file beside the program or a Firebird server.
class TOpcje : public VxDialog {
    Q_OBJECT
public:
    explicit TOpcje(QWidget* parent = nullptr);
    ~TOpcje() override;

    void link(TForm3* dataModule);
    Ui::TOpcje* ui() const { return ui_.get(); }
    // Opens on "Dane firmy", the firm's name first.
    void showFirmData();
    // What the "Kopia zapasowa" page makes and restores with.
    void setBackups(Backups* backups) { backups_ = backups; }

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();
    void AdvGlowButton5Click();
    void AdvGlowButton6Click();
    void DBAdvGrid1KeyPress();
    void FormClose();
    void AdvGlowButton7Click();
    void AdvGlowButton8Click();
    void AdvGlowButton9Click();
    void AdvGlowButton10Click();
    void BackupSettingsChange();
    void ComboBox2Change();
    void RadioButton2Click();
    void AdvGlowButton11Click();
    void AdvGlowButton12Click();
    void ComboBox3Change();
    void PageControl1Change();
    void AdvGlowButton13Click();
    void AdvGlowButton14Click();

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
    void importCertificate();
    void removeCertificate();

    std::unique_ptr<Ui::TOpcje> ui_;
    TForm3* Form3 = nullptr;
    Backups* backups_ = nullptr;
    bool showingSettings_ = false;
};

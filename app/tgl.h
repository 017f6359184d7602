#pragma once

#include "documents/register.h"
#include "printing/reportcomponent.h"

#include <QMainWindow>
#include <QProgressDialog>

#include <memory>

class HelpWindow;

namespace Ui {
class Tgl;
}
class Backups;
namespace ksef {
class BackgroundSending;
struct SendReport;
} // namespace ksef
class TForm3;
class TForm4;
class TForm6;
class TForm11;
class TOpcje;
class Tlistprod;

// The main window: seven module buttons and the "Pomoc" menu. Showing it the
// first time opens both databases and every shared dataset.
class Tgl : public QMainWindow {
    Q_OBJECT
public:
    explicit Tgl(QWidget* parent = nullptr);
    ~Tgl() override;

    // The windows this one reaches; set once every window exists.
    void link(TForm3* dataModule, Tlistprod* productList, TForm4* clientList,
              TForm6* documentRegister, TForm11* formsFolder, TOpcje* options);

    Ui::Tgl* ui() const { return ui_.get(); }
    // The start-up (the databases opened) runs once the window is first
    // painted; this waits for it, for callers that show the window and
    // then act at once.
    void waitForStart();
    bool hasStarted() const { return startedUp_; }
    Backups& backups() { return *backups_; }

    // Prints documents; the template of each kind is loaded before its print.
    ReportComponent frxReport8{QStringLiteral("frxReport8")};

public slots:
    void FormCreate();
    void FormShow();
    void FormClose();
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();
    void AdvGlowButton5Click();
    void AdvGlowButton6Click();
    void AdvGlowButton7Click();
    void Pomoc1Click();
    void Wyj1Click();
    void showFirstStep();

signals:
    void programEnded();
    // The start-up ran: the databases are open, or it said why not.
    void startedUp();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openBesideProgram(const QString& file, const QString& missing);
    void fitButtons(int below);
    void openDatabases();
    void showUpgradeNotes();
    void showUpgrade(const QString& database, const QString& step, int done, int total);
    void showRegister(const QString& caption, const QString& add, const QString& edit,
                      const QString& remove, bool issueShown, documentregister::Kind kind);
    void sendOfflineInvoices();
    QString offlineCertificateNotice(bool offlineInvoices) const;
    void showOfflineSent(const ksef::SendReport& report);

    std::unique_ptr<Ui::Tgl> ui_;
    TForm3* Form3 = nullptr;
    Tlistprod* listprod = nullptr;
    TForm4* Form4 = nullptr;
    TForm6* Form6 = nullptr;
    TForm11* Form11 = nullptr;
    TOpcje* Opcje = nullptr;
    void startUp();

    bool shown_ = false;
    bool startRequested_ = false;
    bool startedUp_ = false;
    std::unique_ptr<QProgressDialog> upgrade_; // while a database is upgraded
    std::unique_ptr<HelpWindow> help_;
    std::unique_ptr<Backups> backups_;
    // Invoices issued offline, sent by themselves once the program starts.
    std::unique_ptr<ksef::BackgroundSending> offlineSending_;
    QString ksefNotice_;
    QString certificateNotice_; // what offline printouts lack, or will soon
};

#pragma once

#include "core/documents/documentlists.h"
#include "core/report/reportcomponent.h"

#include <QMainWindow>
#include <QProgressDialog>

#include <memory>

class HelpWindow;

namespace Ui {
class MainWindow;
}
class Backups;
namespace ksef {
class BackgroundSending;
struct FetchReport;
struct SendReport;
} // namespace ksef
class DataModule;
class ClientList;
class DocumentRegister;
class FormsFolder;
class OrderRegister;
class PurchaseRegister;
class OptionsWindow;
class ProductList;

// The main window: eight module buttons and the "Pomoc" menu. Showing it the
// first time opens both databases and every shared dataset.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The windows this one reaches; set once every window exists.
    void link(DataModule* dataModule, ProductList* productList, ClientList* clientList,
              DocumentRegister* documentRegister, OrderRegister* orderRegister,
              PurchaseRegister* purchaseRegister, FormsFolder* formsFolder, OptionsWindow* options);

    Ui::MainWindow* ui() const { return ui_.get(); }
    // The start-up (the databases opened) runs once the window is first
    // painted; this waits for it, for callers that show the window and
    // then act at once.
    void waitForStart();
    bool hasStarted() const { return startedUp_; }
    Backups& backups() { return *backups_; }

    // Prints documents; the template of each kind is loaded before its print.
    ReportComponent documentReport{QStringLiteral("frxReport8")};

public slots:
    void FormCreate();
    void FormShow();
    void FormClose();
    void showCatalogue();
    void showClients();
    void showInvoices();
    void showForms();
    void showOptions();
    void showSummaries();
    void showOrders();
    void showPurchases();
    void startScheduler();
    void showGuide();
    void quit();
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
                      const QString& remove, bool issueShown, documentlists::Kind kind);
    void sendOfflineInvoices();
    QString offlineCertificateNotice(bool offlineInvoices) const;
    void showOfflineSent(const ksef::SendReport& report);
    void fetchPurchases();
    void endBackgroundWork();
    void showPurchasesFetched(const ksef::FetchReport& report);

    std::unique_ptr<Ui::MainWindow> ui_;
    DataModule* data_ = nullptr;
    ProductList* productList_ = nullptr;
    ClientList* clientList_ = nullptr;
    DocumentRegister* register_ = nullptr;
    OrderRegister* orders_ = nullptr;
    PurchaseRegister* purchases_ = nullptr;
    FormsFolder* formsFolder_ = nullptr;
    OptionsWindow* options_ = nullptr;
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
    QString purchasesNotice_;   // what the fetch at start brought
};

#pragma once

#include "core/purchases/purchaselists.h"
#include "windows/kit/window.h"

#include <QTimer>

#include <memory>

namespace Ui {
class PurchaseRegister;
}
namespace ksef {
class BackgroundFetching;
struct FetchReport;
} // namespace ksef
class DataModule;
class ReportComponent;
class CostLinesDialog;
class PaymentDialog;
class PurchaseFigures;

// "Faktury zakupowe": the invoices the firm received through KSeF, as their
// sellers issued them, with what each owes and when; fetched from KSeF here
// (and at start), paid in parts, searched by seller, number, NIP or KSeF
// number within a period, with what the list adds up to.
class PurchaseRegister : public VxDialog {
    Q_OBJECT
public:
    explicit PurchaseRegister(QWidget* parent = nullptr);
    ~PurchaseRegister() override;

    void link(DataModule* dataModule);
    Ui::PurchaseRegister* ui() const { return ui_.get(); }
    PaymentDialog& paymentDialog() { return *payment_; }
    CostLinesDialog& costLinesDialog() { return *costLines_; }
    ReportComponent& report() { return *report_; }
    // The fetch under way, if any.
    ksef::BackgroundFetching* fetching() const { return fetching_.get(); }

    // Lists the purchases within the period chosen, the search cleared.
    void listPurchases();
    // The fetch the program starts by itself once it is open: only when the
    // firm can sign in (a token or a certificate kept), saying nothing else.
    void fetchWhenFirmCanSignIn();
    // Ends a fetch under way and waits for its thread.
    void stopFetch();

signals:
    // A fetch ended, however it was started.
    void fetchEnded(const ksef::FetchReport& report);

public slots:
    void fetchFromKsef();
    void payCurrent();
    void openCurrent();
    void printCurrent();
    void linesToCatalogue();
    void searchChanged();

protected:
    void hideEvent(QHideEvent* event) override;
    QWidget* firstField() const override;

private:
    purchaselists::Within within() const;
    void refresh();
    void showCurrent();
    void sumNextRanges();
    void fetched(const ksef::FetchReport& report);
    int currentPurchase(const QString& missing) const;
    void startFetch(std::unique_ptr<ksef::BackgroundFetching> fetching);

    std::unique_ptr<Ui::PurchaseRegister> ui_;
    std::unique_ptr<PaymentDialog> payment_;
    std::unique_ptr<CostLinesDialog> costLines_;
    DataModule* data_ = nullptr;
    std::unique_ptr<PurchaseFigures> figures_;
    search::Condition listed_;
    QTimer summingTimer_;
    std::unique_ptr<purchaselists::Summing> summing_;
    std::unique_ptr<ksef::BackgroundFetching> fetching_;
    std::unique_ptr<ReportComponent> report_;
};

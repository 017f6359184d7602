#pragma once

#include "core/purchases/payments.h"
#include "windows/kit/window.h"

#include <QSqlDatabase>

#include <functional>

class MoneyEdit;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;

// "Zapłata…": what was paid of a purchase invoice, part by part, and a
// payment to add (its day and amount, by default what remains, today); a
// payment entered by mistake can be taken back.
class PaymentDialog : public VxDialog {
    Q_OBJECT
public:
    explicit PaymentDialog(QWidget* parent = nullptr);

    // Shows the purchase `purchase` of `db` as it stands now.
    void prepare(const QSqlDatabase& db, int purchase, const QDate& today);

    MoneyEdit* amountField() const { return amount_; }
    QDateEdit* dateField() const { return date_; }
    QListWidget* paymentList() const { return payments_; }
    QPushButton* removeButton() const { return remove_; }

public slots:
    void accept() override;
    void removePayment();

protected:
    QWidget* firstField() const override;

private:
    void showStanding();
    void readAgain();
    void whileCurrent(const std::function<void()>& change);

    QSqlDatabase db_;
    QDate today_;
    purchasepayments::Standing standing_;
    QLabel* note_ = nullptr;
    QListWidget* payments_ = nullptr;
    QPushButton* remove_ = nullptr;
    MoneyEdit* amount_ = nullptr;
    QDateEdit* date_ = nullptr;
};

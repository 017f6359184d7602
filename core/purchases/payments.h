#pragma once

#include "core/money/money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <vector>

// What the firm paid of a purchase invoice, in as many parts as it paid
// it: each payment with its day, those the seller stated in the file among
// them. The purchase's ZAPLACONO is always their sum, written with them.
namespace purchasepayments {

struct Payment {
    int id = 0;
    QDate on;
    Grosze amount = 0;
    bool fromFile = false; // stated by the seller in the invoice
};

// A purchase as the payment dialog and the register's note show it.
struct Standing {
    int purchase = 0;
    QString number;
    QString seller;
    QString currency;
    bool claim = false; // read, and no correction: it can be paid
    Grosze gross = 0;
    Grosze corrections = 0;
    Grosze paid = 0;
    QDate dueDate;
    std::vector<Payment> payments;
    Grosze toPay() const { return gross + corrections - paid; }
    // What its amounts are in: "zł", or the currency's code.
    QString currencyShown() const;
};

// One payment in words: "12.03.2026 — 1 230,00 zł (według faktury)".
QString paymentLine(const Payment& payment, const QString& currency);

// Throws UserError for a purchase no longer stored.
Standing standingOf(const QSqlDatabase& db, int purchase);

// The payments in words, one a line ("12.03.2026 — 1 230,00 zł"), and what
// remains.
QString paymentsText(const Standing& standing);

// Records a payment of `amount` on `on`. `paidAsRead` is what the user saw
// paid: a payment recorded meanwhile on another desk refuses this one, as do
// an amount not above zero or beyond what remains, a day after `today`, a
// correction and a file not read (UserError, nothing written).
void pay(const QSqlDatabase& db, int purchase, const QDate& on, Grosze amount, Grosze paidAsRead,
         const QDate& today);

// Takes back a payment entered by mistake; one the seller stated in the
// file stays. Refused (UserError) when the payments changed meanwhile.
void removePayment(const QSqlDatabase& db, int purchase, int payment, Grosze paidAsRead);

} // namespace purchasepayments

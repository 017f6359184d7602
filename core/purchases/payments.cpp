/*
 * Reads how a purchase invoice stands, puts its payments into words, and records or removes a
 * payment. pay and removePayment take the same path: lock the purchase row, compare its paid sum
 * with the one the user saw, change zakupy_zaplaty, recompute zaplacono from the rows and commit.
 * standingOf reads without a lock, so its result may be outdated by the time of a write; the
 * comparison with paidAsRead is there to notice that.
 */
#include "core/purchases/payments.h"

#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/errors.h"
#include "core/purchases/purchaselists.h"

#include <QLocale>

namespace purchasepayments {

namespace {

// standingFrom reads these columns by position, so the two must change together. The where clause
// stays last, because lockedStanding appends the lock clause to it.
const QString kStandingColumns =
    QStringLiteral("select id, nr, spr_nazwa, waluta, rodzaj, blad, brutto, korekty, zaplacono, "
                   "termin from zakupy where id = ?");

Standing standingFrom(Query& row) {
    Standing standing;
    standing.purchase = row.value(0).toInt();
    standing.number = row.value(1).toString();
    standing.seller = row.value(2).toString();
    standing.currency = row.value(3).toString();
    standing.claim =
        purchaselists::isClaim(row.value(4).toString(), row.value(5).isNull(), row.value(6));
    standing.gross = scaledOrZero(row.value(6), 2);
    standing.corrections = scaledOrZero(row.value(7), 2);
    standing.paid = scaledOrZero(row.value(8), 2);
    standing.dueDate = row.value(9).toDate();
    return standing;
}

[[noreturn]] void changedElsewhere(const QString& number) {
    throw WriteConflict(QStringLiteral("Zapłaty faktury %1 zmieniono w międzyczasie na innym "
                                       "stanowisku. Sprawdź je i wpisz zapłatę ponownie.")
                            .arg(number));
}

// The purchase's row locked for this transaction, as it stands now.
Standing lockedStanding(WriteTransaction& transaction, int purchase) {
    // The lock lasts until the transaction ends, so no other desk can change the row between the
    // checks made on it and the commit.
    Query row =
        transaction.select(kStandingColumns + QStringLiteral(" for update with lock"), {purchase});
    if (!row.next())
        throw UserError(QStringLiteral("Tej faktury zakupowej już nie ma w bazie."));
    return standingFrom(row);
}

// Summed afresh from the rows, so it has to run after the insert or delete and in the same
// transaction. Without rows sum() is null, and coalesce turns that into 0 when the last payment
// goes.
void writePaidSum(WriteTransaction& transaction, int purchase) {
    transaction.run(QStringLiteral("update zakupy set zaplacono = (select coalesce(sum(kwota), 0) "
                                   "from zakupy_zaplaty where zakup = ?) where id = ?"),
                    {purchase, purchase});
}

} // namespace

Standing standingOf(const QSqlDatabase& db, int purchase) {
    Query row = runStatement(db, kStandingColumns, {purchase});
    if (!row.next())
        throw UserError(QStringLiteral("Tej faktury zakupowej już nie ma w bazie."));
    Standing standing = standingFrom(row);
    row.finish();
    // The id settles the order of payments made on the same day.
    Query payments =
        runStatement(db,
                     QStringLiteral("select id, data, kwota, z_pliku from "
                                    "zakupy_zaplaty where zakup = ? order by data, id"),
                     {purchase});
    while (payments.next())
        standing.payments.push_back({payments.value(0).toInt(), payments.value(1).toDate(),
                                     scaledOrZero(payments.value(2), 2),
                                     payments.value(3).toInt() == 1});
    return standing;
}

QString Standing::currencyShown() const {
    // A purchase without a currency counts as one in PLN.
    return currency.isEmpty() || currency == QLatin1String("PLN") ? QStringLiteral("zł") : currency;
}

QString paymentLine(const Payment& payment, const QString& currency) {
    return QStringLiteral("%1 — %2 %3%4")
        .arg(QLocale().toString(payment.on, QStringLiteral("dd.MM.yyyy")),
             formatGrosze(payment.amount), currency,
             payment.fromFile ? QStringLiteral(" (według faktury)") : QString());
}

QString paymentsText(const Standing& standing) {
    if (!standing.claim)
        return QString();
    const QString currency = standing.currencyShown();
    QStringList lines;
    for (const Payment& payment : standing.payments)
        lines << paymentLine(payment, currency);
    if (lines.isEmpty())
        lines << QStringLiteral("Nic jeszcze nie zapłacono.");
    // With gross 1000,00, corrections -200,00 and paid 500,00 this is 300,00 still to pay; with
    // 850,00 paid it is -50,00, shown below without the minus as an overpayment.
    const Grosze toPay = standing.toPay();
    if (toPay > 0)
        lines << QStringLiteral("Pozostało do zapłaty: %1 %2").arg(formatGrosze(toPay), currency);
    else if (toPay < 0)
        lines << QStringLiteral("Nadpłata: %1 %2").arg(formatGrosze(-toPay), currency);
    else
        lines << QStringLiteral("Zapłacona w całości.");
    return lines.join(QLatin1Char('\n'));
}

void pay(const QSqlDatabase& db, int purchase, const QDate& on, Grosze amount, Grosze paidAsRead,
         const QDate& today) {
    // The amount and date checks need nothing from the database, so they refuse before a
    // transaction or a lock is taken. Today itself is allowed.
    if (amount <= 0)
        throw ValueError(QStringLiteral("Kwota zapłaty musi być większa od zera."));
    if (!on.isValid() || on > today)
        throw ValueError(QStringLiteral("Data zapłaty nie może być późniejsza niż dzisiaj."));
    WriteTransaction transaction(db);
    const Standing standing = lockedStanding(transaction, purchase);
    if (!standing.claim)
        throw UserError(QStringLiteral("Faktury %1 nie płaci się: to korekta albo plik, którego "
                                       "nie udało się odczytać.")
                            .arg(standing.number));
    // The stored sum is read under the lock, so a difference means that payments were added or
    // removed after the user looked.
    if (standing.paid != paidAsRead)
        changedElsewhere(standing.number);
    // Paying exactly what remains is allowed. An overpaid purchase has a negative toPay(), which
    // the message shows as 0,00.
    if (amount > standing.toPay())
        throw ValueError(
            QStringLiteral("Kwota zapłaty %1 jest większa niż pozostało do zapłaty "
                           "(%2).")
                .arg(formatGrosze(amount), formatGrosze(std::max<Grosze>(standing.toPay(), 0))));
    transaction.run(QStringLiteral("insert into zakupy_zaplaty (id, zakup, data, kwota) values "
                                   "(gen_id(klucz_zakupy_zaplaty, 1), ?, ?, ?)"),
                    {purchase, on, decimalText(amount)});
    writePaidSum(transaction, purchase);
    transaction.commit();
}

void removePayment(const QSqlDatabase& db, int purchase, int payment, Grosze paidAsRead) {
    WriteTransaction transaction(db);
    const Standing standing = lockedStanding(transaction, purchase);
    if (standing.paid != paidAsRead)
        changedElsewhere(standing.number);
    // Both ids must match, so a payment of another purchase is not found. A missing row is a
    // conflict even when the sum is unchanged: the payment may have been deleted and another of
    // the same amount entered.
    Query row = transaction.select(
        QStringLiteral("select z_pliku from zakupy_zaplaty where id = ? and zakup = ?"),
        {payment, purchase});
    if (!row.next())
        changedElsewhere(standing.number);
    if (row.value(0).toInt() == 1)
        throw UserError(QStringLiteral("Tę zapłatę podał sprzedawca w fakturze %1; zostaje.")
                            .arg(standing.number));
    row.finish();
    transaction.run(QStringLiteral("delete from zakupy_zaplaty where id = ?"), {payment});
    writePaidSum(transaction, purchase);
    transaction.commit();
}

} // namespace purchasepayments

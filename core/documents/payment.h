#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// How a document is paid: its form ("przelewem", "gotówką" ...), as the
// editor lists it, the register shows it and the printout prints it, and
// the term a new invoice gets.
namespace payment {

// The forms the editor and "Opcje" offer, in their order.
QStringList forms();

// What a new invoice takes unless the user chooses otherwise: the form
// and the days to pay that the firm chose in "Opcje" (DANE.ZAPLATA,
// DANE.TERMINDNI); "przelewem" and 14 days when it chose nothing.
struct Defaults {
    QString form;
    int days = 14;
    // The due date of a document issued on `issued`.
    QDate dueFrom(const QDate& issued) const { return issued.addDays(days); }
};
// From the stored choice: a form and a number of days, either null when
// not chosen.
Defaults defaultsOf(const QVariant& form, const QVariant& days);
// As the firm's data in the database stand now.
Defaults defaultsOf(const QSqlDatabase& db);

// The longest term "Opcje" takes, in days.
inline constexpr int kLongestTerm = 365;

// Paid in cash: such an invoice is paid in full when issued, unless the
// user typed less.
bool isCash(const QString& form);

} // namespace payment

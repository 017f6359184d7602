#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

// How documents are numbered. One counter per kind sits in the single row
// of table NR; a counter holds the number the next document of its kind
// gets, and only printing advances it.
namespace numbering {

// The counter column of NR for a document type ("Faktura VAT" -> "NRFAK"),
// "Zestawienie" included; empty for a type without a counter.
QString counterOf(const QString& type);

// The number the register gives a document it starts: counter "/" year
// (scheme 0) or counter "/" month "/" year (scheme 1); empty for any other
// scheme. Throws DbError when the counter is empty and the scheme needs it.
QString registerNumber(const QVariant& counter, const QVariant& scheme, const QDate& today);

// The value of a counter column of NR. Throws DbError, naming the counter
// as the options window does, when it is empty.
qint64 counterValue(const QString& column, const QVariant& counter);

// The number an issued document of `type` gets from its counter's value:
// "7/2026"; "7/3/2026" for a "Faktura VAT" (or an advance or final
// invoice, numbered with them) under the month scheme; the margin series
// "7/M/2026" and the correction series "7/K/2026", so that neither ever
// shares a number with a VAT invoice (KSeF holds them all as one kind); an
// order "7/Z/2026".
QString seriesNumber(const QString& type, qint64 counter, const QVariant& scheme,
                     const QDate& today);

// The number the next document of `type` gets from its counter as the
// counter stands now (another desk's print included); empty for a type
// without a counter, a summary (numbered at every print) or an empty counter.
QString offeredNumber(const QSqlDatabase& db, const QString& type, const QDate& today);
// The same, but an empty counter is a DbError naming it as the options
// window does: the user chose the type, and must learn why no number comes.
QString requireOfferedNumber(const QSqlDatabase& db, const QString& type, const QDate& today);

// The number the register gives a new invoice, from the "Faktura VAT"
// counter as it stands now (see registerNumber).
QString registerNumber(const QSqlDatabase& db, const QDate& today);

// Whether a document showing `number` takes its number from the counter
// when it is issued: it shows none, or the one it was offered. A number
// typed over the offered one is the document's own.
bool numberFromCounter(const QString& number, const QString& offered);

// Documents whose numbers must differ from each other: the invoices that
// KSeF takes as one kind ("Faktura VAT", "Faktura VAT Marża", "Faktura
// korygująca", "Faktura zaliczkowa", "Faktura rozliczeniowa"); any other
// type is a kind of its own.
QStringList typesNumberedTogether(const QString& type);

} // namespace numbering

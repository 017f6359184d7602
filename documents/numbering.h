#pragma once

#include <QDate>
#include <QString>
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

// The number a type gives when chosen in the editor: counter "/" year.
// Throws DbError, naming the counter, when it is empty.
QString typeNumber(const QString& counterColumn, const QVariant& counter, const QDate& today);

} // namespace numbering

#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// What a document starts with before the user changes anything: the header
// a new document or an invoice made of a cost summary gets. A new document
// is not stored until it has something worth storing (its first line, or
// its print), so that one abandoned, or cut off by a crash, leaves nothing.
namespace drafts {

struct Header {
    QString type;   // empty: chosen in the editor
    QString number; // empty: given at the first print
    QString town;   // where it is issued: the firm's own town
    QDate issued;
    // A new document's: the firm's default form and the due date after its
    // default term; none: the document keeps its own.
    std::optional<QString> payment;
    std::optional<QDate> due;
};

// A new document issued `today`: a summary (numbered at each print), or an
// invoice numbered as the register offers from the "Faktura VAT" counter.
Header newDocument(const QSqlDatabase& db, bool summary, const QDate& today);

// A new order ("Zlecenie") dated `today`, numbered as its counter offers.
Header newOrder(const QSqlDatabase& db, const QDate& today);

// What a cost summary becomes as a VAT invoice issued `today`: the type,
// the number the register offers and the firm's town; its lines, buyer and
// payment stay as the summary has them.
Header invoiceOfSummary(const QSqlDatabase& db, const QDate& today);

} // namespace drafts

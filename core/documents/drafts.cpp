/*
 * Fills the header a document starts with from the firm's record, its payment defaults and the
 * numbering counters. Each function returns a Header by value for its caller to apply; a field
 * left empty or unset tells the caller that the matter is still open or that the document keeps
 * its own.
 */
#include "core/documents/drafts.h"

#include "core/data/query.h"
#include "core/documents/numbering.h"
#include "core/documents/payment.h"

namespace drafts {

namespace {

QString firmTown(const QSqlDatabase& db) {
    // Reads one row of DANE; with no row the town stays empty.
    Query firm = runStatement(db, QStringLiteral("select first 1 miasto from dane"));
    return firm.next() ? firm.value(0).toString() : QString();
}

} // namespace

Header newDocument(const QSqlDatabase& db, bool summary, const QDate& today) {
    const payment::Defaults paid = payment::defaultsOf(db);
    Header header;
    // The two kinds leave opposite gaps: a summary has its type but no number, an invoice its
    // number but no type.
    header.type = summary ? QStringLiteral("Zestawienie") : QString();
    header.number = summary ? QString() : numbering::registerNumber(db, today);
    header.town = firmTown(db);
    header.issued = today;
    header.payment = paid.form;
    header.due = paid.dueFrom(today);
    return header;
}

Header newOrder(const QSqlDatabase& db, const QDate& today) {
    Header header;
    header.type = QStringLiteral("Zlecenie");
    header.number = numbering::offeredNumber(db, header.type, today);
    header.town = firmTown(db);
    header.issued = today;
    return header;
}

Header invoiceOfSummary(const QSqlDatabase& db, const QDate& today) {
    Header header;
    header.type = QStringLiteral("Faktura VAT");
    header.number = numbering::registerNumber(db, today);
    header.town = firmTown(db);
    header.issued = today;
    return header;
}

} // namespace drafts

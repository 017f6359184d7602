#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

// The seller and the buyer a document names. From its issue on, a document
// keeps both as they were that day (DOK's SPR_* and NAB_* columns): its
// duplicate repeats the original (VAT act, art. 106l) and its e-invoice file
// stays the one KSeF holds, whatever later happens to the firm's data or the
// client's record. A draft names them as they are now.
namespace parties {

// A party's data under the names of the firm's table (DANE) or the clients'
// table (KONTRACHENT), as templates and the e-invoice read them.
struct Party {
    QStringList fields;
    QVariantList values;
    QVariant value(const QString& field) const;
    QString text(const QString& field) const { return value(field).toString().trimmed(); }
};

// The columns a document keeps, as "DOK column = column of the party's table".
struct KeptColumn {
    const char* kept;
    const char* source;
};
const std::vector<KeptColumn>& sellerColumns();
const std::vector<KeptColumn>& buyerColumns();

// The statements that keep both parties in the document `?` as they are
// now: run in the transaction that issues it.
QStringList keepAsIssuedStatements();

Party sellerOf(const QSqlDatabase& db, int documentKey);
// Without fields when there is none: no firm's data yet, a document
// without a buyer, a draft whose client was deleted.
Party buyerOf(const QSqlDatabase& db, int documentKey);

} // namespace parties

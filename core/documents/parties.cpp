/*
 * Reads the seller and buyer of a document from one of two places, and builds the SQL that copies
 * one place into the other. The column lists pair each DOK column with its source column, and the
 * same lists drive both the copying and the reading, so the two stay in step. sellerOf and buyerOf
 * first ask documentOf whether the document is issued, then select either the kept columns or the
 * live record. partyOf labels both results with the source names, so a caller reads "NIP" without
 * knowing where it came from.
 */
#include "core/documents/parties.h"

#include "core/data/statement.h"

#include "core/data/query.h"

namespace parties {

namespace {

// The pointer to member picks which half of each pair to list: with &KeptColumn::source and the
// prefix "k." the first buyer column gives "k.KLIENT". The order of the list is kept, and partyOf
// relies on it.
QStringList keptList(const std::vector<KeptColumn>& columns, const char* KeptColumn::*side,
                     const QString& prefix = {}) {
    QStringList names;
    for (const KeptColumn& column : columns)
        names << prefix + QLatin1String(column.*side);
    return names;
}

// The party of the row the query found; none when it found none.
Party partyOf(Query& row, const std::vector<KeptColumn>& columns) {
    // Moves to the first row itself, so the caller must pass a query that has not been advanced
    // yet.
    if (!row.next())
        return {};
    Party party;
    // Values are matched to names by position alone: the select must list its columns in the order
    // of `columns`, whether it took the kept or the source names.
    party.fields = keptList(columns, &KeptColumn::source);
    for (int i = 0; i < party.fields.size(); ++i)
        party.values << row.value(i);
    return party;
}

struct DocumentParties {
    bool issued = false;
    QVariant client;
};

// A key with no row gives a document that is not issued and has a null client, so sellerOf falls
// back to the firm's present data and buyerOf returns an empty party.
DocumentParties documentOf(const QSqlDatabase& db, int documentKey) {
    Query row = runStatement(db,
                             QStringLiteral("select wystawiony, idklienta from dok where "
                                            "iden = ?"),
                             {documentKey});
    if (!row.next())
        return {};
    return {row.value(0).toInt() == 1, row.value(1)};
}

} // namespace

// The names in the column lists are upper case, hence toUpper: "nip" finds "NIP". An unknown
// field, or a party without fields, gives a null QVariant, which text() turns into an empty
// string.
QVariant Party::value(const QString& field) const {
    const qsizetype at = fields.indexOf(field.toUpper());
    return at < 0 ? QVariant() : values.value(at);
}

const std::vector<KeptColumn>& sellerColumns() {
    static const std::vector<KeptColumn> columns{{"SPR_NAZWA", "KLIENT"},
                                                 {"SPR_NIP", "NIP"},
                                                 {"SPR_REGON", "REGON"},
                                                 {"SPR_ULICA", "ULICA"},
                                                 {"SPR_KOD", "KOD"},
                                                 {"SPR_MIASTO", "MIASTO"},
                                                 {"SPR_TELEFON", "TELEFON"},
                                                 {"SPR_EMAIL", "EMAIL"},
                                                 {"SPR_BANK", "BANK"},
                                                 {"SPR_NRRACH", "NRRACH"},
                                                 {"SPR_PODSTAWAZW", "PODSTAWAZW"},
                                                 {"SPR_ZWOLNIONY", "ZWOLNIONY"}};
    return columns;
}

const std::vector<KeptColumn>& buyerColumns() {
    static const std::vector<KeptColumn> columns{
        {"NAB_NAZWA", "KLIENT"}, {"NAB_NIP", "NIP"},         {"NAB_REGON", "REGON"},
        {"NAB_ULICA", "ULICA"},  {"NAB_KOD", "KOD"},         {"NAB_MIASTO", "MIASTO"},
        {"NAB_KRAJ", "KRAJ"},    {"NAB_TELEFON", "TELEFON"}, {"NAB_EMAIL", "EMAIL"}};
    return columns;
}

// Each statement has one `?`, the document's key. The assignments come out as "SPR_NAZWA =
// f.KLIENT, SPR_NIP = f.NIP" and so on. A merge with only a "when matched" branch changes nothing
// when the firm's table is empty or the document has no client on record.
QStringList keepAsIssuedStatements() {
    const auto assignments = [](const std::vector<KeptColumn>& columns, const char* from) {
        QStringList set;
        for (const KeptColumn& column : columns)
            set << QStringLiteral("%1 = %2.%3")
                       .arg(QLatin1String(column.kept), QLatin1String(from),
                            QLatin1String(column.source));
        return set.join(QStringLiteral(", "));
    };
    return {QStringLiteral("merge into dok d using (select first 1 * from dane) f on d.iden = ? "
                           "when matched then update set %1")
                .arg(assignments(sellerColumns(), "f")),
            QStringLiteral("merge into dok d using kontrachent k on k.idk = d.idklienta and "
                           "d.iden = ? when matched then update set %1")
                .arg(assignments(buyerColumns(), "k"))};
}

Party sellerOf(const QSqlDatabase& db, int documentKey) {
    const auto& columns = sellerColumns();
    if (documentOf(db, documentKey).issued) {
        Query row = runStatement(db,
                                 QStringLiteral("select %1 from dok where iden = ?")
                                     .arg(keptList(columns, &KeptColumn::kept).join(", ")),
                                 {documentKey});
        return partyOf(row, columns);
    }
    Query row = runStatement(db, QStringLiteral("select first 1 %1 from dane")
                                     .arg(keptList(columns, &KeptColumn::source).join(", ")));
    return partyOf(row, columns);
}

Party buyerOf(const QSqlDatabase& db, int documentKey) {
    const auto& columns = buyerColumns();
    const DocumentParties document = documentOf(db, documentKey);
    // Tested before the issued flag, so a document without a client has no buyer even when issued,
    // rather than a party full of empty columns.
    if (document.client.isNull())
        return {};
    if (document.issued) {
        Query row = runStatement(db,
                                 QStringLiteral("select %1 from dok where iden = ?")
                                     .arg(keptList(columns, &KeptColumn::kept).join(", ")),
                                 {documentKey});
        return partyOf(row, columns);
    }
    // If the client's record is gone, the query finds no row and partyOf returns a party without
    // fields.
    Query row = runStatement(db,
                             QStringLiteral("select %1 from kontrachent k where k.idk = ?")
                                 .arg(keptList(columns, &KeptColumn::source, "k.").join(", ")),
                             {document.client});
    return partyOf(row, columns);
}

} // namespace parties

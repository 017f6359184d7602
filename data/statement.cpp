/*
 * Prepares, binds and runs single SQL statements, handing the database's text to throwEngineError
 * on failure, and builds the SQL pieces for parameter lists and record keys.
 */
#include "statement.h"

#include "dberror.h"
#include "firebirdwrite.h"

#include <QSqlError>

QSqlQuery prepareStatement(const QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throwEngineError(query.lastError().databaseText().trimmed());
    return query;
}

void executeStatement(QSqlQuery& query) {
    if (!query.exec())
        throwEngineError(query.lastError().databaseText().trimmed());
}

QSqlQuery runStatement(const QSqlDatabase& db, const QString& statement,
                       const QVariantList& params) {
    QSqlQuery query = prepareStatement(db, statement);
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, params[i]);
    executeStatement(query);
    return query;
}

QString placeholders(qsizetype count) {
    QStringList marks;
    // A count of 0 gives an empty text, which would leave an invalid "in ()" in a statement.
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString recordKeyAsText(const QString& table) {
    // A table's record key has 8 bytes and uuid_to_char takes 16, so eight zero bytes fill it up;
    // recordKeyCondition cuts them off again with left(..., 8).
    return QStringLiteral("uuid_to_char(%1rdb$db_key || x'0000000000000000')")
        .arg(table.isEmpty() ? QString() : table + QLatin1Char('.'));
}

QString recordKeyCondition() {
    return QStringLiteral(
        "rdb$db_key = cast(left(char_to_uuid(?), 8) as char(8) character set octets)");
}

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
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

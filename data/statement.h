#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// A statement run outside any dataset: prepared, its "?" parameters bound in
// order, executed, forward only. Throws DbError with the engine's own text.
QSqlQuery runStatement(const QSqlDatabase& db, const QString& statement,
                       const QVariantList& params = {});

// "?, ?, ?": the placeholders of a list of `count` parameters.
QString placeholders(qsizetype count);

// The same in two halves, for a statement run many times over.
QSqlQuery prepareStatement(const QSqlDatabase& db, const QString& statement);
void executeStatement(QSqlQuery& query);

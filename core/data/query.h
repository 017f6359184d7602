#pragma once

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <memory>

class WriteTransaction;

// A statement run on the engine's native interface and its rows read one by
// one. A NUMERIC comes out exactly, as a Decimal (Qt's driver turns it into
// a binary fraction first); the other values as Qt's driver gives them: texts
// as QString (CHAR padded), a blob as its bytes, times as local QDateTime.
//
// A select is read in a read-only transaction of its own that sees what was
// committed (and holds back no cleaning of old rows), ended once every row
// is read or the query is finished. Anything else (an upgrade's DDL, say) is
// run in a transaction of its own and committed at once.
//
// Prepared once, it can be run any number of times. Errors are thrown as
// the engine's own (DbError, ConnectionLost).
class Query {
public:
    using Named = QVector<QPair<QString, QVariant>>;

    Query(const QSqlDatabase& db, const QString& statement);
    // Run inside `transaction` (which must outlive the query), never ending it.
    Query(WriteTransaction& transaction, const QString& statement);
    ~Query();
    Query(Query&&) noexcept;
    Query& operator=(Query&&) noexcept;

    // Runs the statement with its "?" parameters bound in order.
    void run(const QVariantList& params = {});
    // Runs a statement whose parameters are named (":name", outside quotes);
    // a name without a value is null.
    void run(const Named& params);
    // The next row; false once every row is read (the transaction then ends).
    bool next();
    QVariant value(int column) const;
    QVariant value(const QString& column) const; // ignores case
    // The columns: names, types (NUMERIC as Decimal, its places as the
    // precision), the width of a text in bytes.
    const QSqlRecord& record() const;
    // Ends the run: the rows not read are dropped, the transaction ends.
    void finish();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// A statement run outside any dataset, its "?" parameters bound in order.
Query runStatement(const QSqlDatabase& db, const QString& statement,
                   const QVariantList& params = {});

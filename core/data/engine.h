#pragma once

#include "core/data/query.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// One write run in a transaction of its own on the engine's native
// interface, then committed. Qt's driver forgets a transaction whose commit
// failed (a full disk, say) and leaves it holding its locks in the engine;
// here a failed commit is rolled back and reported, so that the same write
// can simply be tried again once the cause is gone.
//
// Parameters are "?" placeholders; every value travels as text and the engine
// converts it to the column's type (exactly, for NUMERIC columns). Returns
// the first value of a RETURNING clause, or null when there is none.
QVariant runCommittedWrite(const QSqlDatabase& db, const QString& statement,
                           const QVariantList& params);

// How long a write waits for another desk's transaction holding the same
// rows (a counter while a print is stored, say) before it gives up. The
// engine reports the end of that wait as a conflict (WriteConflict).
inline constexpr int kLockWaitSeconds = 10;

// Several writes that stand or fall together: committed by commit(), rolled
// back when it is destroyed uncommitted (an error on the way, say).
class WriteTransaction {
public:
    // Briefly: a row another transaction holds is waited for up to
    // kLockWaitSeconds. Never: it is a WriteConflict at once (a claim that
    // another worker holds is left to it).
    enum class LockWait { Briefly, Never };
    explicit WriteTransaction(const QSqlDatabase& db, LockWait wait = LockWait::Briefly);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // As runCommittedWrite, inside this transaction.
    QVariant run(const QString& statement, const QVariantList& params = {});
    // The rows of a select read inside this transaction: what it wrote so
    // far, and rows it locks ("for update with lock") for its own writes.
    Query select(const QString& statement, const QVariantList& params = {});
    void commit();

private:
    friend class Query;
    struct Native;
    std::unique_ptr<Native> native_;
};

// Reads every row of a select in one consistent view of the database, on
// the engine's native interface, handing each row's values to `row` as bytes
// (texts in UTF-8, an octets column such as the record key as it is,
// numbers as the engine writes them; no value: null), valid until it
// returns; `row` returns false to stop. Much faster than the driver for the
// hundreds of thousands of rows a search index reads.
void readRows(const QSqlDatabase& db, const QString& statement,
              const std::function<bool(const std::vector<std::optional<std::string_view>>&)>& row);

// While it lives, asks `stop` every 50 ms from a thread of its own and,
// once it says so, cancels whatever statement runs on `db` (and every later
// one) through the engine's own cancel, so that even a single long
// statement ends within a moment. stopped() tells whether it did.
class StatementCanceller {
public:
    StatementCanceller(const QSqlDatabase& db, std::function<bool()> stop);
    ~StatementCanceller();
    StatementCanceller(const StatementCanceller&) = delete;
    StatementCanceller& operator=(const StatementCanceller&) = delete;
    bool stopped() const;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

// Creates an empty database file (UTF-8, 16 KB pages) on the native
// interface; the schema is then run on it through a connection.
void createDatabaseFile(const QString& path);

// Says plainly what some of the engine's errors mean for the user.
QString explainEngineError(const QString& engineText);
// Throws the engine's error `engineText` as the user should read it: a
// broken connection to a server as ConnectionLost, the rest as DbError.
[[noreturn]] void throwEngineError(const QString& engineText);

#pragma once

#include "connection.h"
#include "dataset.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

// A searched table held in memory, so that a list's search answers each
// keystroke without walking the table in the engine.
//
// For every row it keeps the engine's record key and the upper-cased text of
// each searched column, as the engine itself upper-cased it, in the order the
// list shows the rows. A search then finds, in memory and in that order, the
// keys of the rows whose text matches the upper-cased pattern (with "%" and
// "_" meaning what they mean to the engine, which compares such text
// character by character); the list reads just those rows from the engine,
// by key, through its own condition.
//
// What is held is checked against the table's change counter (advanced by a
// trigger on every written row) at every search: a row this program writes is
// taken in at once, and a change from anywhere else makes the index read the
// table again in the background, while searches go to the engine as before.
//
// Between runs the index is kept in a file beside the database, marked with
// the change counter, the table's fingerprint and the database file's
// identity: the next start takes it when the table has not changed since,
// instead of reading the table.
class SearchIndex {
public:
    struct Definition {
        QString table;
        QString orderColumn; // the list's order; empty: the engine's own (storage) order
        QStringList columns; // the columns a search may look in
        QString kindColumn;  // an integer column a search may also require a value of
    };

    SearchIndex(Definition definition, Connection* connection);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    const Definition& definition() const { return definition_; }
    bool covers(const QString& column) const;

    // Starts reading the table in the background (again, if it was read).
    void build();
    // The same, unless the table is held or being read already.
    void buildIfIdle() {
        if (!data_ && !build_)
            build();
    }
    // Drops what is held and stops a read under way.
    void drop();
    // Waits for a read under way and takes it in; true when the index can
    // answer searches now. For tests and benchmarks.
    bool waitUntilReady();

    // The record keys of the rows whose `column`, upper-cased, matches the
    // upper-cased `pattern` (a containment pattern, "%...%") and, if given,
    // whose kind column holds `kind`, in the list's order, found as they are
    // asked for; null when the index cannot answer now and the engine must.
    // Keys are handed out as the table was when they were asked for: before
    // the index takes in a write, every search still handing out keys takes
    // all of its remaining ones.
    std::shared_ptr<ChosenKeys> find(const QString& column, const QString& pattern,
                                     std::optional<int> kind = std::nullopt);

    // This program wrote (or deleted) the row with this record key.
    void noteWrite(const QString& recordKey, bool deleted);

    // The file the index is kept in between runs.
    QString fileName() const;

    // Bytes held, for benchmarks.
    size_t bytesHeld() const;
    int rowsHeld() const;

    // Record keys travel as text in datasets; here as the 8 bytes in one number.
    static qint64 keyFromText(const QString& recordKey);
    static QString keyToText(qint64 key);
    static QString keyLiteral(qint64 key);

    struct Column;
    struct Data;
    struct Build;
    struct Pattern;
    class Cursor;

private:
    static void readInBackground(std::shared_ptr<Build> build, qint64 changes,
                                 Definition definition, Connection::ReaderOpener open, QString file,
                                 QString signature);
    static std::unique_ptr<Data> readFromDatabase(Build& build, qint64 changes,
                                                  const Definition& definition,
                                                  const Connection::ReaderOpener& open,
                                                  const QString& file, const QString& signature);
    // The table's change counter and fingerprint at one instant.
    struct Stamp {
        qint64 changes = 0;
        qint64 fingerprint = 0;
    };
    Stamp stampOf(QSqlDatabase& db) const;
    QString sourceOf(QSqlDatabase& db) const;
    QString signature(const Stamp& stamp) const;
    void saveIfChanged();
    int scan(const Column& column, const Pattern& wanted, std::optional<int> kind, int fromRow,
             size_t wantedCount, std::vector<qint64>& found) const;
    void settleSearches();
    void waitForKeptFile();
    void takeFinishedBuild();
    int placeFor(QSqlDatabase& db, qint64 key) const;
    void takeInRow(QSqlDatabase& db, qint64 key, bool deleted);
    void takeInRowOrForget(qint64 key, bool deleted);

    Definition definition_;
    Connection* connection_;
    std::unique_ptr<Data> data_;
    std::shared_ptr<Build> build_;
    std::thread worker_;
    qint64 expectedChanges_ = 0;
    // Rows written while a read was under way: taken in again once it ends.
    std::vector<qint64> writtenDuringBuild_;
    std::vector<std::weak_ptr<Cursor>> searches_;
    QString source_;       // the definition and the database file a kept file is of
    bool unsaved_ = false; // writes taken in since the table was read or kept
};

#pragma once

#include "core/data/connection.h"
#include "core/data/dataset.h"

#include "core/data/query.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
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
// The table is read in the background, in the list's order, and searches
// answer from the rows read so far from the first keystroke on: their
// first screen comes as soon as the rows that fill it are read, the rest as
// the read goes on. Typing never waits for the read.
//
// What is held is checked against the table's change counter (advanced by a
// trigger on every written row) at every search: a row this program writes is
// taken in at once, and a change from anywhere else makes the index read the
// table again.
//
// Between runs the index is kept in a file beside the database, marked with
// the change counter, the table's fingerprint and the database file's
// identity: the next start takes it when the table has not changed since,
// instead of reading the table. The file is written once the table is read
// and again within a second of a write. Each write is also noted at once in
// a journal beside the file: a program ended before the file was written
// again leaves the next start the keys to read again, and only those.
class SearchIndex {
public:
    struct Definition {
        QString table;
        QString orderColumn; // the list's order; empty: the engine's own (storage) order
        QStringList columns; // the columns a search may look in
        QString kindColumn;  // an integer column a search may also require a value of
        // Rows a block holds as read; rows taken in grow a block to twice
        // as many before it is split.
        int blockRows = 4096;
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
    // Waits for a read under way and takes it in; true when the index holds
    // the whole table now.
    bool waitUntilReady();
    // Whether the table is being read.
    bool reading() const { return build_ != nullptr; }

    // The record keys of the rows whose `column`, upper-cased, matches the
    // upper-cased `pattern` (a containment pattern, "%...%") and, if given,
    // whose kind column holds `kind`, in the list's order, found as they are
    // asked for; null when the index cannot answer and the engine must.
    // Keys are handed out as the table was when they were asked for (and, while
    // it is read, as the read goes on).
    std::shared_ptr<ChosenKeys> find(const QString& column, const QString& pattern,
                                     std::optional<int> kind = std::nullopt);

    // This program wrote (or deleted) the row with this record key.
    void noteWrite(const QString& recordKey, bool deleted);

    // The file the index is kept in between runs.
    QString fileName() const;
    // Writes the file now when it is behind (it is written by itself a
    // moment after the last write); waits for a write under way.
    void saveNow();

    // Bytes held, for benchmarks.
    size_t bytesHeld() const;
    int rowsHeld() const;

    // The table's change counter and fingerprint at one instant.
    struct Stamp {
        qint64 changes = 0;
        qint64 fingerprint = 0;
        bool operator==(const Stamp&) const = default;
    };

    // Record keys travel as text in datasets; here as the 8 bytes in one number.
    static qint64 keyFromText(const QString& recordKey);
    static QString keyToText(qint64 key);
    static QString keyLiteral(qint64 key);

    struct Column;
    struct Block;
    struct Data;
    struct Build;
    struct Pattern;
    class Cursor;
    class HeldRows;

private:
    using Blocks = std::vector<std::shared_ptr<Block>>;
    static void readInBackground(std::shared_ptr<Build> build, Definition definition,
                                 Connection::ReaderOpener open, QString file, QString source,
                                 std::function<void()> arrived);
    static std::unique_ptr<Data> keptUpToDate(Build& build, const Definition& definition,
                                              const Connection::ReaderOpener& open,
                                              const QString& file, const QString& source);
    static bool readFromDatabase(Build& build, const Definition& definition,
                                 const Connection::ReaderOpener& open,
                                 const std::function<void()>& arrived);
    Stamp stampNow();
    QString sourceOf(QSqlDatabase& db) const;
    void takeArrived();
    void finishReading();
    void waitForArrival();
    void endWaitingSearches(bool whole);
    void saveSoon();
    void saveInBackground();
    void joinSaver();
    void takeInOrForget(std::vector<qint64> keys);
    void journal(qint64 key);
    QString journalFile() const;

    Definition definition_;
    Connection* connection_;
    // Lives on the windows' thread: what the read hands over arrives through it.
    std::unique_ptr<QObject> mailbox_;
    std::unique_ptr<QTimer> saveTimer_;
    std::unique_ptr<Data> data_; // while the table is read: the rows read so far
    std::shared_ptr<Build> build_;
    std::thread worker_;
    std::thread saver_;
    std::atomic<bool> saving_{false};
    std::atomic<qint64> savedAt_{-1}; // the change count a save just wrote the file at
    qint64 expectedChanges_ = 0;
    // Rows written while a read was under way: taken in again once it ends.
    std::vector<qint64> writtenDuringBuild_;
    // Searches begun while the table is read, handed further rows as they come.
    std::vector<std::weak_ptr<Cursor>> waiting_;
    // A keystroke's one question to the engine, prepared once.
    std::unique_ptr<Query> asked_;
    // The change counter and the fingerprint, asked once prepared.
    std::unique_ptr<Query> stamped_;
    QString source_;       // the definition and the database file a kept file is of
    bool unsaved_ = false; // writes taken in since the table was read or kept
};

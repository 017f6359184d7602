#pragma once

// What a search index holds, how written rows are taken into it, and the
// files it is kept in between runs.

#include "core/data/searchindex.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One searched column of one block: every row's upper-cased text in UTF-8
// followed by a zero byte, in the list's order, with the offset of each
// row's first byte beside it. A NULL value is the single byte 0xFF, which no
// UTF-8 text holds, so that it never matches; a zero character inside a value
// is written as C0 80, so that the zero byte only ever ends a row.
struct SearchIndex::Column {
    std::string text;
    std::vector<quint32> starts;
};

// A run of consecutive rows of the list. The table is held in blocks of a
// few thousand rows, so that a row written is taken in by moving the rows
// of one block only, and a search or a save can hold on to the blocks as
// they were while the index moves on (a block still held elsewhere is
// copied before it changes).
struct SearchIndex::Block {
    std::vector<qint64> keys;
    std::vector<qint32> kinds; // only with a kind column
    std::vector<Column> columns;
    // The keys again, in order of value: finding a written row's block then
    // takes a look into each block, not a scan of every key.
    std::vector<qint64> sortedKeys;

    int rows() const { return static_cast<int>(keys.size()); }
    bool holds(qint64 key) const {
        return std::binary_search(sortedKeys.begin(), sortedKeys.end(), key);
    }
    void sortKeys() {
        sortedKeys = keys;
        std::sort(sortedKeys.begin(), sortedKeys.end());
    }
};

// How often each byte occurs in a column: a search looks for its rarest one.
using ByteCounts = std::array<quint32, 256>;

struct SearchIndex::Data {
    std::vector<std::shared_ptr<Block>> blocks;
    std::vector<ByteCounts> byteCounts; // one for each column
    qint64 changes = 0;                 // the change counter the rows stand at
    qint64 fingerprint = 0;             // and the table's fingerprint

    int rows() const {
        int rows = 0;
        for (const auto& block : blocks)
            rows += block->rows();
        return rows;
    }
};

// What is held of a table, changed row by row as rows are written: each
// row read again from the engine and put in its place in the list's order.
class SearchIndex::HeldRows {
public:
    HeldRows(Data& data, const Definition& definition, QSqlDatabase& db);

    // Drops the row with this key, if it is held.
    void drop(qint64 key);
    // Takes in the rows with these keys as the table holds them now (a row
    // that is gone is dropped). False when a row's place in the order is
    // not held: the table was written elsewhere meanwhile.
    bool takeIn(std::vector<qint64> keys);

private:
    struct Place {
        size_t block = 0;
        int row = 0;
    };
    struct Row {
        qint64 key = 0;
        QVariantList values; // the kind (if any), then each searched column
        QVariant orderValue;
    };
    std::optional<Place> placeOfKey(qint64 key) const;
    Place end() const;
    Place placeByRecord(qint64 key) const;
    std::optional<qint64> following(const Row& row) const;
    std::optional<Row> read(qint64 key) const;
    Block& writable(size_t block);
    void remove(Place place);
    void insert(Place place, const Row& row);
    void split(size_t block);

    Data& data_;
    const Definition& definition_;
    QSqlDatabase& db_;
};

namespace searchindexrows {

// A row's text ends with a zero byte; a NULL is this byte alone.
constexpr char kRowEnd = '\0';
constexpr char kNullValue = '\xFF';

// What is read of each row: the kind, then each searched column upper-cased.
QStringList heldColumns(const SearchIndex::Definition& definition);
// A row's text as a column holds it.
void appendText(std::string& out, std::optional<std::string_view> utf8);
void appendText(std::string& out, const QVariant& value);
void countBytes(ByteCounts& counts, std::string_view bytes, int step);

} // namespace searchindexrows

// The index kept in a file beside the database between runs, so that a
// large table need not be read again at every start.
namespace searchindexfile {

// The file of `table` beside the database at `databasePath`.
QString pathOf(const QString& databasePath, const QString& table);

// Writes `data` to `path` through a temporary file; `source` names what it
// was read from (the definition and the database file's identity).
// False when it could not be written.
bool save(const QString& path, const QString& source, const SearchIndex::Data& data);

// What `path` holds, when it was written for `source` and is whole; null
// otherwise. Its change count and fingerprint tell when it was written.
std::unique_ptr<SearchIndex::Data> load(const QString& path, const QString& source);

// Beside the kept file, a journal of the rows this program wrote since:
// each key with the change count and the fingerprint right after its
// write. When a run ends before the kept file is written again, the next
// one takes the kept file and reads just these rows again, as long as the
// journal accounts for every change counted since.
struct Written {
    qint64 key = 0;
    qint64 changes = 0;
    qint64 fingerprint = 0;
};

QString journalPathOf(const QString& keptPath);
// Adds an entry at the end (a torn entry a killed run left is cut off
// first). False when it could not be written: the journal then no longer
// accounts for the change.
bool appendToJournal(const QString& path, const Written& written);
// The whole entries, up to the first that is not.
std::vector<Written> readJournal(const QString& path);
// Drops the entries the kept file, written at `changes`, holds already.
void pruneJournal(const QString& path, qint64 changes);
// The keys written after `from`, when the journal accounts for each change
// from it to `to` and ends at its fingerprint.
std::optional<std::vector<qint64>> keysWrittenBetween(const std::vector<Written>& journal,
                                                      SearchIndex::Stamp from,
                                                      SearchIndex::Stamp to);

} // namespace searchindexfile

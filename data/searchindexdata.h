#pragma once

// What a search index holds, shared by the index and its file.

#include "searchindex.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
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

    int rows() const { return static_cast<int>(keys.size()); }
};

// How often each byte occurs in a column: a search looks for its rarest one.
using ByteCounts = std::array<quint32, 256>;

struct SearchIndex::Data {
    std::vector<std::shared_ptr<Block>> blocks;
    std::vector<ByteCounts> byteCounts; // one for each column
    qint64 changes = 0;                 // the change counter the rows stand at

    int rows() const {
        int rows = 0;
        for (const auto& block : blocks)
            rows += block->rows();
        return rows;
    }
};

// The index kept in a file beside the database between runs, so that a
// large table need not be read again at every start.
namespace searchindexfile {

// The file of `table` beside the database at `databasePath`.
QString pathOf(const QString& databasePath, const QString& table);

// Writes `data` to `path` through a temporary file; `signature` names what
// it was read from (the definition and the database file's identity).
// False when it could not be written.
bool save(const QString& path, const QString& signature, const SearchIndex::Data& data);

// What `path` holds, when it was written for `signature` at exactly the
// change count `changes` and is whole; null otherwise.
std::unique_ptr<SearchIndex::Data> load(const QString& path, const QString& signature,
                                        qint64 changes);

} // namespace searchindexfile

#pragma once

// What a search index holds, shared by the index and its file.

#include "searchindex.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

// Each searched column is one string: every row's upper-cased text in UTF-8
// followed by a zero byte, in the list's order, with the offset of each
// row's first byte beside it. A NULL value is the single byte 0xFF, which no
// UTF-8 text holds, so that it never matches; a zero character inside a value
// is written as C0 80, so that the zero byte only ever ends a row.
struct SearchIndex::Column {
    std::string text;
    std::vector<quint32> starts;
    // How often each byte occurs, as read: a search looks for its rarest one.
    std::array<quint32, 256> byteCounts{};
};

struct SearchIndex::Data {
    std::vector<qint64> keys;
    std::vector<qint32> kinds; // only with a kind column
    std::vector<Column> columns;
    qint64 changes = 0; // the change counter when the table was read

    int rows() const { return static_cast<int>(keys.size()); }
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

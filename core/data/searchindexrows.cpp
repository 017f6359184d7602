/*
 * Keeps the rows a search index holds in memory in step with its table after single rows have been
 * written or deleted. takeIn drops the rows of the given keys, reads them again and puts each back
 * at the place the engine would list it; drop only removes. A Place is found by record number or
 * through the row that comes next, and is good only until the next insert or remove shifts the
 * rows. Those two change keys, sortedKeys, kinds, each column's text and starts, and
 * data_.byteCounts together.
 */
#include "core/data/searchindexdata.h"

#include "core/data/statement.h"

#include "core/data/query.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

namespace {

// The record's number within its table, from its key: the engine walks a
// table without an order in this order, and keeps rows of equal index
// values in it.
quint64 recordNumber(qint64 key) {
    // Byte 2 is the high part and bytes 4 to 7 are the low part, least significant first; bytes 0,
    // 1 and 3 take no part. Low bytes 02 01 00 00 give 2 + 1 * 256 = 258, so comparing the keys as
    // plain integers would give another order.
    const auto bytes = static_cast<quint64>(key);
    auto byte = [bytes](int i) { return (bytes >> (56 - 8 * i)) & 0xFF; };
    return (byte(2) << 32) | byte(4) | (byte(5) << 8) | (byte(6) << 16) | (byte(7) << 24);
}

bool byRecord(qint64 a, qint64 b) {
    return recordNumber(a) < recordNumber(b);
}

} // namespace

// The kind column comes first, when there is one, then the text columns in upper case. insert
// takes the values in this order, and read adds the order column behind them, so the three change
// together.
QStringList searchindexrows::heldColumns(const SearchIndex::Definition& definition) {
    QStringList columns;
    if (!definition.kindColumn.isEmpty())
        columns << definition.kindColumn;
    for (const QString& column : definition.columns)
        columns << QStringLiteral("upper(%1)").arg(column);
    return columns;
}

void searchindexrows::appendText(std::string& out, std::optional<std::string_view> utf8) {
    if (!utf8) {
        out += kNullValue;
    } else if (utf8->find(kRowEnd) == std::string_view::npos) {
        out += *utf8;
    } else {
        // A row end inside the text would cut the row in two, so it is written as two bytes that
        // cannot stand in valid UTF-8, where 0xC0 never occurs.
        for (const char byte : *utf8) {
            if (byte == kRowEnd)
                out += "\xC0\x80";
            else
                out += byte;
        }
    }
    out += kRowEnd;
}

void searchindexrows::appendText(std::string& out, const QVariant& value) {
    if (value.isNull()) {
        appendText(out, std::nullopt);
    } else {
        const QByteArray utf8 = value.toString().toUtf8();
        appendText(out, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    }
}

void searchindexrows::countBytes(ByteCounts& counts, std::string_view bytes, int step) {
    // A step of -1 becomes 4294967295 as quint32, and adding that to a 32-bit count wraps round to
    // one less. The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes
    // where char is signed.
    for (const char byte : bytes)
        counts[static_cast<unsigned char>(byte)] += static_cast<quint32>(step);
}

SearchIndex::HeldRows::HeldRows(Data& data, const Definition& definition, QSqlDatabase& db)
    : data_(data), definition_(definition), db_(db) {}

std::optional<SearchIndex::HeldRows::Place> SearchIndex::HeldRows::placeOfKey(qint64 key) const {
    for (size_t b = 0; b < data_.blocks.size(); ++b) {
        const Block& block = *data_.blocks[b];
        if (!block.holds(key))
            continue;
        const auto held = std::find(block.keys.begin(), block.keys.end(), key);
        return Place{b, static_cast<int>(held - block.keys.begin())};
    }
    return std::nullopt;
}

SearchIndex::HeldRows::Place SearchIndex::HeldRows::end() const {
    const auto& blocks = data_.blocks;
    return blocks.empty() ? Place{} : Place{blocks.size() - 1, blocks.back()->rows()};
}

// In a table without an order the rows come in the order of their record
// numbers: a row's place follows from its key alone.
SearchIndex::HeldRows::Place SearchIndex::HeldRows::placeByRecord(qint64 key) const {
    const auto& blocks = data_.blocks;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<qint64>& keys = blocks[b]->keys;
        // The first block whose last key comes after this one takes it. With record numbers 1, 4
        // and 6, 9 in two blocks, 5 goes to row 0 of the second and 10 to the end.
        if (byRecord(key, keys.back()))
            return Place{
                b, static_cast<int>(std::upper_bound(keys.begin(), keys.end(), key, byRecord) -
                                    keys.begin())};
    }
    return end();
}

// The row the engine orders right after this one: among rows of the same
// value, the first with a higher record number (so the engine keeps them
// in its index); else the first row of the next value (NULLs come first).
// None when the row is the last.
std::optional<qint64> SearchIndex::HeldRows::following(const Row& row) const {
    const QString& order = definition_.orderColumn;
    const QString& table = definition_.table;
    const bool isNull = row.orderValue.isNull();
    const QVariantList value = isNull ? QVariantList{} : QVariantList{row.orderValue};
    Query equal = runStatement(db_,
                               QStringLiteral("select %1 from %2 where %3")
                                   .arg(recordKeyAsText(), table,
                                        isNull ? QStringLiteral("%1 is null").arg(order)
                                               : QStringLiteral("%1 = ?").arg(order)),
                               value);
    std::optional<qint64> next;
    // The row itself is among the results and drops out, as it is not before itself; of those
    // after it the lowest record number is kept, since the statement asks for no order.
    while (equal.next()) {
        const qint64 other = SearchIndex::keyFromText(equal.value(0).toString());
        if (byRecord(row.key, other) && (!next || byRecord(other, *next)))
            next = other;
    }
    if (next)
        return next;
    Query after = runStatement(db_,
                               QStringLiteral("select first 1 %1 from %2 where %3 order by %4")
                                   .arg(recordKeyAsText(), table,
                                        isNull ? QStringLiteral("%1 is not null").arg(order)
                                               : QStringLiteral("%1 > ?").arg(order),
                                        order),
                               value);
    if (after.next())
        return SearchIndex::keyFromText(after.value(0).toString());
    return std::nullopt;
}

// What is held of the row as the table holds it now; none when it is gone.
std::optional<SearchIndex::HeldRows::Row> SearchIndex::HeldRows::read(qint64 key) const {
    QStringList columns = searchindexrows::heldColumns(definition_);
    const bool ordered = !definition_.orderColumn.isEmpty();
    if (ordered)
        columns << definition_.orderColumn;
    Query query = runStatement(
        db_,
        QStringLiteral("select %1 from %2 where %3")
            .arg(columns.join(QStringLiteral(", ")), definition_.table, recordKeyCondition()),
        {SearchIndex::keyToText(key)});
    if (!query.next())
        return std::nullopt;
    Row row{key, {}, {}};
    const int held = static_cast<int>(columns.size()) - (ordered ? 1 : 0);
    for (int i = 0; i < held; ++i)
        row.values << query.value(i);
    if (ordered)
        row.orderValue = query.value(held);
    return row;
}

// A block shared with a search or a save is copied before it changes.
SearchIndex::Block& SearchIndex::HeldRows::writable(size_t block) {
    std::shared_ptr<Block>& held = data_.blocks[block];
    // Other owners keep the old block, and only data_.blocks moves to the copy. With a count of 1
    // nothing is copied, but use_count itself orders nothing between threads: the fence makes the
    // last reads of the owner that let go come before the changes made here.
    if (held.use_count() > 1)
        held = std::make_shared<Block>(*held);
    else
        std::atomic_thread_fence(std::memory_order_acquire); // a save just let go of it
    return *held;
}

void SearchIndex::HeldRows::remove(Place place) {
    Block& block = writable(place.block);
    const auto row = static_cast<size_t>(place.row);
    for (size_t c = 0; c < block.columns.size(); ++c) {
        Column& column = block.columns[c];
        // A row's text runs to the next row's start, its kRowEnd included. With starts 0, 4, 9,
        // removing row 1 takes out 5 bytes and leaves starts 0, 4. The bytes are counted off
        // first, while the text still has them.
        const size_t start = column.starts[row];
        const size_t next =
            row + 1 < column.starts.size() ? column.starts[row + 1] : column.text.size();
        searchindexrows::countBytes(data_.byteCounts[c],
                                    std::string_view(column.text).substr(start, next - start), -1);
        const auto length = static_cast<quint32>(next - start);
        column.text.erase(start, length);
        column.starts.erase(column.starts.begin() + place.row);
        for (auto s = column.starts.begin() + place.row; s != column.starts.end(); ++s)
            *s -= length;
    }
    block.sortedKeys.erase(
        std::lower_bound(block.sortedKeys.begin(), block.sortedKeys.end(), block.keys[row]));
    block.keys.erase(block.keys.begin() + place.row);
    if (!block.kinds.empty())
        block.kinds.erase(block.kinds.begin() + place.row);
    // A block left without rows goes away, because placeByRecord reads keys.back() of the blocks
    // it passes. The indexes of the blocks behind it drop by one.
    if (block.keys.empty())
        data_.blocks.erase(data_.blocks.begin() + static_cast<std::ptrdiff_t>(place.block));
}

void SearchIndex::HeldRows::insert(Place place, const Row& row) {
    if (data_.blocks.empty()) {
        data_.blocks.push_back(std::make_shared<Block>());
        data_.blocks.back()->columns.resize(static_cast<size_t>(definition_.columns.size()));
        place = {};
    }
    Block& block = writable(place.block);
    block.keys.insert(block.keys.begin() + place.row, row.key);
    block.sortedKeys.insert(
        std::upper_bound(block.sortedKeys.begin(), block.sortedKeys.end(), row.key), row.key);
    int value = 0;
    if (!definition_.kindColumn.isEmpty())
        block.kinds.insert(block.kinds.begin() + place.row, row.values.value(value++).toInt());
    for (size_t c = 0; c < block.columns.size(); ++c) {
        Column& column = block.columns[c];
        std::string encoded;
        searchindexrows::appendText(encoded, row.values.value(value++));
        searchindexrows::countBytes(data_.byteCounts[c], encoded, 1);
        // The new row takes the start of the row now in its place, or the text's end when it comes
        // last; the rows from there on move by its length. With starts 0, 4, a row of 3 bytes put
        // in at 1 gives 0, 4, 7.
        const quint32 start = place.row < static_cast<int>(column.starts.size())
                                  ? column.starts[static_cast<size_t>(place.row)]
                                  : static_cast<quint32>(column.text.size());
        column.text.insert(start, encoded);
        const auto length = static_cast<quint32>(encoded.size());
        for (auto s = column.starts.begin() + place.row; s != column.starts.end(); ++s)
            *s += length;
        column.starts.insert(column.starts.begin() + place.row, start);
    }
    // With blockRows 100 the 201st row splits the block into 100 and 101. The max keeps the limit
    // at 2 or more, so a split has at least 3 rows and neither half is empty.
    if (block.rows() > 2 * std::max(definition_.blockRows, 1))
        split(place.block);
}

// In two halves, so that a block never grows past a bound.
void SearchIndex::HeldRows::split(size_t which) {
    // insert has just made this block its own through writable, so it is changed here without
    // another check for sharing.
    Block& block = *data_.blocks[which];
    auto second = std::make_shared<Block>();
    const int half = block.rows() / 2;
    second->keys.assign(block.keys.begin() + half, block.keys.end());
    block.keys.resize(static_cast<size_t>(half));
    if (!block.kinds.empty()) {
        second->kinds.assign(block.kinds.begin() + half, block.kinds.end());
        block.kinds.resize(static_cast<size_t>(half));
    }
    second->columns.resize(block.columns.size());
    for (size_t c = 0; c < block.columns.size(); ++c) {
        Column& first = block.columns[c];
        Column& moved = second->columns[c];
        const quint32 base = first.starts[static_cast<size_t>(half)];
        moved.text = first.text.substr(base);
        first.text.resize(base);
        // Starts count from the block's own text: with starts 0, 4, 9, 15 and half 2, base is 9
        // and the second block gets 0, 6.
        for (auto s = first.starts.begin() + half; s != first.starts.end(); ++s)
            moved.starts.push_back(*s - base);
        first.starts.resize(static_cast<size_t>(half));
    }
    block.sortKeys();
    second->sortKeys();
    data_.blocks.insert(data_.blocks.begin() + static_cast<std::ptrdiff_t>(which) + 1,
                        std::move(second));
}

void SearchIndex::HeldRows::drop(qint64 key) {
    if (const auto held = placeOfKey(key))
        remove(*held);
}

// Every row is dropped first, then read and put in before the row the
// engine orders next: when that row is one of these, after it is back.
bool SearchIndex::HeldRows::takeIn(std::vector<qint64> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const qint64 key : keys)
        drop(key);
    std::vector<Row> rows;
    for (const qint64 key : keys)
        if (auto row = read(key))
            rows.push_back(std::move(*row));
    if (definition_.orderColumn.isEmpty()) {
        for (const Row& row : rows)
            insert(placeByRecord(row.key), row);
        return true;
    }
    const std::unordered_set<qint64> taking(keys.begin(), keys.end());
    std::unordered_map<qint64, std::vector<size_t>> waitingFor;
    std::vector<std::pair<size_t, std::optional<qint64>>> ready;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::optional<qint64> next = following(rows[i]);
        // If B follows A, and C, which is not taken in, follows B, then A waits for B: B goes in
        // before C, and that makes A ready.
        if (next && taking.contains(*next))
            waitingFor[*next].push_back(i);
        else
            ready.emplace_back(i, next);
    }
    size_t taken = 0;
    while (!ready.empty()) {
        const auto [i, next] = ready.back();
        ready.pop_back();
        const std::optional<Place> place = next ? placeOfKey(*next) : end();
        if (!place)
            return false; // a row this index has not seen: written elsewhere
        insert(*place, rows[i]);
        ++taken;
        for (const size_t waiting : waitingFor[rows[i].key])
            ready.emplace_back(waiting, rows[i].key);
    }
    // Rows still waiting, for instance because the one after them was gone when read, make the
    // answer false. They were dropped before, so after false the index lacks some of the rows.
    return taken == rows.size();
}

#include "searchindex.h"
#include "searchindexdata.h"

#include "connection.h"
#include "dberror.h"
#include "firebirdwrite.h"
#include "schema.h"
#include "search.h"
#include "statement.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string_view>

struct SearchIndex::Build {
    std::atomic<bool> cancelled{false};
    // Taking a kept file, which is quick: a search waits for it rather than
    // asking the engine.
    std::atomic<bool> fromFile{false};
    std::mutex mutex;
    bool finished = false;
    std::unique_ptr<Data> data; // null when the read failed or was cancelled
};

namespace {

constexpr char kRowEnd = '\0';
constexpr char kNullValue = '\xFF';

void appendText(std::string& out, std::optional<std::string_view> utf8) {
    if (!utf8) {
        out += kNullValue;
    } else if (utf8->find(kRowEnd) == std::string_view::npos) {
        out += *utf8;
    } else {
        for (const char byte : *utf8) {
            if (byte == kRowEnd)
                out += "\xC0\x80";
            else
                out += byte;
        }
    }
    out += kRowEnd;
}

void appendText(std::string& out, const QVariant& value) {
    if (value.isNull()) {
        appendText(out, std::nullopt);
    } else {
        const QByteArray utf8 = value.toString().toUtf8();
        appendText(out, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    }
}

// Bytes of the UTF-8 character that starts with `lead`.
int characterLength(unsigned char lead) {
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

} // namespace

// A containment pattern taken apart at its "%": the pieces must appear in
// order, each where the one before ended or later. "_" in a piece stands for
// any one character.
struct SearchIndex::Pattern {
    std::vector<std::string> pieces;
    std::string anchor; // the longest run free of "_": every matching row holds it

    explicit Pattern(const QString& upperCased) {
        std::string utf8;
        appendText(utf8, upperCased);
        utf8.pop_back();
        std::string piece;
        for (const char byte : utf8) {
            if (byte != '%') {
                piece += byte;
                continue;
            }
            if (!piece.empty())
                pieces.push_back(std::move(piece));
            piece.clear();
        }
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        for (const std::string& each : pieces) {
            size_t from = 0;
            while (from <= each.size()) {
                const size_t to = std::min(each.find('_', from), each.size());
                if (to - from > anchor.size())
                    anchor = each.substr(from, to - from);
                from = to + 1;
            }
        }
    }

    // Where `piece` ends when it starts at `at` in `row`; npos when it doesn't.
    static size_t matchAt(std::string_view row, size_t at, const std::string& piece) {
        for (const char wanted : piece) {
            if (at >= row.size())
                return std::string_view::npos;
            if (wanted == '_') {
                at += characterLength(static_cast<unsigned char>(row[at]));
            } else {
                if (row[at] != wanted)
                    return std::string_view::npos;
                ++at;
            }
        }
        return at <= row.size() ? at : std::string_view::npos;
    }

    // The end of the first place at or after `from` where `piece` matches.
    static size_t find(std::string_view row, size_t from, const std::string& piece) {
        if (piece.find('_') == std::string::npos) {
            const size_t at = row.find(piece, from);
            return at == std::string_view::npos ? at : at + piece.size();
        }
        for (size_t at = from; at < row.size();
             at += characterLength(static_cast<unsigned char>(row[at]))) {
            const size_t end = matchAt(row, at, piece);
            if (end != std::string_view::npos)
                return end;
        }
        return std::string_view::npos;
    }

    // Taking each piece at its first place is never worse than a later one:
    // what follows may only start after it.
    bool matches(std::string_view row) const {
        if (row.size() == 1 && row[0] == kNullValue)
            return false;
        size_t from = 0;
        for (const std::string& piece : pieces) {
            from = find(row, from, piece);
            if (from == std::string_view::npos)
                return false;
        }
        return true;
    }
};

namespace {

// Finds a run of bytes in a column: the C library's byte search runs to
// the run's rarest byte in the column, and the run is compared around it.
class TextSearch {
public:
    TextSearch(const std::string& wanted, const std::array<quint32, 256>& byteCounts)
        : wanted_(wanted) {
        for (size_t i = 1; i < wanted.size(); ++i)
            if (byteCounts[static_cast<unsigned char>(wanted[i])] <
                byteCounts[static_cast<unsigned char>(wanted[rarest_])])
                rarest_ = i;
    }

    size_t next(std::string_view text, size_t from) const {
        const char rare = wanted_[rarest_];
        for (size_t at = from + rarest_; at < text.size(); ++at) {
            const void* hit = std::memchr(text.data() + at, rare, text.size() - at);
            if (!hit)
                return std::string_view::npos;
            at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
            const size_t start = at - rarest_;
            if (text.compare(start, wanted_.size(), wanted_) == 0)
                return start;
        }
        return std::string_view::npos;
    }

private:
    const std::string& wanted_;
    size_t rarest_ = 0;
};

std::string_view rowText(const SearchIndex::Column& column, int row) {
    const size_t start = column.starts[row];
    const size_t end = row + 1 < static_cast<int>(column.starts.size()) ? column.starts[row + 1] - 1
                                                                        : column.text.size() - 1;
    return std::string_view(column.text).substr(start, end - start);
}

// The change counter and the fingerprint, read at one instant.
QString stampStatement(const QString& table) {
    return QStringLiteral("select gen_id(%1, 0), gen_id(%2, 0) from rdb$database")
        .arg(schema::changeCounterOf(table), schema::changeFingerprintOf(table));
}

const QString kKeyCondition =
    QStringLiteral("rdb$db_key = cast(left(char_to_uuid(?), 8) as char(8) character set octets)");

// The record key as the driver can carry it: the text of a UUID whose first
// 8 bytes are the key.
const QString kKeyAsText = QStringLiteral("uuid_to_char(rdb$db_key || x'0000000000000000')");

// What a read of the table selects: the key (as `key` gives it), the kind,
// each searched column.
QString rowsStatement(const SearchIndex::Definition& definition, const QString& key,
                      const QString& where) {
    QStringList columns{key};
    if (!definition.kindColumn.isEmpty())
        columns << definition.kindColumn;
    for (const QString& column : definition.columns)
        columns << QStringLiteral("upper(%1)").arg(column);
    QString statement = QStringLiteral("select %1 from %2")
                            .arg(columns.join(QStringLiteral(", ")), definition.table);
    if (!where.isEmpty())
        statement += QStringLiteral(" where ") + where;
    else if (!definition.orderColumn.isEmpty())
        statement += QStringLiteral(" order by ") + definition.orderColumn;
    return statement;
}

// The record's number within its table, from its key: the engine walks a
// table without an order in this order, and keeps rows of equal index
// values in it.
quint64 recordNumber(qint64 key) {
    const auto bytes = static_cast<quint64>(key);
    auto byte = [bytes](int i) { return (bytes >> (56 - 8 * i)) & 0xFF; };
    return (byte(2) << 32) | byte(4) | (byte(5) << 8) | (byte(6) << 16) | (byte(7) << 24);
}

std::unique_ptr<SearchIndex::Data> readTable(const SearchIndex::Definition& definition,
                                             QSqlDatabase& db, const std::atomic<bool>& cancelled) {
    auto data = std::make_unique<SearchIndex::Data>();
    data->columns.resize(definition.columns.size());
    const size_t firstText = definition.kindColumn.isEmpty() ? 1 : 2;
    // The key's 8 bytes as they are.
    const QString statement = rowsStatement(definition, QStringLiteral("rdb$db_key"), QString());
    readRows(db, statement, [&](const std::vector<std::optional<std::string_view>>& row) {
        if (cancelled)
            return false;
        quint64 key = 0;
        for (const char byte : row[0].value_or(std::string_view()))
            key = (key << 8) | static_cast<unsigned char>(byte);
        data->keys.push_back(static_cast<qint64>(key));
        if (firstText == 2)
            data->kinds.push_back(row[1] ? std::atoi(std::string(*row[1]).c_str()) : 0);
        for (size_t c = 0; c < data->columns.size(); ++c) {
            SearchIndex::Column& column = data->columns[c];
            if (column.text.size() > std::numeric_limits<quint32>::max() / 2)
                throw DbError(QStringLiteral("Tabela %1 jest za duża do wyszukiwania w pamięci.")
                                  .arg(definition.table));
            column.starts.push_back(static_cast<quint32>(column.text.size()));
            appendText(column.text, row[firstText + c]);
        }
        return true;
    });
    if (cancelled)
        return nullptr;
    data->keys.shrink_to_fit();
    data->kinds.shrink_to_fit();
    for (SearchIndex::Column& column : data->columns) {
        column.text.shrink_to_fit();
        column.starts.shrink_to_fit();
        for (const char byte : column.text)
            ++column.byteCounts[static_cast<unsigned char>(byte)];
    }
    return data;
}

} // namespace

void SearchIndex::readInBackground(std::shared_ptr<Build> build, qint64 changes,
                                   Definition definition, Connection::ReaderOpener open,
                                   QString file, QString signature) {
    // The file kept from an earlier run, if the table has not changed since.
    // Whatever goes wrong here ends as an index not used: the engine answers
    // the searches, and the program goes on.
    std::unique_ptr<Data> data;
    try {
        if (build->fromFile) {
            data = searchindexfile::load(file, signature, changes);
            build->fromFile = false;
        }
        if (!data)
            data = readFromDatabase(*build, changes, definition, open, file, signature);
    } catch (...) {
        data.reset();
    }
    const std::lock_guard lock(build->mutex);
    build->data = std::move(data);
    build->finished = true;
}

// One table at a time, leaving the other core to the windows; kept in its
// file for the next start.
std::unique_ptr<SearchIndex::Data>
SearchIndex::readFromDatabase(Build& build, qint64 changes, const Definition& definition,
                              const Connection::ReaderOpener& open, const QString& file,
                              const QString& signature) {
    static std::timed_mutex oneAtATime;
    // Waiting for another table's read, but not past a cancel: the
    // cancelling thread waits for this one.
    std::unique_lock reading(oneAtATime, std::defer_lock);
    while (!reading.try_lock_for(std::chrono::milliseconds(20)))
        if (build.cancelled)
            return nullptr;
    const QString name = QStringLiteral("szukanie-%1-%2")
                             .arg(definition.table)
                             .arg(reinterpret_cast<quintptr>(&build));
    std::unique_ptr<Data> data;
    try {
        QSqlDatabase db = open(name);
        data = readTable(definition, db, build.cancelled);
        db.close();
    } catch (const DbError&) {
        data.reset(); // the engine answers the searches instead
    }
    QSqlDatabase::removeDatabase(name);
    if (data) {
        data->changes = changes;
        searchindexfile::save(file, signature, *data);
    }
    return data;
}

SearchIndex::SearchIndex(Definition definition, Connection* connection)
    : definition_(std::move(definition)), connection_(connection) {
    definition_.table = definition_.table.toUpper();
    for (QString& column : definition_.columns)
        column = column.toUpper();
}

SearchIndex::~SearchIndex() {
    drop();
}

bool SearchIndex::covers(const QString& column) const {
    return definition_.columns.contains(column.toUpper());
}

// The read runs in a thread of its own, so that typing never waits for it.
//
// The change counter is taken here, before the read begins: every change
// counted by then is in what the read sees, and every row this program
// writes from now on is noted and read again once the read is taken in. So
// the counter then matches exactly when nothing else wrote meanwhile; when
// something did, it does not match, and the table is read again.
void SearchIndex::build() {
    drop();
    Stamp stamp;
    try {
        QSqlDatabase db = connection_->db();
        stamp = stampOf(db);
        source_ = sourceOf(db);
    } catch (const DbError&) {
        return; // the engine answers the searches
    }
    auto build = std::make_shared<Build>();
    build->fromFile = QFile::exists(fileName());
    build_ = build;
    writtenDuringBuild_.clear();
    worker_ = std::thread(readInBackground, build, stamp.changes, definition_,
                          connection_->readerOpener(), fileName(), signature(stamp));
}

QString SearchIndex::fileName() const {
    return searchindexfile::pathOf(connection_->keptFilesStem(), definition_.table);
}

// What a kept file must have been read from: this definition, in this very
// database file (a restored copy is a new file, with new record keys).
QString SearchIndex::sourceOf(QSqlDatabase& db) const {
    QSqlQuery created =
        prepareStatement(db, QStringLiteral("select mon$creation_date from mon$database"));
    executeStatement(created);
    if (!created.next())
        throwEngineError(created.lastError().databaseText().trimmed());
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(definition_.table, definition_.orderColumn, definition_.columns.join(QLatin1Char(',')),
             definition_.kindColumn, created.value(0).toDateTime().toString(Qt::ISODateWithMs));
}

// ... and in this copy of it, as the table stood at `stamp` (a copy of the
// file changed elsewhere has another fingerprint).
QString SearchIndex::signature(const Stamp& stamp) const {
    return source_ + QLatin1Char('|') + QString::number(stamp.fingerprint);
}

// Kept for the next run when it holds more than the file does and is
// exactly the table as it stands.
void SearchIndex::saveIfChanged() {
    if (!data_ || !unsaved_)
        return;
    try {
        QSqlDatabase db = connection_->db();
        const Stamp stamp = stampOf(db);
        if (stamp.changes == expectedChanges_) {
            data_->changes = expectedChanges_;
            searchindexfile::save(fileName(), signature(stamp), *data_);
        }
    } catch (const DbError&) {
        // Not kept: the table is read again at the next start.
    }
    unsaved_ = false;
}

void SearchIndex::drop() {
    saveIfChanged();
    if (build_)
        build_->cancelled = true;
    if (worker_.joinable())
        worker_.join();
    build_.reset();
    if (data_)
        settleSearches();
    data_.reset();
    writtenDuringBuild_.clear();
}

bool SearchIndex::waitUntilReady() {
    if (worker_.joinable())
        worker_.join();
    takeFinishedBuild();
    return data_ != nullptr;
}

// A kept file is taken in a fraction of a second, a large table read from
// the engine takes seconds, as does a search the engine answers meanwhile.
void SearchIndex::waitForKeptFile() {
    while (build_ && build_->fromFile) {
        {
            const std::lock_guard lock(build_->mutex);
            if (build_->finished)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SearchIndex::takeFinishedBuild() {
    if (!build_)
        return;
    {
        const std::lock_guard lock(build_->mutex);
        if (!build_->finished)
            return;
    }
    if (worker_.joinable())
        worker_.join();
    if (data_)
        settleSearches();
    data_ = std::move(build_->data);
    build_.reset();
    unsaved_ = false;
    if (!data_)
        return;
    // Rows this program wrote during the read may or may not be in it: each
    // is read again.
    expectedChanges_ = data_->changes + static_cast<qint64>(writtenDuringBuild_.size());
    for (const qint64 key : std::exchange(writtenDuringBuild_, {}))
        takeInRowOrForget(key, false);
}

SearchIndex::Stamp SearchIndex::stampOf(QSqlDatabase& db) const {
    QSqlQuery stamp = prepareStatement(db, stampStatement(definition_.table));
    executeStatement(stamp);
    if (!stamp.next())
        throwEngineError(stamp.lastError().databaseText().trimmed());
    return {stamp.value(0).toLongLong(), stamp.value(1).toLongLong()};
}

// One search's keys, found a screenful at a time as the list reads on.
class SearchIndex::Cursor : public ChosenKeys {
public:
    Cursor(const SearchIndex* index, int column, Pattern pattern, std::optional<int> kind)
        : index_(index), column_(column), pattern_(std::move(pattern)), kind_(kind) {}

    std::vector<qint64> next(size_t count) override {
        std::vector<qint64> keys;
        if (index_) {
            row_ =
                index_->scan(index_->data_->columns[column_], pattern_, kind_, row_, count, keys);
            return keys;
        }
        const size_t end = std::min(settled_.size(), given_ + count);
        keys.assign(settled_.begin() + given_, settled_.begin() + end);
        given_ = end;
        return keys;
    }

    bool atEnd() const override {
        return index_ ? row_ >= index_->data_->rows() : given_ >= settled_.size();
    }

    // The index is about to change: every key still to come is taken now.
    void settle() {
        if (!index_)
            return;
        index_->scan(index_->data_->columns[column_], pattern_, kind_, row_,
                     std::numeric_limits<size_t>::max(), settled_);
        index_ = nullptr;
    }

private:
    const SearchIndex* index_; // null once settled
    int column_;
    Pattern pattern_;
    std::optional<int> kind_;
    int row_ = 0; // the first row not yet looked at
    std::vector<qint64> settled_;
    size_t given_ = 0;
};

// A search with nothing to hand out.
class NoKeys : public ChosenKeys {
public:
    std::vector<qint64> next(size_t) override { return {}; }
    bool atEnd() const override { return true; }
};

std::shared_ptr<ChosenKeys> SearchIndex::find(const QString& column, const QString& pattern,
                                              std::optional<int> kind) {
    waitForKeptFile();
    takeFinishedBuild();
    const auto c = definition_.columns.indexOf(column.toUpper());
    if (!data_ || c < 0 || (kind && definition_.kindColumn.isEmpty()))
        return nullptr;
    if (pattern.size() > search::kWidestParameter)
        return std::make_shared<NoKeys>(); // longer than any text the engine holds
    // One question to the engine a keystroke: the table's change counter,
    // and the pattern upper-cased as the engine does in its own condition.
    QSqlQuery asked = runStatement(
        connection_->db(),
        QStringLiteral("select gen_id(%1, 0), upper(cast(? as varchar(8191))) from rdb$database")
            .arg(schema::changeCounterOf(definition_.table)),
        {pattern});
    if (!asked.next())
        return nullptr;
    if (asked.value(0).toLongLong() != expectedChanges_) {
        build(); // written elsewhere: read again; the engine answers meanwhile
        return nullptr;
    }
    auto search = std::make_shared<Cursor>(this, static_cast<int>(c),
                                           Pattern(asked.value(1).toString()), kind);
    std::erase_if(searches_, [](const std::weak_ptr<Cursor>& each) { return each.expired(); });
    searches_.push_back(search);
    return search;
}

void SearchIndex::settleSearches() {
    for (const std::weak_ptr<Cursor>& each : searches_)
        if (const auto search = each.lock())
            search->settle();
    searches_.clear();
}

// Rows are visited in order from `fromRow` until `wantedCount` more keys
// are found; returns the first row not looked at. Where the pattern holds a
// run of plain letters the column is searched for that run (every matching
// row holds it), and only the rows it turns up in are matched in full.
int SearchIndex::scan(const Column& column, const Pattern& wanted, std::optional<int> kind,
                      int fromRow, size_t wantedCount, std::vector<qint64>& found) const {
    const Data& data = *data_;
    const size_t enough = found.size() + std::min(wantedCount, static_cast<size_t>(data.rows()));
    const bool anchorIsPattern =
        wanted.pieces.size() == 1 && wanted.pieces.front() == wanted.anchor;
    auto consider = [&](int row, bool knownToMatch) {
        if (kind && data.kinds[row] != *kind)
            return;
        if (knownToMatch || wanted.matches(rowText(column, row)))
            found.push_back(data.keys[row]);
    };
    if (wanted.anchor.empty()) {
        int row = fromRow;
        while (row < data.rows() && found.size() < enough)
            consider(row++, false);
        return row;
    }
    if (fromRow >= data.rows())
        return data.rows();
    const std::string_view text(column.text);
    const TextSearch search(wanted.anchor, column.byteCounts);
    int row = fromRow;
    for (size_t at = search.next(text, column.starts[row]); at != std::string_view::npos;) {
        // Hits come in order: the row holding this one is at or after the last.
        while (row + 1 < data.rows() && column.starts[row + 1] <= at)
            ++row;
        consider(row, anchorIsPattern);
        if (++row >= data.rows() || found.size() >= enough)
            return row;
        at = search.next(text, column.starts[row]);
    }
    return data.rows();
}

void SearchIndex::noteWrite(const QString& recordKey, bool deleted) {
    const qint64 key = keyFromText(recordKey);
    if (build_) {
        writtenDuringBuild_.push_back(key);
        return;
    }
    if (!data_)
        return; // nothing held: the next read takes the table as it is
    ++expectedChanges_;
    takeInRowOrForget(key, deleted);
}

void SearchIndex::takeInRowOrForget(qint64 key, bool deleted) {
    try {
        QSqlDatabase db = connection_->db();
        takeInRow(db, key, deleted);
    } catch (const DbError&) {
        // The write itself stands; the table is read again at the next search.
        expectedChanges_ = -1;
    }
}

// Where a row belongs in the list's order: after every row the engine
// orders before it or beside it with a lower record number.
int SearchIndex::placeFor(QSqlDatabase& db, qint64 key) const {
    const std::vector<qint64>& keys = data_->keys;
    if (definition_.orderColumn.isEmpty())
        return static_cast<int>(
            std::upper_bound(keys.begin(), keys.end(), key,
                             [](qint64 a, qint64 b) { return recordNumber(a) < recordNumber(b); }) -
            keys.begin());
    const QString order = definition_.orderColumn;
    QSqlQuery compare = prepareStatement(
        db, QStringLiteral(
                "select case when a.%1 is null and b.%1 is null then 0 when a.%1 is null then -1 "
                "when b.%1 is null then 1 when a.%1 < b.%1 then -1 when a.%1 > b.%1 then 1 "
                "else 0 end from %2 a cross join %2 b where a.%3 and b.%3")
                .arg(order, definition_.table, kKeyCondition));
    auto before = [&](qint64 other) {
        compare.bindValue(0, keyToText(key));
        compare.bindValue(1, keyToText(other));
        executeStatement(compare);
        if (!compare.next())
            throw DbError(QStringLiteral("Wiersz zniknął z tabeli %1.").arg(definition_.table));
        const int order = compare.value(0).toInt();
        return order < 0 || (order == 0 && recordNumber(key) < recordNumber(other));
    };
    int low = 0;
    int high = data_->rows();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (before(keys[middle]))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void SearchIndex::takeInRow(QSqlDatabase& db, qint64 key, bool deleted) {
    settleSearches();
    unsaved_ = true;
    Data& data = *data_;
    const auto held = std::find(data.keys.begin(), data.keys.end(), key);
    if (held != data.keys.end()) {
        const int row = static_cast<int>(held - data.keys.begin());
        for (Column& column : data.columns) {
            const quint32 start = column.starts[row];
            const quint32 length = static_cast<quint32>(rowText(column, row).size()) + 1;
            column.text.erase(start, length);
            column.starts.erase(column.starts.begin() + row);
            for (auto s = column.starts.begin() + row; s != column.starts.end(); ++s)
                *s -= length;
        }
        data.keys.erase(held);
        if (!data.kinds.empty())
            data.kinds.erase(data.kinds.begin() + row);
    }
    if (deleted)
        return;
    QSqlQuery read = prepareStatement(db, rowsStatement(definition_, kKeyAsText, kKeyCondition));
    read.bindValue(0, keyToText(key));
    executeStatement(read);
    if (!read.next())
        return; // deleted meanwhile
    int place = 0;
    try {
        place = placeFor(db, key);
    } catch (const DbError&) {
        // A row it was compared with has gone: written elsewhere, which the
        // next search sees from the counter and reads the table again.
        expectedChanges_ = -1;
        return;
    }
    data.keys.insert(data.keys.begin() + place, key);
    int value = 1;
    if (!definition_.kindColumn.isEmpty())
        data.kinds.insert(data.kinds.begin() + place, read.value(value++).toInt());
    for (Column& column : data.columns) {
        std::string encoded;
        appendText(encoded, read.value(value++));
        const quint32 start = place < static_cast<int>(column.starts.size())
                                  ? column.starts[place]
                                  : static_cast<quint32>(column.text.size());
        column.text.insert(start, encoded);
        const auto length = static_cast<quint32>(encoded.size());
        for (auto s = column.starts.begin() + place; s != column.starts.end(); ++s)
            *s += length;
        column.starts.insert(column.starts.begin() + place, start);
    }
}

size_t SearchIndex::bytesHeld() const {
    if (!data_)
        return 0;
    size_t bytes =
        data_->keys.capacity() * sizeof(qint64) + data_->kinds.capacity() * sizeof(qint32);
    for (const Column& column : data_->columns)
        bytes += column.text.capacity() + column.starts.capacity() * sizeof(quint32);
    return bytes;
}

int SearchIndex::rowsHeld() const {
    return data_ ? data_->rows() : 0;
}

// "80000000-0100-0000-0000-000000000000": the key is the first 16 digits.
qint64 SearchIndex::keyFromText(const QString& recordKey) {
    QString digits = recordKey.left(19);
    digits.remove(QLatin1Char('-'));
    bool ok = false;
    const quint64 key = digits.toULongLong(&ok, 16);
    if (!ok || digits.size() != 16)
        throw DbError(QStringLiteral("Niepoprawny klucz wiersza: %1").arg(recordKey));
    return static_cast<qint64>(key);
}

QString SearchIndex::keyToText(qint64 key) {
    const QString digits =
        QStringLiteral("%1").arg(static_cast<quint64>(key), 16, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1-%2-%3-0000-000000000000")
        .arg(digits.left(8), digits.mid(8, 4), digits.mid(12, 4));
}

QString SearchIndex::keyLiteral(qint64 key) {
    return QStringLiteral("x'%1'").arg(static_cast<quint64>(key), 16, 16, QLatin1Char('0'));
}

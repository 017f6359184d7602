#include "searchindex.h"

#include "connection.h"
#include "dberror.h"
#include "schema.h"
#include "search.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

// Each searched column is one string: every row's upper-cased text in UTF-8
// followed by a zero byte, in the list's order, with the offset of each
// row's first byte beside it. A NULL value is the single byte 0xFF, which no
// UTF-8 text holds, so that it never matches; a zero character inside a value
// is written as C0 80, so that the zero byte only ever ends a row.
struct SearchIndex::Data {
    std::vector<qint64> keys;
    std::vector<qint32> kinds; // only with a kind column
    struct Column {
        std::string text;
        std::vector<quint32> starts;
    };
    std::vector<Column> columns;
    qint64 changes = 0; // the change counter when the table was read

    int rows() const { return static_cast<int>(keys.size()); }
};

struct SearchIndex::Build {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    bool finished = false;
    std::unique_ptr<Data> data; // null when the read failed or was cancelled
};

namespace {

constexpr char kRowEnd = '\0';
constexpr char kNullValue = '\xFF';

void appendText(std::string& out, const QVariant& value) {
    if (value.isNull()) {
        out += kNullValue;
    } else {
        const QByteArray utf8 = value.toString().toUtf8();
        for (const char byte : utf8) {
            if (byte == kRowEnd)
                out += "\xC0\x80";
            else
                out += byte;
        }
    }
    out += kRowEnd;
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

// A containment pattern taken apart at its "%": the pieces must appear in
// order, each where the one before ended or later. "_" in a piece stands for
// any one character.
struct Pattern {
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

std::string_view rowText(const SearchIndex::Data::Column& column, int row) {
    const size_t start = column.starts[row];
    const size_t end = row + 1 < static_cast<int>(column.starts.size()) ? column.starts[row + 1] - 1
                                                                        : column.text.size() - 1;
    return std::string_view(column.text).substr(start, end - start);
}

QSqlQuery prepared(const QSqlDatabase& db, const QString& statement) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw DbError(query.lastError().databaseText().trimmed());
    return query;
}

void execOrThrow(QSqlQuery& query) {
    if (!query.exec())
        throw DbError(query.lastError().databaseText().trimmed());
}

QString changesStatement(const QString& table) {
    return QStringLiteral("select gen_id(%1, 0) from rdb$database")
        .arg(schema::changeCounterOf(table));
}

QString keyExpression() {
    return QStringLiteral("uuid_to_char(rdb$db_key || x'0000000000000000')");
}

const QString kKeyCondition =
    QStringLiteral("rdb$db_key = cast(left(char_to_uuid(?), 8) as char(8) character set octets)");

// What a read of the table selects: the key, the kind, each searched column.
QString rowsStatement(const SearchIndex::Definition& definition, const QString& where) {
    QStringList columns{keyExpression()};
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
    QSqlQuery rows = prepared(db, rowsStatement(definition, QString()));
    execOrThrow(rows);
    data->columns.resize(definition.columns.size());
    const int firstText = definition.kindColumn.isEmpty() ? 1 : 2;
    while (rows.next()) {
        if (cancelled)
            return nullptr;
        data->keys.push_back(SearchIndex::keyFromText(rows.value(0).toString()));
        if (firstText == 2)
            data->kinds.push_back(rows.value(1).toInt());
        for (size_t c = 0; c < data->columns.size(); ++c) {
            SearchIndex::Data::Column& column = data->columns[c];
            if (column.text.size() > std::numeric_limits<quint32>::max() / 2)
                throw DbError(QStringLiteral("Tabela %1 jest za duża do wyszukiwania w pamięci.")
                                  .arg(definition.table));
            column.starts.push_back(static_cast<quint32>(column.text.size()));
            appendText(column.text, rows.value(firstText + static_cast<int>(c)));
        }
    }
    if (rows.lastError().isValid())
        throw DbError(rows.lastError().databaseText());
    return data;
}

} // namespace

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

// The read runs on a connection of its own, in a thread of its own, so that
// typing never waits for it.
//
// The change counter is taken here, before the read begins: every change
// counted by then is in what the read sees, and every row this program
// writes from now on is noted and read again once the read is taken in. So
// the counter then matches exactly when nothing else wrote meanwhile; when
// something did, it does not match, and the table is read again.
void SearchIndex::build() {
    drop();
    qint64 changes = 0;
    try {
        QSqlDatabase db = connection_->db();
        changes = changesCounted(db);
    } catch (const DbError&) {
        return; // the engine answers the searches
    }
    auto build = std::make_shared<Build>();
    build_ = build;
    writtenDuringBuild_.clear();
    worker_ = std::thread(
        [build, changes, definition = definition_, open = connection_->readerOpener()]() {
            std::unique_ptr<Data> data;
            {
                const QString name = QStringLiteral("szukanie-%1-%2")
                                         .arg(definition.table)
                                         .arg(reinterpret_cast<quintptr>(build.get()));
                try {
                    QSqlDatabase db = open(name);
                    data = readTable(definition, db, build->cancelled);
                    if (data)
                        data->changes = changes;
                    db.close();
                } catch (const DbError&) {
                    data.reset(); // the engine answers the searches instead
                }
                QSqlDatabase::removeDatabase(name);
            }
            const std::lock_guard lock(build->mutex);
            build->data = std::move(data);
            build->finished = true;
        });
}

void SearchIndex::drop() {
    if (build_)
        build_->cancelled = true;
    if (worker_.joinable())
        worker_.join();
    build_.reset();
    data_.reset();
    writtenDuringBuild_.clear();
}

bool SearchIndex::waitUntilReady() {
    if (worker_.joinable())
        worker_.join();
    takeFinishedBuild();
    return data_ != nullptr;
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
    data_ = std::move(build_->data);
    build_.reset();
    if (!data_)
        return;
    // Rows this program wrote during the read may or may not be in it: each
    // is read again.
    expectedChanges_ = data_->changes + static_cast<qint64>(writtenDuringBuild_.size());
    const std::vector<qint64> written = std::exchange(writtenDuringBuild_, {});
    QSqlDatabase db = connection_->db();
    for (const qint64 key : written)
        takeInRow(db, key, false);
}

qint64 SearchIndex::changesCounted(QSqlDatabase& db) const {
    QSqlQuery changes = prepared(db, changesStatement(definition_.table));
    execOrThrow(changes);
    if (!changes.next())
        throw DbError(changes.lastError().databaseText().trimmed());
    return changes.value(0).toLongLong();
}

std::optional<std::vector<qint64>> SearchIndex::find(const QString& column, const QString& pattern,
                                                     std::optional<int> kind) {
    takeFinishedBuild();
    const auto c = definition_.columns.indexOf(column.toUpper());
    if (!data_ || c < 0 || (kind && definition_.kindColumn.isEmpty()))
        return std::nullopt;
    if (pattern.size() > search::kWidestParameter)
        return std::vector<qint64>(); // longer than any text the engine holds
    QSqlDatabase db = connection_->db();
    if (changesCounted(db) != expectedChanges_) {
        build(); // written elsewhere: read again; the engine answers meanwhile
        return std::nullopt;
    }
    // The engine upper-cases the pattern, as it does in its own condition.
    QSqlQuery upper =
        prepared(db, QStringLiteral("select upper(cast(? as varchar(8191))) from rdb$database"));
    upper.bindValue(0, pattern);
    execOrThrow(upper);
    if (!upper.next())
        return std::nullopt;
    const Pattern wanted(upper.value(0).toString());

    const Data::Column& text = data_->columns[c];
    std::vector<qint64> found;
    auto consider = [&](int row) {
        if (kind && data_->kinds[row] != *kind)
            return;
        if (wanted.matches(rowText(text, row)))
            found.push_back(data_->keys[row]);
    };
    if (wanted.anchor.empty()) {
        for (int row = 0; row < data_->rows(); ++row)
            consider(row);
        return found;
    }
    const std::boyer_moore_horspool_searcher searcher(wanted.anchor.begin(), wanted.anchor.end());
    auto from = text.text.begin();
    while (true) {
        const auto hit = std::search(from, text.text.end(), searcher);
        if (hit == text.text.end())
            break;
        const auto offset = static_cast<quint32>(hit - text.text.begin());
        const int row =
            static_cast<int>(std::upper_bound(text.starts.begin(), text.starts.end(), offset) -
                             text.starts.begin()) -
            1;
        consider(row);
        from = row + 1 < data_->rows() ? text.text.begin() + text.starts[row + 1] : text.text.end();
    }
    return found;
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
    try {
        QSqlDatabase db = connection_->db();
        takeInRow(db, key, deleted);
    } catch (const DbError&) {
        // The write itself stands; the index is read again before the next search.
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
    QSqlQuery compare = prepared(
        db, QStringLiteral(
                "select case when a.%1 is null and b.%1 is null then 0 when a.%1 is null then -1 "
                "when b.%1 is null then 1 when a.%1 < b.%1 then -1 when a.%1 > b.%1 then 1 "
                "else 0 end from %2 a cross join %2 b where a.%3 and b.%3")
                .arg(order, definition_.table, kKeyCondition));
    auto before = [&](qint64 other) {
        compare.bindValue(0, keyToText(key));
        compare.bindValue(1, keyToText(other));
        execOrThrow(compare);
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
    Data& data = *data_;
    const auto held = std::find(data.keys.begin(), data.keys.end(), key);
    if (held != data.keys.end()) {
        const int row = static_cast<int>(held - data.keys.begin());
        for (Data::Column& column : data.columns) {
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
    QSqlQuery read = prepared(db, rowsStatement(definition_, kKeyCondition));
    read.bindValue(0, keyToText(key));
    execOrThrow(read);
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
    for (Data::Column& column : data.columns) {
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
    for (const Data::Column& column : data_->columns)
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

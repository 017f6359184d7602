#include "core/data/searchindex.h"
#include "core/data/searchindexdata.h"

#include "core/data/connection.h"
#include "core/data/engine.h"
#include "core/data/schema.h"
#include "core/data/search.h"
#include "core/data/statement.h"
#include "core/errors.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string_view>

namespace {

using searchindexrows::appendText;
using searchindexrows::countBytes;
using searchindexrows::kNullValue;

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

// A read of the whole table: each row's key as its 8 bytes, then what is
// held of it, in the list's order.
QString tableStatement(const SearchIndex::Definition& definition) {
    const QStringList columns =
        QStringList{QStringLiteral("rdb$db_key")} + searchindexrows::heldColumns(definition);
    QString statement = QStringLiteral("select %1 from %2")
                            .arg(columns.join(QStringLiteral(", ")), definition.table);
    if (!definition.orderColumn.isEmpty())
        statement += QStringLiteral(" order by ") + definition.orderColumn;
    return statement;
}

// While the table is read, the rows read so far are handed over at least
// this often, so that a search's first screen is not kept waiting.
constexpr auto kHandOverEvery = std::chrono::milliseconds(40);

// A search for `wanted` among a block's rows from `fromRow`, until
// `wantedCount` more keys are found; returns the first row not looked at.
// Where the pattern holds a run of plain letters the column is searched
// for that run (every matching row holds it), and only the rows it turns
// up in are matched in full.
int scanBlock(const SearchIndex::Block& block, int column, const SearchIndex::Pattern& wanted,
              const TextSearch* anchor, std::optional<int> kind, int fromRow, size_t wantedCount,
              std::vector<qint64>& found) {
    const SearchIndex::Column& texts = block.columns[static_cast<size_t>(column)];
    const int rows = block.rows();
    const size_t enough = found.size() + wantedCount;
    const bool anchorIsPattern =
        wanted.pieces.size() == 1 && wanted.pieces.front() == wanted.anchor;
    auto consider = [&](int row, bool knownToMatch) {
        if (kind && block.kinds[static_cast<size_t>(row)] != *kind)
            return;
        if (knownToMatch || wanted.matches(rowText(texts, row)))
            found.push_back(block.keys[static_cast<size_t>(row)]);
    };
    if (!anchor) {
        int row = fromRow;
        while (row < rows && found.size() < enough)
            consider(row++, false);
        return row;
    }
    if (fromRow >= rows)
        return rows;
    const std::string_view text(texts.text);
    int row = fromRow;
    for (size_t at = anchor->next(text, texts.starts[row]); at != std::string_view::npos;) {
        // Hits come in order: the row holding this one is at or after the last.
        while (row + 1 < rows && texts.starts[row + 1] <= at)
            ++row;
        consider(row, anchorIsPattern);
        if (++row >= rows || found.size() >= enough)
            return row;
        at = anchor->next(text, texts.starts[row]);
    }
    return rows;
}

// Taking in a written row costs about three statements, as long as reading
// about a hundred rows of the table: a journal that long against the table
// is passed over, and the table read (which also hands over its rows as it
// goes). A short journal is always taken: it costs a fraction of a second.
constexpr size_t kRowsReadWhileOneIsTakenIn = 100;
constexpr size_t kShortJournal = 200;

// Rows the engine walks in its index, reading each, about as quickly as
// it reads a screenful of rows by their keys.
constexpr size_t kQuickForEngine = 1000;

} // namespace

struct SearchIndex::Build {
    std::atomic<bool> cancelled{false};
    bool fromFile = false; // a kept file is tried first
    Stamp stamp;           // where the table stands as the read starts
    bool keptAsIs = false; // the kept file was the table as it stands
    std::mutex mutex;
    std::condition_variable handedOver; // rows arrived, or the read ended
    Blocks arrived;                     // read, not yet taken by the index
    std::vector<ByteCounts> byteCounts;
    bool finished = false;
    bool whole = false; // finished with every row
};

// One search's keys, found a screenful at a time as the list reads on, in
// the blocks as they were when it began (and, while the table is read, in
// those read since).
class SearchIndex::Cursor : public ChosenKeys {
public:
    Cursor(SearchIndex* reading, Blocks blocks, int column, Pattern pattern,
           std::optional<int> kind, const ByteCounts& counts)
        : reading_(reading), blocks_(std::move(blocks)), column_(column),
          pattern_(std::move(pattern)), kind_(kind) {
        if (!pattern_.anchor.empty())
            anchor_.emplace(pattern_.anchor, counts);
    }

    std::vector<qint64> next(size_t count) override {
        std::vector<qint64> keys;
        if (!ahead_.empty()) {
            const size_t taken = std::min(count, ahead_.size());
            keys.assign(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(taken));
            ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        while (keys.size() < count && block_ < blocks_.size()) {
            const Block& block = *blocks_[block_];
            row_ = scanBlock(block, column_, pattern_, anchor_ ? &*anchor_ : nullptr, kind_, row_,
                             count - keys.size(), keys);
            if (row_ >= block.rows()) {
                ++block_;
                row_ = 0;
            }
        }
        return keys;
    }
    bool atEnd() const override { return !reading_ && ahead_.empty() && block_ >= blocks_.size(); }
    bool waiting() const override { return reading_ && ahead_.empty() && block_ >= blocks_.size(); }
    // The first keys are found ahead, counting the rows looked at.
    bool quickForEngine(size_t count) override {
        if (block_ != 0 || row_ != 0 || !ahead_.empty())
            return false;
        ahead_ = next(count);
        size_t looked = static_cast<size_t>(row_);
        for (size_t b = 0; b < block_; ++b)
            looked += static_cast<size_t>(blocks_[b]->rows());
        return ahead_.size() == count && looked <= kQuickForEngine;
    }
    bool failed() const override { return failed_; }
    void whenMore(std::function<void()> tell) override { tell_ = std::move(tell); }
    void waitForAll() override {
        if (reading_)
            reading_->finishReading();
    }
    void waitForMore() override {
        if (reading_)
            reading_->waitForArrival();
    }

    // From the index, while the table is read.
    void arrive(const Blocks& more) { blocks_.insert(blocks_.end(), more.begin(), more.end()); }
    void end(bool whole) {
        reading_ = nullptr;
        failed_ = !whole;
    }
    void tell() const {
        if (tell_)
            tell_();
    }

private:
    SearchIndex* reading_; // null once every row is in blocks_
    std::vector<std::shared_ptr<Block>> blocks_;
    int column_;
    Pattern pattern_;
    std::optional<TextSearch> anchor_; // refers to pattern_
    std::optional<int> kind_;
    size_t block_ = 0; // the first row not yet looked at
    int row_ = 0;
    std::vector<qint64> ahead_; // found, not yet handed out
    bool failed_ = false;
    std::function<void()> tell_;
};

// The read runs in a thread of its own, so that typing never waits for it.
// Whatever goes wrong here ends as an index not used: the engine answers the
// searches, and the program goes on.
void SearchIndex::readInBackground(std::shared_ptr<Build> build, Definition definition,
                                   Connection::ReaderOpener open, QString file, QString source,
                                   std::function<void()> arrived) {
    bool whole = false;
    try {
        std::unique_ptr<Data> kept;
        if (build->fromFile)
            kept = keptUpToDate(*build, definition, open, file, source);
        if (kept) {
            const std::lock_guard lock(build->mutex);
            build->arrived = std::move(kept->blocks);
            build->byteCounts = std::move(kept->byteCounts);
            whole = true;
        } else {
            whole = readFromDatabase(*build, definition, open, arrived);
        }
    } catch (...) {
        whole = false;
    }
    {
        const std::lock_guard lock(build->mutex);
        build->finished = true;
        build->whole = whole;
    }
    build->handedOver.notify_all();
    arrived();
}

// The file kept from an earlier run, when the table has not changed since
// it was written, or when the journal beside it names every row written
// since: those rows are then read again, here, and not the whole table.
std::unique_ptr<SearchIndex::Data> SearchIndex::keptUpToDate(Build& build,
                                                             const Definition& definition,
                                                             const Connection::ReaderOpener& open,
                                                             const QString& file,
                                                             const QString& source) {
    std::unique_ptr<Data> kept = searchindexfile::load(file, source);
    if (!kept)
        return nullptr;
    const Stamp keptAt{kept->changes, kept->fingerprint};
    if (keptAt == build.stamp) {
        build.keptAsIs = true;
        return kept;
    }
    const auto written = searchindexfile::keysWrittenBetween(
        searchindexfile::readJournal(searchindexfile::journalPathOf(file)), keptAt, build.stamp);
    if (!written ||
        (written->size() > kShortJournal &&
         written->size() * kRowsReadWhileOneIsTakenIn > static_cast<size_t>(kept->rows())))
        return nullptr;
    const QString name = QStringLiteral("dziennik-%1-%2")
                             .arg(definition.table)
                             .arg(reinterpret_cast<quintptr>(&build));
    bool taken = false;
    try {
        QSqlDatabase db = open(name);
        taken = HeldRows(*kept, definition, db).takeIn(*written);
        db.close();
    } catch (const UserError&) {
        taken = false;
    }
    QSqlDatabase::removeDatabase(name);
    return taken ? std::move(kept) : nullptr;
}

// One table at a time, leaving the other core to the windows. The rows
// read are handed over a block at a time, and at least every few dozen
// milliseconds. True when every row was read.
bool SearchIndex::readFromDatabase(Build& build, const Definition& definition,
                                   const Connection::ReaderOpener& open,
                                   const std::function<void()>& arrived) {
    static std::timed_mutex oneAtATime;
    // Waiting for another table's read, but not past a cancel: the
    // cancelling thread waits for this one.
    std::unique_lock reading(oneAtATime, std::defer_lock);
    while (!reading.try_lock_for(std::chrono::milliseconds(20)))
        if (build.cancelled)
            return false;
    const QString name = QStringLiteral("szukanie-%1-%2")
                             .arg(definition.table)
                             .arg(reinterpret_cast<quintptr>(&build));
    const size_t columns = static_cast<size_t>(definition.columns.size());
    const size_t firstText = definition.kindColumn.isEmpty() ? 1 : 2;
    std::vector<ByteCounts> counts(columns);
    std::shared_ptr<Block> block;
    auto handedOverAt = std::chrono::steady_clock::now();
    auto handOver = [&] {
        if (!block)
            return;
        block->sortKeys();
        // What the block grew into while it was filled is given back.
        block->keys.shrink_to_fit();
        block->kinds.shrink_to_fit();
        for (Column& column : block->columns) {
            column.text.shrink_to_fit();
            column.starts.shrink_to_fit();
        }
        {
            const std::lock_guard lock(build.mutex);
            build.arrived.push_back(std::move(block));
        }
        build.handedOver.notify_all();
        block.reset();
        handedOverAt = std::chrono::steady_clock::now();
        arrived();
    };
    bool whole = false;
    try {
        QSqlDatabase db = open(name);
        const QString statement = tableStatement(definition);
        readRows(db, statement, [&](const std::vector<std::optional<std::string_view>>& row) {
            if (build.cancelled)
                return false;
            if (!block) {
                block = std::make_shared<Block>();
                block->columns.resize(columns);
            }
            quint64 key = 0;
            for (const char byte : row[0].value_or(std::string_view()))
                key = (key << 8) | static_cast<unsigned char>(byte);
            block->keys.push_back(static_cast<qint64>(key));
            if (firstText == 2)
                block->kinds.push_back(row[1] ? std::atoi(std::string(*row[1]).c_str()) : 0);
            for (size_t c = 0; c < columns; ++c) {
                Column& column = block->columns[c];
                const size_t start = column.text.size();
                column.starts.push_back(static_cast<quint32>(start));
                appendText(column.text, row[firstText + c]);
                countBytes(counts[c], std::string_view(column.text).substr(start), 1);
            }
            if (block->rows() >= definition.blockRows ||
                std::chrono::steady_clock::now() - handedOverAt >= kHandOverEvery)
                handOver();
            return true;
        });
        db.close();
        whole = !build.cancelled;
    } catch (const UserError&) {
        whole = false;
    }
    QSqlDatabase::removeDatabase(name);
    if (whole) {
        handOver();
        const std::lock_guard lock(build.mutex);
        build.byteCounts = std::move(counts);
    }
    return whole;
}

SearchIndex::SearchIndex(Definition definition, Connection* connection)
    : definition_(std::move(definition)), connection_(connection),
      mailbox_(std::make_unique<QObject>()) {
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

// The change counter is taken here, before the read begins: every change
// counted by then is in what the read sees, and every row this program
// writes from now on is noted and read again once the read is taken in. So
// the counter then matches exactly when nothing else wrote meanwhile; when
// something did, it does not match, and the table is read again.
void SearchIndex::build() {
    drop();
    Stamp stamp;
    try {
        stamp = stampNow();
        QSqlDatabase db = connection_->db();
        source_ = sourceOf(db);
    } catch (const UserError&) {
        return; // the engine answers the searches
    }
    build_ = std::make_shared<Build>();
    build_->fromFile = QFile::exists(fileName());
    build_->stamp = stamp;
    data_ = std::make_unique<Data>();
    data_->byteCounts.resize(static_cast<size_t>(definition_.columns.size()));
    data_->changes = stamp.changes;
    expectedChanges_ = stamp.changes;
    QObject* mailbox = mailbox_.get();
    auto arrived = [this, mailbox] {
        QMetaObject::invokeMethod(
            mailbox, [this] { takeArrived(); }, Qt::QueuedConnection);
    };
    worker_ = std::thread(readInBackground, build_, definition_, connection_->readerOpener(),
                          fileName(), source_, std::move(arrived));
}

QString SearchIndex::fileName() const {
    return searchindexfile::pathOf(connection_->keptFilesStem(), definition_.table);
}

// What a kept file must have been read from: this definition, in this very
// database file (a restored copy is a new file, with new record keys).
QString SearchIndex::sourceOf(QSqlDatabase& db) const {
    Query created = runStatement(db, QStringLiteral("select mon$creation_date from mon$database"));
    if (!created.next())
        throw DbError(QStringLiteral("Baza danych nie podała daty swojego utworzenia."));
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(definition_.table, definition_.orderColumn, definition_.columns.join(QLatin1Char(',')),
             definition_.kindColumn, created.value(0).toDateTime().toString(Qt::ISODateWithMs));
}

// Rows read since the last time are taken, and handed to the searches
// waiting for them; once the read is over, the rows written meanwhile are
// taken in and the file written.
void SearchIndex::takeArrived() {
    if (!build_)
        return;
    Blocks arrived;
    bool finished = false;
    bool whole = false;
    {
        const std::lock_guard lock(build_->mutex);
        arrived.swap(build_->arrived);
        finished = build_->finished;
        whole = build_->whole;
    }
    data_->blocks.insert(data_->blocks.end(), arrived.begin(), arrived.end());
    std::vector<std::shared_ptr<Cursor>> searches;
    for (const std::weak_ptr<Cursor>& each : waiting_)
        if (const auto search = each.lock()) {
            search->arrive(arrived);
            searches.push_back(search);
        }
    if (finished) {
        const bool keptAsIs = build_->keptAsIs && whole && writtenDuringBuild_.empty();
        if (worker_.joinable())
            worker_.join();
        std::vector<ByteCounts> counts = std::move(build_->byteCounts); // the read has ended
        build_.reset();
        waiting_.clear();
        for (const auto& search : searches)
            search->end(whole);
        if (!whole) {
            data_.reset();
        } else {
            data_->byteCounts = std::move(counts);
            // Rows this program wrote during the read may or may not be in
            // it: each is read again.
            expectedChanges_ = data_->changes + static_cast<qint64>(writtenDuringBuild_.size());
            takeInOrForget(std::exchange(writtenDuringBuild_, {}));
            unsaved_ = !keptAsIs;
            saveInBackground();
        }
    }
    if (!arrived.empty() || finished)
        for (const auto& search : searches)
            search->tell();
}

// Asked at every write (for the journal) and every save: prepared once.
SearchIndex::Stamp SearchIndex::stampNow() {
    if (!stamped_)
        stamped_ = std::make_unique<Query>(connection_->db(), stampStatement(definition_.table));
    stamped_->run();
    if (!stamped_->next())
        throw DbError(
            QStringLiteral("Baza danych nie podała stanu tabeli %1.").arg(definition_.table));
    const Stamp stamp{stamped_->value(0).toLongLong(), stamped_->value(1).toLongLong()};
    stamped_->finish();
    return stamp;
}

void SearchIndex::saveSoon() {
    if (!saveTimer_) {
        saveTimer_ = std::make_unique<QTimer>();
        saveTimer_->setSingleShot(true);
        saveTimer_->setInterval(std::chrono::seconds(1));
        QObject::connect(saveTimer_.get(), &QTimer::timeout, mailbox_.get(),
                         [this] { saveInBackground(); });
    }
    // Not put off by further writes: a long run of them is kept as it goes.
    if (!saveTimer_->isActive())
        saveTimer_->start();
}

void SearchIndex::takeInOrForget(std::vector<qint64> keys) {
    if (keys.empty())
        return;
    try {
        QSqlDatabase db = connection_->db();
        if (!HeldRows(*data_, definition_, db).takeIn(std::move(keys)))
            expectedChanges_ = -1;
    } catch (const UserError&) {
        expectedChanges_ = -1;
    }
}

// Kept for the next run when it holds more than the file does and is
// exactly the table as it stands. The file is written on a thread of its
// own from the blocks as they are now; a row written meanwhile changes a
// copy of its block.
void SearchIndex::saveInBackground() {
    if (saveTimer_)
        saveTimer_->stop();
    if (!data_ || build_ || !unsaved_)
        return;
    if (saving_) {
        saveSoon(); // the window never waits for a save under way
        return;
    }
    joinSaver();
    unsaved_ = false;
    Stamp stamp;
    try {
        stamp = stampNow();
    } catch (const UserError&) {
        return; // not kept: the table is read again at the next start
    }
    if (stamp.changes != expectedChanges_)
        return; // written elsewhere: the next search reads the table again
    auto snapshot = std::make_shared<Data>();
    snapshot->blocks = data_->blocks;
    snapshot->byteCounts = data_->byteCounts;
    snapshot->changes = stamp.changes;
    snapshot->fingerprint = stamp.fingerprint;
    // Once written, the journal's entries the file holds go, on this
    // thread, which alone adds to the journal.
    saving_ = true;
    saver_ = std::thread([this, snapshot, file = fileName(), source = source_] {
        if (searchindexfile::save(file, source, *snapshot))
            savedAt_ = snapshot->changes;
        saving_ = false;
        QMetaObject::invokeMethod(
            mailbox_.get(),
            [this] {
                if (!saving_)
                    joinSaver();
            },
            Qt::QueuedConnection);
    });
}

void SearchIndex::joinSaver() {
    if (saver_.joinable())
        saver_.join();
    const qint64 saved = savedAt_.exchange(-1);
    if (saved >= 0)
        searchindexfile::pruneJournal(journalFile(), saved);
}

void SearchIndex::saveNow() {
    joinSaver();
    saveInBackground();
    joinSaver();
}

void SearchIndex::drop() {
    saveNow();
    if (build_)
        build_->cancelled = true;
    if (worker_.joinable())
        worker_.join();
    if (build_) {
        build_.reset();
        std::vector<std::shared_ptr<Cursor>> searches;
        for (const std::weak_ptr<Cursor>& each : std::exchange(waiting_, {}))
            if (const auto search = each.lock()) {
                search->end(false);
                searches.push_back(search);
            }
        for (const auto& search : searches)
            search->tell();
    }
    data_.reset();
    writtenDuringBuild_.clear();
    asked_.reset(); // prepared on a connection that may be closing
    stamped_.reset();
}

bool SearchIndex::waitUntilReady() {
    finishReading();
    joinSaver();
    return data_ && !build_;
}

// Blocks until the read hands over more rows, or ends.
void SearchIndex::waitForArrival() {
    if (!build_)
        return;
    {
        std::unique_lock lock(build_->mutex);
        build_->handedOver.wait(lock,
                                [this] { return !build_->arrived.empty() || build_->finished; });
    }
    takeArrived();
}

void SearchIndex::finishReading() {
    if (worker_.joinable())
        worker_.join();
    takeArrived();
}

// A search with nothing to hand out.
class NoKeys : public ChosenKeys {
public:
    std::vector<qint64> next(size_t) override { return {}; }
    bool atEnd() const override { return true; }
};

std::shared_ptr<ChosenKeys> SearchIndex::find(const QString& column, const QString& pattern,
                                              std::optional<int> kind) {
    takeArrived();
    const auto c = definition_.columns.indexOf(column.toUpper());
    if (!data_ || c < 0 || (kind && definition_.kindColumn.isEmpty()))
        return nullptr;
    if (pattern.size() > search::kWidestParameter)
        return std::make_shared<NoKeys>(); // longer than any text the engine holds
    // One question to the engine a keystroke: the table's change counter,
    // and the pattern upper-cased as the engine does in its own condition.
    if (!asked_) {
        asked_ = std::make_unique<Query>(connection_->db(),
                                         QStringLiteral("select gen_id(%1, 0), upper(cast(? as "
                                                        "varchar(8191))) from rdb$database")
                                             .arg(schema::changeCounterOf(definition_.table)));
    }
    asked_->run({pattern});
    if (!asked_->next())
        return nullptr;
    const qint64 changes = asked_->value(0).toLongLong();
    const QString upperCased = asked_->value(1).toString();
    asked_->finish();
    if (!build_ && changes != expectedChanges_) {
        build(); // written elsewhere: read again, answering from what is read
        if (!data_)
            return nullptr;
    }
    auto search = std::make_shared<Cursor>(build_ ? this : nullptr, data_->blocks,
                                           static_cast<int>(c), Pattern(upperCased), kind,
                                           data_->byteCounts[static_cast<size_t>(c)]);
    if (build_) {
        std::erase_if(waiting_, [](const std::weak_ptr<Cursor>& each) { return each.expired(); });
        waiting_.push_back(search);
    }
    return search;
}

// Noted in the journal first, so that a run ended before the kept file is
// written again leaves the next one what to read again.
void SearchIndex::noteWrite(const QString& recordKey, bool deleted) {
    const qint64 key = keyFromText(recordKey);
    journal(key);
    if (build_) {
        writtenDuringBuild_.push_back(key);
        return;
    }
    if (!data_)
        return; // nothing held: the next read takes the table as it is
    ++expectedChanges_;
    try {
        QSqlDatabase db = connection_->db();
        HeldRows rows(*data_, definition_, db);
        unsaved_ = true;
        if (deleted)
            rows.drop(key);
        else if (!rows.takeIn({key}))
            expectedChanges_ = -1; // written elsewhere too: the next search reads the table
    } catch (const UserError&) {
        // The write itself stands; the table is read again at the next search.
        expectedChanges_ = -1;
    }
    saveSoon();
}

// With the change count and the fingerprint right after the write, which
// the next run checks the journal against.
void SearchIndex::journal(qint64 key) {
    try {
        const Stamp stamp = stampNow();
        searchindexfile::appendToJournal(journalFile(), {key, stamp.changes, stamp.fingerprint});
    } catch (const UserError&) {
        // Not in the journal: the next run finds the gap and reads the table.
    }
}

QString SearchIndex::journalFile() const {
    return searchindexfile::journalPathOf(fileName());
}

size_t SearchIndex::bytesHeld() const {
    if (!data_)
        return 0;
    size_t bytes = 0;
    for (const auto& block : data_->blocks) {
        bytes += sizeof(Block) +
                 (block->keys.capacity() + block->sortedKeys.capacity()) * sizeof(qint64) +
                 block->kinds.capacity() * sizeof(qint32);
        for (const Column& column : block->columns)
            bytes += column.text.capacity() + column.starts.capacity() * sizeof(quint32);
    }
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

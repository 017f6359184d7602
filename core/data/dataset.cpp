#include "core/data/dataset.h"

#include "core/data/connection.h"
#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/schema.h"
#include "core/data/searchindex.h"
#include "core/data/statement.h"
#include "core/errors.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlField>

#include <cmath>
#include <limits>

namespace {

const QString kKeyColumn = QStringLiteral("DB$KEY");
const QString kMasterParam = QStringLiteral("mlink__");

// The engine takes at most 1 500 values in a list; fewer keep statements short.
constexpr size_t kKeysPerRead = 500;

// What a money or quantity column can hold and a printout can spell.
const Decimal kLargestAmount{99999999999, 2};

bool isIntegerType(int typeId) {
    return isNumericType(typeId) && typeId != QMetaType::Double && typeId != QMetaType::Float &&
           typeId != qMetaTypeId<Decimal>();
}

} // namespace

Dataset::Dataset(const QString& name, Connection* connection, QObject* parent)
    : QObject(parent), name_(name), displayName_(name), connection_(connection) {
    setObjectName(name);
    // A closing connection takes its datasets with it; pending edits are dropped.
    connect(connection, &Connection::aboutToClose, this, &Dataset::close);
}

Dataset::~Dataset() {
    if (master_)
        master_->details_.removeAll(this);
    for (Dataset* detail : std::as_const(details_))
        detail->master_ = nullptr;
}

// --- configuration ---------------------------------------------------------

void Dataset::setTableName(const QString& table) {
    blobColumns_.reset();
    table_ = table.toUpper();
}

void Dataset::setParam(const QString& name, const QVariant& value) {
    for (auto& param : params_) {
        if (param.first.compare(name, Qt::CaseInsensitive) == 0) {
            param.second = value;
            return;
        }
    }
    params_.append({name, value});
}

void Dataset::requery(const QStringList& lines, const Params& params) {
    close();
    sql_ = lines;
    params_ = params;
    byKeys_ = false;
    chosen_.reset();
    open();
}

void Dataset::requeryByKeys(const QStringList& lines, const QString& order, const Params& params,
                            std::shared_ptr<ChosenKeys> keys) {
    if (master_)
        throw DbError(
            QStringLiteral("Danych „%1” nie można wybierać po kluczach.").arg(displayName_));
    close();
    sql_ = lines;
    params_ = params;
    byKeys_ = true;
    chosen_ = std::move(keys);
    chosenTaken_ = false;
    chosenWanted_ = 0;
    orderAfterKeys_ = order;
    const ChosenKeys* chosen = chosen_.get();
    chosen_->whenMore([this, chosen] { chosenArrived(chosen); });
    open();
}

void Dataset::setKeyGenerator(const QString& generator, const QString& keyField) {
    generator_ = generator;
    keyField_ = keyField;
}

void Dataset::setMaster(Dataset* master, const QString& masterField, const QString& detailField) {
    if (master_)
        master_->details_.removeAll(this);
    master_ = master;
    masterField_ = masterField;
    detailField_ = detailField;
    if (master_)
        master_->details_.append(this);
}

int Dataset::addBeforePost(std::function<void()> hook) {
    beforePost_.append({++nextHookId_, std::move(hook)});
    return nextHookId_;
}

void Dataset::removeBeforePost(int id) {
    beforePost_.removeIf([id](const auto& entry) { return entry.first == id; });
}

// --- statements ------------------------------------------------------------

namespace {

// The statement's "select * from <table>" part, which the record key can be
// added to and rows written back through; an empty match otherwise.
QRegularExpressionMatch matchSelectStar(const QString& statement) {
    static const QRegularExpression selectStar(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+([A-Za-z_][A-Za-z0-9_$]*)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return selectStar.match(statement);
}

// The one table a select reads, whatever columns it names; none for a join
// or a select within it.
QString tableListed(const QString& statement) {
    static const QRegularExpression fromTable(
        QStringLiteral("^\\s*select\\s.+?\\sfrom\\s+([A-Za-z_][A-Za-z0-9_$]*)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression join(QStringLiteral("\\bjoin\\b|\\bfrom\\s+\\w+\\s*,"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression from(QStringLiteral("\\bfrom\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = fromTable.match(statement);
    if (!match.hasMatch() || join.match(statement).hasMatch() || statement.count(from) != 1)
        return QString();
    return match.captured(1).toUpper();
}

} // namespace

QString Dataset::effectiveStatement() const {
    QString statement;
    if (!table_.isEmpty()) {
        statement = QStringLiteral("select %1 as %2, %3.* from %3")
                        .arg(recordKeyAsText(table_), kKeyColumn, table_);
    } else {
        statement = sql_.join(QLatin1Char('\n'));
        const auto match = matchSelectStar(statement);
        if (match.hasMatch()) {
            const QString table = match.captured(1);
            statement.replace(match.capturedStart(), match.capturedLength(),
                              QStringLiteral("select %1 as %2, %3.* from %3")
                                  .arg(recordKeyAsText(table), kKeyColumn, table));
        } else if (byKeys_) {
            // Rows read by key must say which key each one is.
            static const QRegularExpression select(QStringLiteral("^\\s*select\\s+"),
                                                   QRegularExpression::CaseInsensitiveOption);
            const auto selected = select.match(statement);
            if (selected.hasMatch())
                statement.insert(selected.capturedEnd(),
                                 QStringLiteral("%1 as %2, ").arg(recordKeyAsText(), kKeyColumn));
        }
    }
    if (master_) {
        statement = QStringLiteral("select * from (%1) m$ where m$.%2 = :%3")
                        .arg(statement, detailField_, kMasterParam);
        if (!detailOrder_.isEmpty())
            statement += QStringLiteral(" order by m$.%1").arg(detailOrder_);
    }
    return statement;
}

QString Dataset::writeTable() const {
    return table_.isEmpty() ? updateTable_ : table_;
}

QString Dataset::requireWriteTable() const {
    QString table = writeTable();
    if (table.isEmpty() || keyColumn_ < 0 || ownKeyColumn() < 0)
        throw DbError(QStringLiteral("Danych „%1” nie można tu zmieniać.").arg(displayName_));
    return table;
}

// The table a row is read again from by its own key: the one written, or
// the one a read-only list names its columns of.
QString Dataset::rowTable() const {
    const QString table = writeTable();
    return table.isEmpty() ? listedTable_ : table;
}

int Dataset::ownKeyColumn() const {
    const QString column = schema::ownKeyOf(rowTable());
    return column.isEmpty() ? -1 : fieldIndex(column);
}

// The own key of the current row as it was read: what names it in the
// database, whatever its edit holds.
QVariant Dataset::ownKeyAsRead() const {
    const Row& read = original_ ? *original_ : rows_[current_];
    return read.values[ownKeyColumn()];
}

// --- lifecycle -------------------------------------------------------------

Query Dataset::runStatement(const QString& statement) {
    Query query(connection_->db(), statement);
    Params params = params_;
    if (master_) {
        masterValueUsed_ = masterLinkValue();
        params.append({kMasterParam, masterValueUsed_});
    }
    query.run(params);
    return query;
}

void Dataset::open() {
    close();
    if (byKeys_ && chosenTaken_) {
        // The keys are handed out once: opened again, the statement runs itself.
        byKeys_ = false;
        chosen_.reset();
        if (!orderAfterKeys_.isEmpty())
            sql_ << orderAfterKeys_;
    }
    std::vector<qint64> firstKeys;
    if (byKeys_) {
        firstKeys = chosen_->next(static_cast<size_t>(fetchBatch_));
        chosenTaken_ = true;
    }
    Query query = runStatement(byKeys_ ? chosenRowsStatement(firstKeys) : effectiveStatement());

    QSqlRecord record = query.record();
    keyColumn_ = record.indexOf(kKeyColumn);
    if (keyColumn_ >= 0)
        record.remove(keyColumn_);
    const auto match = matchSelectStar(sql_.join(QLatin1Char('\n')));
    updateTable_ = match.hasMatch() ? match.captured(1).toUpper() : QString();
    listedTable_ = tableListed(sql_.join(QLatin1Char('\n')));
    blobColumns_.reset();

    fields_ = record;
    state_ = State::Browse;
    try {
        if (byKeys_) {
            readChosen(query, firstKeys);
            fetchChosen(fetchBatch_ - fetchedCount());
        } else {
            cursor_ = std::make_unique<Query>(std::move(query));
            fetchMore(fetchBatch_);
        }
    } catch (const DbError&) {
        // The statement failed while its first rows were read: the dataset
        // is closed, and every view of it is told so.
        close();
        throw;
    }
    current_ = rows_.isEmpty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.isEmpty();
    emit reopened();
    emit stateChanged();
    emit currentChanged(current_);
    for (Dataset* detail : std::as_const(details_))
        detail->masterMoved();
}

void Dataset::close() {
    if (state_ == State::Inactive)
        return;
    cursor_.reset();
    rows_.clear();
    appendedTail_ = 0;
    original_.reset();
    current_ = -1;
    eof_ = bof_ = true;
    state_ = State::Inactive;
    emit reopened();
    emit stateChanged();
    emit currentChanged(current_);
    for (Dataset* detail : std::as_const(details_))
        detail->masterMoved();
}

QString Dataset::chosenRowsStatement(const std::vector<qint64>& keys) const {
    QString statement = effectiveStatement();
    if (keys.empty()) // the key of a row of the engine's own first table: none of ours
        return statement + QStringLiteral("\n and rdb$db_key = x'0000000000000000'");
    QStringList literals;
    literals.reserve(static_cast<int>(keys.size()));
    for (const qint64 key : keys)
        literals << SearchIndex::keyLiteral(key);
    return statement +
           QStringLiteral("\n and rdb$db_key in (%1)").arg(literals.join(QLatin1Char(',')));
}

// The rows of `keys` that the query found, in the keys' order.
int Dataset::readChosen(Query& query, const std::vector<qint64>& keys) {
    QHash<qint64, Row> found;
    while (query.next()) {
        Row row = rowOf(query);
        found.insert(SearchIndex::keyFromText(row.recordKey), std::move(row));
    }
    QVector<Row> fresh;
    for (const qint64 key : keys) {
        auto row = found.find(key);
        if (row != found.end())
            fresh.append(std::move(*row));
    }
    const int read = static_cast<int>(fresh.size());
    if (read > 0)
        insertRows(static_cast<int>(rows_.size()) - appendedTail_, std::move(fresh));
    return read;
}

// Rows no longer meeting the condition drop out, so a read may bring fewer
// rows than keys: reading goes on until `count` rows came or no key is left.
// Keys still being found leave the rest of `count` wanted until they come.
void Dataset::fetchChosen(int count) {
    chosenWanted_ = 0;
    while (count > 0 && chosen_ && !chosen_->atEnd()) {
        const std::vector<qint64> keys =
            chosen_->next(std::min(kKeysPerRead, static_cast<size_t>(count)));
        if (keys.empty()) {
            if (chosen_->waiting())
                chosenWanted_ = count;
            if (chosen_->waiting() || chosen_->failed())
                return;
            continue;
        }
        Query query = runStatement(chosenRowsStatement(keys));
        count -= readChosen(query, keys);
    }
}

// More keys were found in the background: the rows still wanted are read,
// and a list that was empty gets its first row as current. Keys that can
// no longer be found send the statement to the engine. Happening between
// the user's actions, a failure here is left for the next of them to meet.
void Dataset::chosenArrived(const ChosenKeys* keys) {
    if (keys != chosen_.get() || !isActive() || awaiting_)
        return;
    try {
        if (chosen_->failed()) {
            if (!isEditing())
                open();
            return;
        }
        fetchChosen(chosenWanted_);
        currentOnFirstArrived();
    } catch (const DbError&) {
        chosenWanted_ = 0;
    }
}

// Code that reads on needs the rows, not just those found so far.
void Dataset::readMore(int rows) {
    if (chosen_ && chosen_->waiting()) {
        awaiting_ = true;
        chosen_->waitForAll();
        awaiting_ = false;
    }
    if (chosen_ && chosen_->failed()) {
        open(); // the engine reads every row
        return;
    }
    fetchMore(rows);
}

// Code that asks for the current row of a list whose rows are still being
// found (a command given right after a keystroke) waits for the first of
// them, or for the end of the search: the user meant the row to come.
void Dataset::awaitFirstRow() const {
    if (current_ >= 0 || !chosen_ || !chosen_->waiting() || awaiting_)
        return;
    auto* self = const_cast<Dataset*>(this); // rows read on demand, as a grid reads them
    while (self->rows_.isEmpty() && self->chosen_ && self->chosen_->waiting()) {
        self->awaiting_ = true;
        self->chosen_->waitForMore();
        self->awaiting_ = false;
        if (self->chosen_->failed()) {
            self->open();
            return;
        }
        self->fetchChosen(std::max(self->chosenWanted_, fetchBatch_));
    }
    self->currentOnFirstArrived();
}

// A list opened before its first row was found gets it as current once it
// comes, as if it had been there when the list opened.
void Dataset::currentOnFirstArrived() {
    if (current_ >= 0 || rows_.isEmpty())
        return;
    eof_ = false;
    bof_ = true;
    setCurrent(0);
}

void Dataset::fetchMore(int count) {
    if (byKeys_) {
        fetchChosen(count);
        return;
    }
    if (!cursor_)
        return;
    QVector<Row> fresh;
    while (count-- > 0) {
        bool read = false;
        try {
            read = cursor_->next();
        } catch (const DbError&) {
            cursor_.reset();
            throw;
        }
        if (!read) {
            cursor_.reset(); // every row read: its transaction has ended
            break;
        }
        fresh.append(rowOf(*cursor_));
    }
    if (!fresh.isEmpty())
        insertRows(static_cast<int>(rows_.size()) - appendedTail_, std::move(fresh));
}

// The current row of a query: the fields in order, the record key apart.
Dataset::Row Dataset::rowOf(const Query& query) const {
    Row row;
    const int columns = fields_.count();
    row.values.reserve(columns);
    for (int i = 0, source = 0; i < columns; ++i, ++source) {
        if (source == keyColumn_)
            ++source;
        row.values.append(query.value(source));
    }
    if (keyColumn_ >= 0)
        row.recordKey = query.value(keyColumn_).toString().trimmed();
    return row;
}

void Dataset::insertRows(int position, QVector<Row>&& rows) {
    const int count = static_cast<int>(rows.size());
    rows_.insert(position, count, Row{});
    std::move(rows.begin(), rows.end(), rows_.begin() + position);
    if (current_ >= position)
        current_ += count;
    emit rowsInserted(position, count);
}

void Dataset::dropRow(int row) {
    const bool inTail = row >= fetchedCount() - appendedTail_;
    rows_.remove(row);
    if (inTail)
        --appendedTail_;
    emit rowsRemoved(row, 1);
}

void Dataset::readUntil(int row) {
    while (moreToRead() && row >= fetchedCount())
        readMore(std::max(fetchBatch_, row - fetchedCount() + 1));
}

// --- navigation ------------------------------------------------------------

void Dataset::requireActive() const {
    if (state_ == State::Inactive)
        throw DbError(QStringLiteral("Dane „%1” nie są wczytane: baza danych nie jest otwarta "
                                     "albo ich odczyt się nie powiódł.")
                          .arg(displayName_));
}

void Dataset::requireCurrent() const {
    requireActive();
    awaitFirstRow();
    if (current_ < 0)
        throw DbError(QStringLiteral("Brak wybranego wiersza w danych „%1”.").arg(displayName_));
}

void Dataset::browseOnMove() {
    if (isEditing())
        post();
}

void Dataset::setCurrent(int row) {
    if (row == current_)
        return;
    current_ = row;
    emit currentChanged(current_);
    for (Dataset* detail : std::as_const(details_))
        detail->masterMoved();
}

void Dataset::first() {
    requireActive();
    browseOnMove();
    awaitFirstRow();
    bof_ = true;
    eof_ = rows_.isEmpty();
    setCurrent(rows_.isEmpty() ? -1 : 0);
}

void Dataset::next() {
    requireActive();
    browseOnMove();
    readUntil(current_ + 1);
    if (current_ + 1 < fetchedCount()) {
        bof_ = false;
        eof_ = false;
        setCurrent(current_ + 1);
    } else {
        eof_ = true;
    }
}

void Dataset::prior() {
    requireActive();
    browseOnMove();
    if (current_ > 0) {
        eof_ = false;
        setCurrent(current_ - 1);
    } else {
        bof_ = true;
    }
}

void Dataset::last() {
    requireActive();
    browseOnMove();
    while (moreToRead())
        readMore(1000);
    eof_ = true;
    bof_ = rows_.isEmpty();
    setCurrent(static_cast<int>(rows_.size()) - 1);
}

void Dataset::moveTo(int row) {
    requireActive();
    readUntil(row);
    if (row < 0 || row >= fetchedCount() || row == current_)
        return;
    browseOnMove();
    bof_ = eof_ = false;
    setCurrent(row);
}

bool Dataset::isEmpty() const {
    awaitFirstRow();
    return rows_.isEmpty();
}

int Dataset::recordCount() {
    requireActive();
    while (moreToRead())
        readMore(1000);
    currentOnFirstArrived();
    return fetchedCount();
}

// --- editing ---------------------------------------------------------------

void Dataset::startNewRow(int position) {
    rowBeforeInsert_ = current_; // where the current row is again once the new one is gone
    Row row;
    row.values.resize(fields_.count());
    rows_.insert(position, row);
    emit rowsInserted(position, 1);
    original_.reset();
    current_ = -1; // so that setCurrent announces the new row
    setCurrent(position);
    eof_ = bof_ = false;
    setState(State::Insert);
    if (master_ && hasField(detailField_))
        rows_[current_].values[fieldIndex(detailField_)] = masterLinkValue();
    if (afterInsert_)
        afterInsert_(*this);
    emit rowChanged(current_);
}

// A detail row hangs on its master's key: a master row not stored yet is
// stored first, and stays in edit, so that no line is ever stored without
// its document (nor a document before it has a line).
void Dataset::storeNewMaster() {
    if (!master_ || master_->state_ != State::Insert)
        return;
    master_->post();
    master_->edit();
}

void Dataset::insert() {
    storeNewMaster();
    requireActive();
    browseOnMove();
    const int position = current_ < 0 ? 0 : current_;
    if (appendedTail_ > 0 && position >= fetchedCount() - appendedTail_)
        ++appendedTail_; // inserted among the user's appended rows: keep it with them
    startNewRow(position);
}

void Dataset::append() {
    storeNewMaster();
    requireActive();
    browseOnMove();
    // Rows not yet read stay before the new one: it is counted as a tail.
    ++appendedTail_;
    startNewRow(fetchedCount());
}

void Dataset::edit() {
    requireActive();
    if (isEditing())
        return;
    if (rows_.isEmpty()) {
        append();
        return;
    }
    requireCurrent();
    original_ = rows_[current_];
    setState(State::Edit);
}

// A dropped new row leaves the dataset as it was before the insert: the
// same rows, the same current row, nothing written. The state is browsing
// before the row goes, so that no view moving off it can post anything.
void Dataset::cancel() {
    if (state_ == State::Insert) {
        const int row = current_;
        const int previous = rowBeforeInsert_;
        setState(State::Browse);
        dropRow(row);
        current_ = -1;
        setCurrent(rows_.isEmpty() ? -1 : std::clamp(previous, 0, fetchedCount() - 1));
        eof_ = rows_.isEmpty();
        bof_ = current_ <= 0;
    } else if (state_ == State::Edit) {
        rows_[current_] = *original_;
        original_.reset();
        setState(State::Browse);
        emit rowChanged(current_);
    }
}

void Dataset::post() {
    const PendingWrite write = prepareWrite();
    const QVariant key = write.statement.isEmpty()
                             ? QVariant()
                             : runCommittedWrite(connection_->db(), write.statement, write.params);
    completeWrite(key);
}

void Dataset::takeTyped() {
    for (const auto& hook : std::as_const(beforePost_))
        hook.second();
}

Dataset::PendingWrite Dataset::prepareWrite() {
    if (!isEditing())
        throw DbError(QStringLiteral("Dane „%1” nie są w trakcie edycji.").arg(displayName_));
    takeTyped();
    deriveFields();
    requireWriteTable();
    return state_ == State::Insert ? insertStatement() : updateStatement();
}

void Dataset::completeWrite(const QVariant& returnedKey) {
    if (state_ == State::Insert) {
        takeStoredRow(returnedKey);
    } else if (original_ && rows_[current_].values != original_->values) {
        requireWritten(returnedKey);
        takeStoredRow(ownKeyAsRead());
    }
    original_.reset();
    setState(State::Browse);
    emit rowChanged(current_);
    for (Dataset* detail : std::as_const(details_))
        detail->masterMoved();
}

void Dataset::remove() {
    requireCurrent();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    const PendingWrite write = prepareRemove();
    requireRemoved(runCommittedWrite(connection_->db(), write.statement, write.params));
    completeRemove();
}

Dataset::PendingWrite Dataset::prepareRemove() {
    requireCurrent();
    if (state_ == State::Insert)
        throw DbError(QStringLiteral("Dane „%1”: nowego wiersza nie ma jeszcze w bazie danych.")
                          .arg(displayName_));
    if (state_ == State::Edit)
        cancel();
    const QString table = requireWriteTable();
    const int keyColumn = ownKeyColumn();
    const QString key = fields_.fieldName(keyColumn);
    PendingWrite write;
    write.params << ownKeyAsRead();
    QString unchanged;
    for (int i = 0; i < fields_.count(); ++i)
        if (i != keyColumn && !blobColumns().contains(fields_.fieldName(i).toUpper()))
            unchanged += unchangedCondition(i, rows_[current_].values[i], write.params);
    write.statement =
        QStringLiteral("delete from %1 where %2 = ?%3 returning %2").arg(table, key, unchanged);
    return write;
}

void Dataset::requireRemoved(const QVariant& returnedKey) const {
    if (returnedKey.isNull())
        throw DbError(QStringLiteral("Dane „%1”: ten wiersz został w międzyczasie zmieniony lub "
                                     "usunięty na innym stanowisku albo w innym oknie. Nic nie "
                                     "usunięto: otwórz dane ponownie i zobacz, co w nich jest.")
                          .arg(displayName_));
}

void Dataset::completeRemove() {
    connection_->noteWrite(requireWriteTable(), rows_[current_].recordKey, true);
    const int row = current_;
    dropRow(row);
    readUntil(row);
    current_ = -1;
    setCurrent(rows_.isEmpty() ? -1 : std::min(row, fetchedCount() - 1));
    eof_ = rows_.isEmpty();
}

void Dataset::rereadCurrent() {
    requireCurrent();
    if (isEditing())
        throw DbError(QStringLiteral("Dane „%1” są w trakcie edycji.").arg(displayName_));
    if (ownKeyColumn() < 0)
        throw DbError(QStringLiteral("Wiersza danych „%1” nie można odczytać ponownie: lista nie "
                                     "ma jego klucza.")
                          .arg(displayName_));
    takeStoredRow(rows_[current_].values[ownKeyColumn()]);
    emit rowChanged(current_);
}

void Dataset::setState(State state) {
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

void Dataset::drawKeyIfEmpty() {
    if (generator_.isEmpty() || !hasField(keyField_))
        return;
    const int column = fieldIndex(keyField_);
    if (!rows_[current_].values[column].isNull())
        return;
    Query query =
        ::runStatement(connection_->db(),
                       QStringLiteral("select gen_id(%1, 1) from rdb$database").arg(generator_));
    if (!query.next())
        throw DbError(QStringLiteral("Baza danych nie podała nowego klucza (%1).").arg(generator_));
    rows_[current_].values[column] = query.value(0).toLongLong();
}

Dataset::PendingWrite Dataset::insertStatement() {
    const QString table = requireWriteTable();
    drawKeyIfEmpty();
    const Row& row = rows_[current_];
    QStringList columns;
    QStringList placeholders;
    PendingWrite write;
    for (int i = 0; i < fields_.count(); ++i) {
        if (row.values[i].isNull())
            continue;
        columns << fields_.fieldName(i);
        placeholders << QStringLiteral("?");
        write.params << row.values[i];
    }
    const QString key = fields_.fieldName(ownKeyColumn());
    write.statement =
        columns.isEmpty()
            ? QStringLiteral("insert into %1 default values returning %2").arg(table, key)
            : QStringLiteral("insert into %1 (%2) values (%3) returning %4")
                  .arg(table, columns.join(QStringLiteral(", ")),
                       placeholders.join(QStringLiteral(", ")), key);
    return write;
}

// Only the columns that changed; none changed, nothing to write. Written
// only while those columns still hold what this desk read: another desk's
// change of them meanwhile is kept, and this write changes nothing (see
// requireWritten). Long texts (blobs) are not compared.
Dataset::PendingWrite Dataset::updateStatement() {
    const QString table = requireWriteTable();
    const Row& row = rows_[current_];
    QStringList assignments;
    QString unchanged;
    QVariantList readValues;
    PendingWrite write;
    for (int i = 0; i < fields_.count(); ++i) {
        const QVariant& before = original_->values[i];
        const QVariant& after = row.values[i];
        if (before.isNull() == after.isNull() && before == after)
            continue;
        const QString column = fields_.fieldName(i);
        assignments << QStringLiteral("%1 = ?").arg(column);
        write.params << after;
        if (!blobColumns().contains(column.toUpper()))
            unchanged += unchangedCondition(i, before, readValues);
    }
    if (assignments.isEmpty())
        return write;
    const QString key = fields_.fieldName(ownKeyColumn());
    write.params << ownKeyAsRead() << readValues;
    write.statement = QStringLiteral("update %1 set %2 where %3 = ?%4 returning %3")
                          .arg(table, assignments.join(QStringLiteral(", ")), key, unchanged);
    return write;
}

// " and <column> holds `read`", its parameters added to `params`. A time
// is compared to the millisecond, as the driver reads it: a time written
// with finer parts (by another program, say) still counts as unchanged.
QString Dataset::unchangedCondition(int column, const QVariant& read, QVariantList& params) const {
    const QString name = fields_.fieldName(column);
    if (fields_.field(column).metaType().id() != QMetaType::QDateTime) {
        params << read;
        return QStringLiteral(" and %1 is not distinct from ?").arg(name);
    }
    if (read.isNull())
        return QStringLiteral(" and %1 is null").arg(name);
    params << read;
    return QStringLiteral(" and datediff(millisecond from cast(? as timestamp) to %1) = 0")
        .arg(name);
}

const QSet<QString>& Dataset::blobColumns() const {
    if (!blobColumns_) {
        Query query = ::runStatement(
            connection_->db(),
            QStringLiteral(
                "select trim(f.rdb$field_name) from rdb$relation_fields f join rdb$fields t on "
                "t.rdb$field_name = f.rdb$field_source where f.rdb$relation_name = ? and "
                "t.rdb$field_type = 261"),
            {writeTable().toUpper()});
        QSet<QString> columns;
        while (query.next())
            columns.insert(query.value(0).toString());
        blobColumns_ = std::move(columns);
    }
    return *blobColumns_;
}

void Dataset::requireWritten(const QVariant& returnedKey) const {
    if (!returnedKey.isNull() || state_ != State::Edit)
        return;
    Query query = ::runStatement(connection_->db(),
                                 QStringLiteral("select count(*) from %1 where %2 = ?")
                                     .arg(writeTable(), fields_.fieldName(ownKeyColumn())),
                                 {ownKeyAsRead()});
    if (query.next() && query.value(0).toInt() > 0)
        throw DbError(QStringLiteral("Dane „%1”: ktoś zmienił ten wiersz w międzyczasie na "
                                     "innym stanowisku. Twoich zmian nie zapisano, a tamte "
                                     "zostały: anuluj edycję (Esc), otwórz dane ponownie i "
                                     "wprowadź zmiany jeszcze raz.")
                          .arg(displayName_));
    throw DbError(QStringLiteral("Zapisywany wiersz został w międzyczasie usunięty z bazy danych; "
                                 "nie można go zapisać."));
}

// The current row as stored under `key`, read back; the searches learn of
// the write.
void Dataset::takeStoredRow(const QVariant& key) {
    rows_[current_] = readRowByOwnKey(key);
    connection_->noteWrite(rowTable(), rows_[current_].recordKey, false);
}

Dataset::Row Dataset::readRowByOwnKey(const QVariant& key) const {
    const QString table = rowTable();
    Query query = ::runStatement(
        connection_->db(),
        QStringLiteral("select %1 as %2, %3.* from %3 where %4 = ?")
            .arg(recordKeyAsText(table), kKeyColumn, table, fields_.fieldName(ownKeyColumn())),
        {key});
    if (key.isNull() || !query.next())
        throw DbError(QStringLiteral("Zapisanego wiersza nie można odczytać z bazy danych."));
    Row row;
    row.recordKey = query.value(0).toString().trimmed();
    const QSqlRecord record = query.record();
    row.values.resize(fields_.count());
    for (int i = 0; i < fields_.count(); ++i) {
        const int source = record.indexOf(fields_.fieldName(i));
        if (source >= 0)
            row.values[i] = query.value(source);
    }
    return row;
}

// --- fields ----------------------------------------------------------------

QStringList Dataset::fieldNames() const {
    QStringList names;
    for (int i = 0; i < fields_.count(); ++i)
        names << fields_.fieldName(i);
    return names;
}

int Dataset::fieldIndex(const QString& name) const {
    for (int i = 0; i < fields_.count(); ++i)
        if (fields_.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Dataset::requireField(const QString& name) const {
    requireActive();
    const int index = fieldIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("Dane „%1” nie mają pola %2.").arg(displayName_, name));
    return index;
}

QVariant Dataset::value(const QString& field) const {
    const int column = requireField(field);
    if (current_ < 0)
        return QVariant();
    return rows_[current_].values[column];
}

QString Dataset::text(const QString& field) const {
    const QVariant v = value(field);
    return v.isNull() ? QString() : v.toString();
}

std::optional<qint64> Dataset::grosze(const QString& field) const {
    return scaledValue(value(field), 2);
}

std::optional<qint64> Dataset::groszeAt(int row, const QString& field) const {
    return scaledValue(valueAt(row, requireField(field)), 2);
}

void Dataset::setGrosze(const QString& field, qint64 grosze) {
    setValue(field, QVariant::fromValue(Decimal{grosze, 2}));
}

std::optional<qint64> Dataset::thousandths(const QString& field) const {
    return scaledValue(value(field), 3);
}

void Dataset::setThousandths(const QString& field, qint64 thousandths) {
    setValue(field, QVariant::fromValue(Decimal{thousandths, 3}));
}

// A value for a column of the dataset: a date as the midnight of its day, a
// number (typed, or given as any number) as the column holds it, exactly;
// a NUMERIC rounded to its places as the engine would round it.
QVariant Dataset::coerce(int column, const QVariant& value) const {
    if (value.isNull())
        return QVariant();
    const QSqlField field = fields_.field(column);
    const int type = field.metaType().id();
    const int given = value.metaType().id();
    if (type == QMetaType::QDateTime && given == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0));
    if (!isNumericType(type) || (given != QMetaType::QString && !isNumericType(given)))
        return value;
    if (isIntegerType(type) && isIntegerType(given))
        return value; // keys and counters as they come
    if (given == QMetaType::QString && value.toString().trimmed().isEmpty())
        return QVariant();
    const std::optional<Decimal> number = decimalOf(value);
    if (!number) {
        // Digits too many to hold are a number still: too large a one.
        static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+([.,]\\d*)?$"));
        const QString typed = value.toString().trimmed();
        if (digits.match(withoutGrouping(typed)).hasMatch())
            throw ValueError(QStringLiteral("Liczba %1 jest poza zakresem, który program zapisuje "
                                            "i drukuje dokładnie (najwyżej 999 999 999,99).")
                                 .arg(typed));
        throw ValueError(QStringLiteral("„%1” nie jest poprawną liczbą.").arg(typed));
    }
    if (isIntegerType(type)) {
        const qint64 whole = *number->unitsAt(0);
        if (whole > std::numeric_limits<qint32>::max() ||
            whole < -std::numeric_limits<qint32>::max())
            throw ValueError(QStringLiteral("Liczba %1 jest za duża.").arg(localNumber(*number)));
        return QVariant(static_cast<qlonglong>(whole));
    }
    const std::optional<Decimal> held = number->withPlaces(field.precision());
    if (!held || kLargestAmount < *held || *held < Decimal{-kLargestAmount.units, 2})
        throw ValueError(QStringLiteral("Liczba %1 jest poza zakresem, który program zapisuje "
                                        "i drukuje dokładnie (najwyżej 999 999 999,99).")
                             .arg(localNumber(*number)));
    return QVariant::fromValue(*held);
}

void Dataset::setValue(const QString& field, const QVariant& value) {
    const int column = requireField(field);
    if (!isEditing())
        throw DbError(QStringLiteral("Dane „%1” nie są w trakcie edycji.").arg(displayName_));
    const QVariant stored = coerce(column, value);
    QVariant& slot = rows_[current_].values[column];
    if (slot.isNull() == stored.isNull() && slot == stored)
        return;
    slot = stored;
    emit rowChanged(current_);
}

QVariant Dataset::valueAt(int row, int column) const {
    if (row < 0 || row >= fetchedCount() || column < 0 || column >= fields_.count())
        return QVariant();
    return rows_[row].values[column];
}

bool Dataset::isNumericField(int column) const {
    return column >= 0 && column < fields_.count() &&
           isNumericType(fields_.field(column).metaType().id());
}

int Dataset::textLimit(const QString& field) const {
    const int column = fieldIndex(field);
    if (column < 0 || fields_.field(column).metaType().id() != QMetaType::QString)
        return 0;
    // The driver gives the width in bytes; the connection speaks UTF-8, which
    // the engine counts as four bytes a character. Long text has no limit.
    const int bytes = static_cast<int>(fields_.field(column).length());
    return bytes > 8 ? bytes / 4 : 0;
}

// --- master and detail -----------------------------------------------------

QVariant Dataset::masterLinkValue() const {
    if (!master_ || !master_->isActive() || master_->recNo() < 0 ||
        !master_->hasField(masterField_))
        return QVariant();
    return master_->value(masterField_);
}

void Dataset::masterMoved() {
    if (!master_->isActive()) {
        close();
        return;
    }
    const QVariant link = masterLinkValue();
    if (isActive() && link.isNull() == masterValueUsed_.isNull() && link == masterValueUsed_)
        return;
    if (isEditing())
        post();
    open();
}

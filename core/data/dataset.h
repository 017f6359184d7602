#pragma once

#include "core/data/query.h"

#include <QObject>
#include <QSet>

#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Connection;

// A statement for a window's dataset with its values, as the core makes it:
// windows say what to show, never how to find it.
struct Listing {
    QStringList lines;
    QVector<QPair<QString, QVariant>> params;
};

// Keys of rows chosen beforehand, handed out in their order as a dataset
// reads on.
class ChosenKeys {
public:
    virtual ~ChosenKeys() = default;
    // Up to `count` further keys; fewer only when none are left after them.
    virtual std::vector<qint64> next(size_t count) = 0;
    virtual bool atEnd() const = 0;
    // No key at hand now, but more may come: the keys are still being
    // found in the background, and `whenMore` is called as they come.
    virtual bool waiting() const { return false; }
    // The keys can no longer be found this way: the engine must answer.
    virtual bool failed() const { return false; }
    virtual void whenMore(std::function<void()> tell) { (void)tell; }
    // Waits until every key can be handed out, for a reader of every row.
    virtual void waitForAll() {}
    // Waits until more keys can be handed out, or none will come.
    virtual void waitForMore() {}
    // Whether the engine, walking the rows in order itself, would find the
    // first `count` keys after looking at just a few rows: the search is
    // then as quick in the engine, without handing it keys.
    virtual bool quickForEngine(size_t count) {
        (void)count;
        return false;
    }
};

// A dataset is the one shared buffer of rows for a table or a query: every
// window that shows or edits it sees the same current row and state.
//
// Rows are read from the engine as they are needed (a grid asks for more as
// it scrolls), so opening a selection of 100 000 rows reads only the first
// screenful. A row is saved and deleted by its table's own key (see
// schema::ownKeys) and only while it still holds what was read: never by the
// engine's record key, which the engine gives to a later insert once the row
// it named is deleted and collected.
class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };

    Dataset(const QString& name, Connection* connection, QObject* parent = nullptr);
    ~Dataset() override;

    // --- configuration -------------------------------------------------
    // A table dataset holds every row of one table.
    void setTableName(const QString& table);
    const QString& tableName() const { return table_; }
    // A query dataset holds the rows of its query text. Texts of the form
    // "select * from <table> ..." can be written back to that table.
    QStringList& sql() { return sql_; }
    const QStringList& sql() const { return sql_; }
    void setSql(const QStringList& lines) { sql_ = lines; }
    void setParam(const QString& name, const QVariant& value);
    void clearParams() { params_.clear(); }
    // A window's re-query: closed, the query text replaced by these lines
    // and the parameters by these (those of the earlier text are dropped),
    // opened again.
    using Params = QVector<QPair<QString, QVariant>>;
    void requery(const QStringList& lines, const Params& params = {});
    void requery(const Listing& listing) { requery(listing.lines, listing.params); }
    // A re-query whose rows were chosen beforehand: `keys` hands out their
    // record keys, in the order to show them. `lines` select from one table
    // and end in their where clause; each read narrows them to its share of
    // the keys, so that a row shows only while it still meets the condition.
    // Opened again later, the dataset runs `lines` with `order` itself.
    void requeryByKeys(const QStringList& lines, const QString& order, const Params& params,
                       std::shared_ptr<ChosenKeys> keys);
    // A new row saved with `keyField` empty first draws the generator's next value.
    void setKeyGenerator(const QString& generator, const QString& keyField);
    // Makes this dataset the detail of `master`: it holds only the rows whose
    // `detailField` equals the master's current `masterField`.
    void setMaster(Dataset* master, const QString& masterField, const QString& detailField);
    // Detail rows come in this column's order (else as the engine returns them).
    void setDetailOrder(const QString& field) { detailOrder_ = field; }
    void setAfterInsert(std::function<void(Dataset&)> hook) { afterInsert_ = std::move(hook); }
    // Runs before every post: bound controls hand over what is still typed.
    int addBeforePost(std::function<void()> hook);
    // The figures a row stores but does not choose (a line's amounts, a
    // product's gross price) are worked out from what they depend on at
    // every write of the row, after the typed values are taken, whoever
    // writes it. The rule may throw DbError to refuse the row.
    void setDerivedFields(std::function<void(Dataset&)> rule) { derive_ = std::move(rule); }
    // Works them out now, for a window that shows them as the user types.
    void deriveFields() {
        if (derive_ && isEditing())
            derive_(*this);
    }
    void removeBeforePost(int id);
    // How many rows one read from the engine brings.
    void setFetchBatch(int rows) { fetchBatch_ = rows > 0 ? rows : 1; }
    int fetchBatch() const { return fetchBatch_; }
    Connection* connection() const { return connection_; }
    // What the user calls these data ("jednostki miar"): messages name it.
    void setDisplayName(const QString& name) { displayName_ = name; }
    const QString& displayName() const { return displayName_; }

    // --- lifecycle -----------------------------------------------------
    void open();
    void close(); // drops a pending change
    bool isActive() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    bool isEditing() const { return state_ == State::Edit || state_ == State::Insert; }
    // A new row, or a row edited to values other than those stored.
    bool isModified() const {
        return state_ == State::Insert ||
               (state_ == State::Edit && original_ && rows_[current_].values != original_->values);
    }

    // --- navigation ----------------------------------------------------
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int row);
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool isEmpty() const;
    int recordCount(); // reads every remaining row
    int recNo() const { return current_; }

    // Rows read so far; more can be read while canFetchMore() holds.
    int fetchedCount() const { return static_cast<int>(rows_.size()); }
    // A grid reads more rows through these; rows still being found in the
    // background come by themselves, with rowsInserted.
    bool canFetchMore() const {
        return cursor_ != nullptr || (chosen_ && !chosen_->atEnd() && !chosen_->waiting());
    }
    void fetchMore(int rows);

    // --- editing -------------------------------------------------------
    void insert(); // a new row before the current one
    void append(); // a new row after the last one
    void edit();   // on an empty dataset: starts a new row
    void post();   // writes the pending row and commits it

    // A post in two halves, for a caller that writes several datasets in one
    // transaction of its own: the statement of the pending row (empty when
    // nothing changed), and, once it is committed, the row taken as saved
    // with the key the statement returned.
    struct PendingWrite {
        QString statement;
        QVariantList params;
    };
    PendingWrite prepareWrite();
    // Bound controls hand over what is still typed (as before a post).
    void takeTyped();
    void completeWrite(const QVariant& returnedKey);
    // Throws DbError when the pending edit's statement, run with this
    // result, changed nothing: the row was changed on another desk
    // meanwhile, or deleted. A caller with a transaction of its own asks
    // before it commits.
    void requireWritten(const QVariant& returnedKey) const;
    void cancel(); // drops the pending row
    void remove(); // deletes the current row and commits
    // A delete in two halves, as prepareWrite and completeWrite: the
    // statement that deletes the current row, and, once it is committed,
    // the row taken out of the dataset.
    PendingWrite prepareRemove();
    // Throws DbError when the delete, run with this result, found nothing:
    // the row was changed or deleted meanwhile, on another desk or in
    // another window. A caller with a transaction of its own asks before it
    // commits.
    void requireRemoved(const QVariant& returnedKey) const;
    void completeRemove();
    // The current row read again by its own key, after a statement of the
    // caller's changed it (a print stores a document's number, say); the
    // searches learn of the change as of a write of the dataset's own.
    void rereadCurrent();
    void applyUpdates() {
        if (isEditing())
            post();
    }
    void cancelUpdates() {
        if (isEditing())
            cancel();
    }

    // --- fields of the current row (names ignore case) -----------------
    QStringList fieldNames() const;
    int fieldCount() const { return fields_.count(); }
    int fieldIndex(const QString& name) const; // -1 when absent
    bool hasField(const QString& name) const { return fieldIndex(name) >= 0; }
    QVariant value(const QString& field) const;
    QString text(const QString& field) const;
    // Money and quantities, exactly: a NUMERIC column as whole grosze
    // (thousandths), null as none. Every amount the program computes with is
    // read and written through these.
    std::optional<qint64> grosze(const QString& field) const;
    std::optional<qint64> groszeAt(int row, const QString& field) const;
    void setGrosze(const QString& field, qint64 grosze);
    std::optional<qint64> thousandths(const QString& field) const;
    void setThousandths(const QString& field, qint64 thousandths);
    bool isNull(const QString& field) const { return value(field).isNull(); }
    void setValue(const QString& field, const QVariant& value);
    void clearValue(const QString& field) { setValue(field, QVariant()); }

    // Any row already read, for grids.
    QVariant valueAt(int row, int column) const;
    bool isNumericField(int column) const;
    // How many characters a text column holds; 0 when unknown or unlimited.
    int textLimit(const QString& field) const;

    // The statement actually sent to the engine (with the record key added).
    QString effectiveStatement() const;

signals:
    void reopened();              // opened, closed or re-queried
    void currentChanged(int row); // another row became current
    void rowChanged(int row);     // values of a row changed
    void stateChanged();
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int count);

private:
    struct Row {
        // The engine's record key as the row was read: where a search
        // index keeps it, never what a write finds it by. Empty for a row
        // not yet saved.
        QString recordKey;
        QVector<QVariant> values;
    };

    void requireActive() const;
    void requireCurrent() const;
    int requireField(const QString& name) const;
    QString writeTable() const;
    QString requireWriteTable() const;
    void storeNewMaster();
    void startNewRow(int position);
    void browseOnMove();
    void setCurrent(int row);
    void setState(State state);
    void insertRows(int position, QVector<Row>&& rows);
    void readUntil(int row);
    bool moreToRead() const { return cursor_ != nullptr || (chosen_ && !chosen_->atEnd()); }
    void readMore(int rows);
    void chosenArrived(const ChosenKeys* keys);
    void currentOnFirstArrived();
    void awaitFirstRow() const;
    Row rowOf(const Query& query) const;
    QString chosenRowsStatement(const std::vector<qint64>& keys) const;
    Query runStatement(const QString& statement);
    int readChosen(Query& query, const std::vector<qint64>& keys);
    void fetchChosen(int count);
    void dropRow(int row);

    QVariant coerce(int column, const QVariant& value) const;
    void drawKeyIfEmpty();
    PendingWrite insertStatement();
    const QSet<QString>& blobColumns() const;
    PendingWrite updateStatement();
    Row readRowByOwnKey(const QVariant& key) const;
    void takeStoredRow(const QVariant& key);
    QString rowTable() const;
    int ownKeyColumn() const;
    QString unchangedCondition(int column, const QVariant& read, QVariantList& params) const;
    QVariant ownKeyAsRead() const;

    void masterMoved();
    QVariant masterLinkValue() const;

    QString name_;
    QString displayName_;
    Connection* connection_;
    QString table_;
    QStringList sql_;
    QVector<QPair<QString, QVariant>> params_;
    bool byKeys_ = false;
    std::shared_ptr<ChosenKeys> chosen_;
    bool chosenTaken_ = false; // some keys were handed out already
    int chosenWanted_ = 0;     // rows asked for that the keys found so far did not fill
    bool awaiting_ = false;    // waiting for keys found in the background
    QString orderAfterKeys_;
    QString generator_;
    QString keyField_;
    Dataset* master_ = nullptr;
    QString masterField_;
    QString detailField_;
    QString detailOrder_;
    QVector<Dataset*> details_;
    QVariant masterValueUsed_;
    std::function<void(Dataset&)> afterInsert_;
    QVector<QPair<int, std::function<void()>>> beforePost_;
    std::function<void(Dataset&)> derive_;
    int nextHookId_ = 0;
    int fetchBatch_ = 64;

    State state_ = State::Inactive;
    QSqlRecord fields_;
    QString updateTable_;
    std::unique_ptr<Query> cursor_;
    QString listedTable_; // the one table a select names, whatever its columns
    int keyColumn_ = -1;
    QVector<Row> rows_;
    int appendedTail_ = 0; // rows appended by the user, kept after every row still to be read
    int current_ = -1;
    int rowBeforeInsert_ = -1;
    bool eof_ = true;
    bool bof_ = true;
    std::optional<Row> original_;                      // the current row as it was before edit()
    mutable std::optional<QSet<QString>> blobColumns_; // of the write table
};

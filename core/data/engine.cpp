/*
 * Talks to Firebird through its C client API, on the connection handle that a QSqlDatabase's
 * driver holds. A statement is prepared, described, bound and executed inside a transaction, and
 * its results come back as typed QVariants (Query), as raw text bytes (readRows) or as one
 * returned value (WriteTransaction::run). The wrappers own their native handles and release them
 * in destructors, so a transaction left uncommitted by an exception is rolled back. A Query made
 * on a WriteTransaction only borrows it, and the caller decides when to commit. Refusals by the
 * engine pass through throwIfFailed, which sorts them into DbError, WriteConflict and
 * ConnectionLost.
 */
#include "core/data/engine.h"

#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/errors.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlField>

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Goes into sqlsubtype, which for a text variable names its character set.
constexpr short kUtf8CharacterSet = 4;
constexpr unsigned short kDialect = 3;
// Stays under 32767, so that a length always fits the signed short in front of a VARCHAR's bytes.
constexpr int kLongestText = 32765; // bytes of a VARCHAR parameter

QString statusText(const ISC_STATUS* status) {
    QString message;
    char buffer[1024];
    // fb_interpret moves this pointer past what it has rendered and returns 0 at the end of the
    // vector, so the walk is done on a copy and the parts are joined with line breaks.
    const ISC_STATUS* vector = status;
    while (fb_interpret(buffer, sizeof buffer, &vector)) {
        if (!message.isEmpty())
            message += QLatin1Char('\n');
        message += QString::fromUtf8(buffer);
    }
    return message;
}

// Whether the engine's refusal names any of `codes`.
bool carries(const ISC_STATUS* status, std::initializer_list<ISC_STATUS> codes) {
    // The vector is a run of clusters, a kind followed by its value, ended by isc_arg_end. For
    // {isc_arg_gds, code, isc_arg_number, 5, isc_arg_end} the walk stands at 0, 2 and 4 and stops
    // there.
    for (const ISC_STATUS* at = status; *at != isc_arg_end;) {
        const ISC_STATUS kind = at[0];
        if (kind == isc_arg_gds && std::find(codes.begin(), codes.end(), at[1]) != codes.end())
            return true;
        // A counted string takes three slots (kind, length, pointer). A step of two would land on
        // its pointer and read it as a kind.
        at += kind == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// An error has 1 in the first slot and a nonzero code in the second; anything else, a warning
// included, counts as success. Callers use it right after an API call, before the same status
// array is reused.
void throwIfFailed(const ISC_STATUS* status) {
    if (status[0] != 1 || status[1] == 0)
        return;
    // Asked before the conflicts below: one refusal can carry several codes, and when the timeout
    // is among them the user is told of the wait that ran out.
    if (carries(status, {isc_lock_timeout}))
        throw DbError(QStringLiteral("Te same dane zapisuje inne stanowisko i nie skończyło w "
                                     "ciągu %1 s. Nic nie zapisano: spróbuj ponownie za chwilę.")
                          .arg(kLockWaitSeconds));
    if (carries(status, {isc_update_conflict, isc_deadlock, isc_lock_conflict}))
        throw WriteConflict(
            QStringLiteral("Te same dane zapisuje w tej chwili inne stanowisko (albo zmieniło je "
                           "przed chwilą). Nic nie zapisano: spróbuj ponownie za chwilę."));
    // Does not return: every path through throwEngineError ends in a throw.
    throwEngineError(statusText(status));
}

// Gives a copy of the handle, while the connection stays with the QSqlDatabase; nothing that uses
// this copy may detach it. The size is compared before the cast because the QVariant's type
// depends on the driver.
isc_db_handle nativeHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(isc_db_handle))
        throw DbError(QStringLiteral("Brak połączenia z bazą danych."));
    return *static_cast<const isc_db_handle*>(handle.constData());
}

// An XSQLDA of n variables with its own storage.
class Sqlda {
public:
    // XSQLDA ends in an array of variables and declares one itself, so at least one is always
    // allocated. sqln says how many there is room for; a describe call writes the number really
    // needed into sqld, which may be larger.
    explicit Sqlda(short count) : storage_(XSQLDA_LENGTH(count > 0 ? count : 1)) {
        da()->version = SQLDA_VERSION1;
        da()->sqln = count > 0 ? count : 1;
    }
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(storage_.data()); }

private:
    std::vector<char> storage_;
};

// A value as the text the engine converts to the parameter's type.
QByteArray parameterText(const QVariant& value, short scale) {
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The engine's scale is minus the number of decimals: 12.5 for a scale of -2 becomes
        // "12.50". Without a scale, 17 significant digits are enough to bring the same double
        // back.
        return QByteArray::number(value.toDouble(), scale < 0 ? 'f' : 'g', scale < 0 ? -scale : 17);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    case QMetaType::Bool:
        return value.toBool() ? "1" : "0";
    case QMetaType::QByteArray:
        return value.toByteArray();
    default:
        return value.toString().toUtf8();
    }
}

bool isText(short type) {
    return type == SQL_TEXT || type == SQL_VARYING;
}

// Started by the constructor and rolled back by the destructor unless commit() succeeded. It
// cannot be copied, since two owners would end the same handle twice.
class Transaction {
public:
    enum class Kind { Write, WriteOrGiveUp, ConsistentRead, CommittedRead };

    // The kind picks the parameter block sent to the engine. In the waiting one, the 1 after
    // isc_tpb_lock_timeout is the length of the value that follows, so kLockWaitSeconds has to fit
    // in a single byte.
    explicit Transaction(isc_db_handle db, Kind kind = Kind::Write) : db_(db) {
        // A writer waits a while for another desk's transaction on the same
        // rows, never for ever.
        static const char write[] = {isc_tpb_version3,
                                     isc_tpb_write,
                                     isc_tpb_read_committed,
                                     isc_tpb_rec_version,
                                     isc_tpb_wait,
                                     isc_tpb_lock_timeout,
                                     1,
                                     kLockWaitSeconds};
        // With nowait, a row held by another transaction is refused at once instead of after the
        // lock timeout.
        static const char writeOrGiveUp[] = {isc_tpb_version3, isc_tpb_write,
                                             isc_tpb_read_committed, isc_tpb_rec_version,
                                             isc_tpb_nowait};
        // Concurrency gives a snapshot: everything read here shows the database as it stood when
        // the transaction started, whatever others commit meanwhile.
        static const char read[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                                    isc_tpb_nowait};
        // Read only and read committed: the engine holds back no cleaning
        // of old rows for it, however long a list stays open.
        static const char committedRead[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                             isc_tpb_rec_version, isc_tpb_nowait};
        // The blocks are bytes without a terminating zero, so their sizes are passed explicitly.
        const std::string_view parameters =
            kind == Kind::Write           ? std::string_view(write, sizeof write)
            : kind == Kind::WriteOrGiveUp ? std::string_view(writeOrGiveUp, sizeof writeOrGiveUp)
            : kind == Kind::CommittedRead ? std::string_view(committedRead, sizeof committedRead)
                                          : std::string_view(read, sizeof read);
        ISC_STATUS_ARRAY status{};
        isc_start_transaction(status, &handle_, 1, &db_, static_cast<short>(parameters.size()),
                              parameters.data());
        throwIfFailed(status);
    }
    ~Transaction() {
        // A successful commit sets the handle to 0, which leaves nothing to roll back. The
        // rollback's own status is not looked at, as a destructor has nobody to report it to.
        if (handle_) {
            ISC_STATUS_ARRAY status{};
            isc_rollback_transaction(status, &handle_);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    isc_tr_handle* handle() { return &handle_; }
    isc_db_handle* db() { return &db_; }

    void commit() {
        ISC_STATUS_ARRAY status{};
        isc_commit_transaction(status, &handle_);
        throwIfFailed(status); // the destructor rolls back what failed to commit
    }

private:
    isc_db_handle db_;
    isc_tr_handle handle_ = 0;
};

// A long text (a description, say) is written as a blob of its own and its
// id bound.
void bindAsBlob(Transaction& transaction, XSQLVAR& var, const QVariant& value, QByteArray& buffer,
                short& null) {
    // The indicator is -1 for null and 0 for a value, and the engine reads it through var.sqlind.
    null = value.isNull() ? -1 : 0;
    // Holds the blob's id, not its text: isc_create_blob2 writes the id here and the statement
    // then stores it. For a null no blob is created and the zeroed id stays unused.
    buffer = QByteArray(static_cast<int>(sizeof(ISC_QUAD)), '\0');
    if (!value.isNull()) {
        const QByteArray bytes = value.metaType().id() == QMetaType::QByteArray
                                     ? value.toByteArray()
                                     : value.toString().toUtf8();
        ISC_STATUS_ARRAY status{};
        isc_blob_handle blob = 0;
        auto* id = reinterpret_cast<ISC_QUAD*>(buffer.data());
        isc_create_blob2(status, transaction.db(), transaction.handle(), &blob, id, 0, nullptr);
        throwIfFailed(status);
        constexpr int kSegment = 32 * 1024;
        // A segment's length is an unsigned short, so long bytes go in pieces: 70000 bytes are
        // written as 32768, 32768 and 4464. The loop stops at the first piece refused.
        for (qsizetype at = 0; at < bytes.size() && status[1] == 0; at += kSegment) {
            const auto length =
                static_cast<unsigned short>(std::min<qsizetype>(kSegment, bytes.size() - at));
            isc_put_segment(status, &blob, length, bytes.constData() + at);
        }
        // Closing gets a status of its own. With a shared one, a successful close would wipe out
        // the error of a failed segment, and the blob has to be closed before either is thrown.
        ISC_STATUS_ARRAY closing{};
        isc_close_blob(closing, &blob);
        throwIfFailed(status);
        throwIfFailed(closing);
    }
    // The variable keeps pointers to the caller's buffer and indicator, so both must stay in place
    // until the statement has been executed.
    var.sqldata = buffer.data();
    var.sqlind = &null;
}

// Any other value travels as text, which the engine converts to the
// parameter's type (exactly, for a NUMERIC).
void bindAsText(XSQLVAR& var, const QVariant& value, QByteArray& buffer, short& null) {
    // Scale and type are read first, because the lines below overwrite them with those of a
    // VARCHAR.
    const short scale = var.sqlscale;
    const bool wasText = isText(static_cast<short>(var.sqltype & ~1));
    null = value.isNull() ? -1 : 0;
    const QByteArray text = value.isNull() ? QByteArray() : parameterText(value, scale);
    // Measured in UTF-8 bytes, as the engine counts them, though the message gives the number of
    // characters.
    if (text.size() > kLongestText)
        throw DbError(QStringLiteral("Tekst jest za długi, by go zapisać (%1 znaków).")
                          .arg(QString::fromUtf8(text).size()));
    // Layout of a VARCHAR: a two-byte length, then the bytes without a terminator. "12.50" takes
    // seven bytes, the length 5 and five characters.
    buffer.resize(static_cast<int>(sizeof(short)) + text.size());
    const short length = static_cast<short>(text.size());
    std::memcpy(buffer.data(), &length, sizeof length);
    std::memcpy(buffer.data() + sizeof length, text.constData(), text.size());
    // The added 1 is the bit for "may be null"; with it the engine looks at sqlind.
    var.sqltype = SQL_VARYING + 1;
    // The decimal point already stands in the text, so the variable itself carries no scale.
    var.sqlscale = 0;
    // A text parameter keeps the character set the engine described. For other types the subtype
    // means something else and would be misread as a character set.
    if (!wasText)
        var.sqlsubtype = kUtf8CharacterSet;
    var.sqllen = length;
    var.sqldata = buffer.data();
    var.sqlind = &null;
}

// A statement's parameters with their values, bound while it lives.
class Parameters {
public:
    // The buffers and indicators get their full size here and must not grow later, since the
    // variables point into them. Blobs are created during binding, so the transaction has to be
    // the one the statement is executed in.
    Parameters(Transaction& transaction, isc_stmt_handle* statement, const QVariantList& values)
        : in_(static_cast<short>(values.size())), buffers_(values.size()), nulls_(values.size()) {
        ISC_STATUS_ARRAY status{};
        isc_dsql_describe_bind(status, statement, kDialect, in_.da());
        throwIfFailed(status);
        // sqld is the number of marks in the statement, even when there was room for fewer: two
        // values for three marks give 3 against 2 and are refused before a variable is touched.
        if (in_.da()->sqld != values.size())
            throw DbError(QStringLiteral("Zła liczba parametrów polecenia bazy danych."));
        for (int i = 0; i < values.size(); ++i) {
            XSQLVAR& var = in_.da()->sqlvar[i];
            if ((var.sqltype & ~1) == SQL_BLOB)
                bindAsBlob(transaction, var, values[i], buffers_[i], nulls_[i]);
            else
                bindAsText(var, values[i], buffers_[i], nulls_[i]);
        }
        empty_ = values.isEmpty();
    }
    // A statement without parameters is executed with a null descriptor.
    XSQLDA* da() { return empty_ ? nullptr : in_.da(); }

private:
    Sqlda in_;
    std::vector<QByteArray> buffers_;
    std::vector<short> nulls_;
    bool empty_ = true;
};

// A statement executed once, of whose result only the first column of one row is kept, as text.
// Freed by its destructor, while the transaction goes on.
class Statement {
public:
    explicit Statement(Transaction& transaction) : transaction_(transaction) {
        ISC_STATUS_ARRAY status{};
        isc_dsql_allocate_statement(status, transaction_.db(), &handle_);
        throwIfFailed(status);
    }
    ~Statement() {
        ISC_STATUS_ARRAY status{};
        isc_dsql_free_statement(status, &handle_, DSQL_drop);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    QVariant run(const QString& text, const QVariantList& params) {
        ISC_STATUS_ARRAY status{};
        const QByteArray sql = text.toUtf8();
        // Room for one column is enough: prepare writes the description of the first one here and
        // the real number into sqld, which tells whether anything is returned.
        Sqlda out(1);
        isc_dsql_prepare(status, transaction_.handle(), &handle_, 0, sql.constData(), kDialect,
                         out.da());
        throwIfFailed(status);
        Parameters in(transaction_, &handle_, params);

        // The returned value is asked for as a VARCHAR whatever its type, which leaves 4094 bytes
        // after the two of its length.
        QByteArray result(4096, '\0');
        short resultNull = -1;
        const bool returns = out.da()->sqld > 0;
        if (returns) {
            XSQLVAR& var = out.da()->sqlvar[0];
            var.sqltype = SQL_VARYING + 1;
            var.sqllen = static_cast<short>(result.size() - 2);
            var.sqldata = result.data();
            var.sqlind = &resultNull;
            // Only one variable has storage, so the client must not be told of more.
            out.da()->sqld = 1;
        }
        isc_dsql_execute2(status, transaction_.handle(), &handle_, kDialect, in.da(),
                          returns ? out.da() : nullptr);
        throwIfFailed(status);
        // A null in the returned column and a statement that returns no columns give the same
        // empty QVariant; a caller cannot tell them apart.
        if (!returns || resultNull < 0)
            return QVariant();
        short length = 0;
        std::memcpy(&length, result.constData(), sizeof length);
        return QString::fromUtf8(result.constData() + 2, length);
    }

private:
    Transaction& transaction_;
    isc_stmt_handle handle_ = 0;
};

// Every column of a select fetched as bytes: texts in UTF-8, an octets
// column as they are, numbers as the engine writes them.
class Reader {
public:
    // Prepares, describes and executes at once, so next() can be called straight away. The
    // statement takes no parameters.
    Reader(Transaction& transaction, const QString& text) {
        ISC_STATUS_ARRAY status{};
        isc_dsql_allocate_statement(status, transaction.db(), &handle_);
        throwIfFailed(status);
        const QByteArray sql = text.toUtf8();
        isc_dsql_prepare(status, transaction.handle(), &handle_, 0, sql.constData(), kDialect,
                         nullptr);
        throwIfFailed(status);
        // Described twice: the first call, with room for one variable, only learns the number of
        // columns, and the second fills a descriptor of that size.
        Sqlda probe(1);
        isc_dsql_describe(status, &handle_, kDialect, probe.da());
        throwIfFailed(status);
        const short columns = probe.da()->sqld;
        out_ = std::make_unique<Sqlda>(columns);
        isc_dsql_describe(status, &handle_, kDialect, out_->da());
        throwIfFailed(status);
        buffers_.resize(columns);
        nulls_.resize(columns);
        values_.resize(columns);
        for (short i = 0; i < columns; ++i) {
            XSQLVAR& var = out_->da()->sqlvar[i];
            const bool text = isText(static_cast<short>(var.sqltype & ~1));
            // A text keeps its own width in bytes; other types are converted by the engine and get
            // 64 bytes for their written form.
            const short width = text ? var.sqllen : short{64};
            // On a number the subtype tells NUMERIC from DECIMAL. Left in place, it would be taken
            // for the character set of the VARCHAR asked for instead.
            if (!text)
                var.sqlsubtype = 0;
            var.sqltype = SQL_VARYING + 1;
            var.sqlscale = 0;
            var.sqllen = width;
            buffers_[i].resize(sizeof(short) + static_cast<size_t>(width));
            var.sqldata = buffers_[i].data();
            var.sqlind = &nulls_[i];
        }
        isc_dsql_execute(status, transaction.handle(), &handle_, kDialect, nullptr);
        throwIfFailed(status);
    }
    ~Reader() {
        ISC_STATUS_ARRAY status{};
        isc_dsql_free_statement(status, &handle_, DSQL_drop);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Returns null after the last row. The vector is reused and its views point into the fetch
    // buffers, so a row holds only until the next call; a caller that keeps a value copies it.
    const std::vector<std::optional<std::string_view>>* next() {
        ISC_STATUS_ARRAY status{};
        // Fetch returns 0 for a row and 100 when none are left; other results are errors.
        const ISC_STATUS fetched = isc_dsql_fetch(status, &handle_, kDialect, out_->da());
        if (fetched == 100)
            return nullptr;
        throwIfFailed(status);
        for (size_t i = 0; i < values_.size(); ++i) {
            if (nulls_[i] < 0) {
                // An empty optional stands for null, which keeps it apart from an empty text.
                values_[i].reset();
                continue;
            }
            short length = 0;
            std::memcpy(&length, buffers_[i].data(), sizeof length);
            values_[i] =
                std::string_view(buffers_[i].data() + sizeof length, static_cast<size_t>(length));
        }
        return &values_;
    }

private:
    isc_stmt_handle handle_ = 0;
    std::unique_ptr<Sqlda> out_;
    std::vector<std::vector<char>> buffers_;
    std::vector<short> nulls_;
    std::vector<std::optional<std::string_view>> values_;
};

} // namespace

// Hands the rows to `row` one by one, all from a single snapshot, until it returns false or none
// are left. The views are valid only during the call. The reader is declared after the
// transaction, so its statement is freed before the rollback.
void readRows(const QSqlDatabase& db, const QString& statement,
              const std::function<bool(const std::vector<std::optional<std::string_view>>&)>& row) {
    Transaction transaction(nativeHandle(db), Transaction::Kind::ConsistentRead);
    Reader reader(transaction, statement);
    while (const auto* values = reader.next())
        if (!row(*values))
            break;
}

namespace {

// A statement with named parameters (":name") as the engine takes it, with
// "?" in their places; `names` gets the name of each "?" in order. Quoted
// texts and names are passed over.
QString positional(const QString& statement, QStringList& names) {
    // For "a = :id and b = ':x'" the result is "a = ? and b = ':x'" and `names` holds just "id". A
    // name used twice is listed twice, once for each mark.
    QString result;
    result.reserve(statement.size());
    QChar quote;
    for (qsizetype i = 0; i < statement.size(); ++i) {
        const QChar c = statement[i];
        // Inside quotes only the same quote ends the passage. A doubled one ('') closes it and
        // opens it again at the next character, so the text after it still counts as quoted.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            // A colon counts only before a letter or an underscore, so one before a digit is
            // copied as it stands.
            quote = c;
        } else if (c == u':' && i + 1 < statement.size() &&
                   (statement[i + 1].isLetter() || statement[i + 1] == u'_')) {
            qsizetype end = i + 1;
            while (end < statement.size() &&
                   (statement[end].isLetterOrNumber() || statement[end] == u'_'))
                ++end;
            names << statement.mid(i + 1, end - i - 1);
            result += u'?';
            // The loop's own increment then lands on the first character after the name.
            i = end - 1;
            continue;
        }
        result += c;
    }
    return result;
}

// The kind of statement prepared: a select has rows to read.
bool isSelect(isc_stmt_handle* statement) {
    // The answer is the item's code in one byte, the value's length in two and then the value, low
    // byte first whatever the machine; isc_vax_integer reads that order.
    const char asked[] = {isc_info_sql_stmt_type};
    char answer[16] = {};
    ISC_STATUS_ARRAY status{};
    isc_dsql_sql_info(status, statement, sizeof asked, asked, sizeof answer, answer);
    throwIfFailed(status);
    if (answer[0] != isc_info_sql_stmt_type)
        return false;
    const short length = static_cast<short>(isc_vax_integer(answer + 1, 2));
    const ISC_LONG type = isc_vax_integer(answer + 3, length);
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

// The lowest bit of sqltype only says that the column may be null, so it is masked off. A
// whole-number type with a negative scale holds a NUMERIC and becomes an exact Decimal, not a
// double.
QMetaType typeOf(const XSQLVAR& var) {
    switch (var.sqltype & ~1) {
    case SQL_VARYING:
    case SQL_TEXT:
        return QMetaType::fromType<QString>();
    case SQL_SHORT:
    case SQL_LONG:
        return var.sqlscale < 0 ? QMetaType::fromType<Decimal>() : QMetaType::fromType<int>();
    case SQL_INT64:
        return var.sqlscale < 0 ? QMetaType::fromType<Decimal>() : QMetaType::fromType<qlonglong>();
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType::fromType<double>();
    case SQL_TIMESTAMP:
        return QMetaType::fromType<QDateTime>();
    case SQL_TYPE_DATE:
        return QMetaType::fromType<QDate>();
    case SQL_TYPE_TIME:
        return QMetaType::fromType<QTime>();
    case SQL_BLOB:
        return QMetaType::fromType<QByteArray>();
    case SQL_BOOLEAN:
        return QMetaType::fromType<bool>();
    default:
        // An unknown type gives an invalid meta type, and valueOf() likewise gives an empty
        // QVariant for it.
        return QMetaType();
    }
}

// A VARCHAR needs two more bytes for its length, a CHAR has none, and a blob or an array is
// represented by its id. Other types get at least eight bytes.
size_t bufferSize(const XSQLVAR& var) {
    switch (var.sqltype & ~1) {
    case SQL_VARYING:
        return static_cast<size_t>(var.sqllen) + sizeof(short);
    case SQL_TEXT:
        return static_cast<size_t>(var.sqllen);
    case SQL_BLOB:
    case SQL_ARRAY:
        return sizeof(ISC_QUAD);
    default:
        return std::max<size_t>(static_cast<size_t>(var.sqllen), 8);
    }
}

// Copied rather than read through a cast pointer, because a buffer of chars need not be aligned
// for T.
template <class T> T stored(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The units are kept whole: 1250 with a scale of -2 becomes Decimal{1250, 2}, that is 12.50, with
// no rounding on the way.
QVariant scaled(qint64 units, short scale) {
    if (scale < 0)
        return QVariant::fromValue(Decimal{units, -scale});
    return units;
}

QDate dateOf(ISC_DATE days) {
    static const QDate base(1858, 11, 17); // the engine's day 0
    return base.addDays(days);
}

// The engine counts ten-thousandths of a second and QTime milliseconds: noon, 432000000, becomes
// 43200000. The last digit is dropped.
QTime timeOf(ISC_TIME tenThousandths) {
    return QTime(0, 0).addMSecs(static_cast<int>(tenThousandths / 10));
}

QByteArray blobOf(Transaction& transaction, ISC_QUAD id) {
    ISC_STATUS_ARRAY status{};
    isc_blob_handle blob = 0;
    isc_open_blob2(status, transaction.db(), transaction.handle(), &blob, &id, 0, nullptr);
    throwIfFailed(status);
    QByteArray bytes;
    char segment[32 * 1024];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS result = isc_get_segment(status, &blob, &length, sizeof segment, segment);
        // isc_segment means that the segment was longer than the buffer and its rest comes with
        // the next call, so the piece is kept and reading goes on.
        if (result != 0 && result != isc_segment)
            break;
        bytes.append(segment, length);
    }
    ISC_STATUS_ARRAY closing{};
    isc_close_blob(closing, &blob);
    // The loop ends both at the end of the blob and on an error; only the first is a success. The
    // blob is closed before anything is thrown, with a separate status so that the reason is not
    // lost.
    if (status[1] != isc_segstr_eof)
        throwIfFailed(status);
    return bytes;
}

} // namespace

// Keeps the engine's types out of the class itself, which holds only a pointer to this.
struct WriteTransaction::Native {
    Native(isc_db_handle db, Transaction::Kind kind) : transaction(db, kind) {}
    Transaction transaction;
};

// The state behind a Query: prepare() once, then run(), then next() until it returns false; run()
// may be repeated. Either `transaction` is its own or `borrowed` points to a caller's, and
// current() picks between them. The output variables point into `buffers` and `nulls`, so those
// keep their size after prepare().
struct Query::Native {
    isc_db_handle db = 0;
    isc_stmt_handle statement = 0;
    QStringList names; // of the parameters, for a statement written with names
    bool select = false;
    std::unique_ptr<Sqlda> out;
    std::vector<std::vector<char>> buffers;
    std::vector<short> nulls;
    QSqlRecord record;
    QVector<QVariant> row;
    // The transaction of the run; for a select, open until its rows are read.
    std::unique_ptr<Transaction> transaction;
    // A caller's transaction the statement runs in instead, never ended here.
    Transaction* borrowed = nullptr;
    Transaction& current() { return borrowed ? *borrowed : *transaction; }
    bool cursorOpen = false;
    bool singletonWaiting = false; // a non-select's returned row, not yet handed out

    ~Native() {
        // The cursor is closed before the statement is dropped. A transaction still held after
        // that ends with the members, by rollback.
        closeRun();
        ISC_STATUS_ARRAY status{};
        if (statement)
            isc_dsql_free_statement(status, &statement, DSQL_drop);
    }

    void prepare(const QString& text) {
        ISC_STATUS_ARRAY status{};
        isc_dsql_allocate_statement(status, &db, &statement);
        throwIfFailed(status);
        // Prepared in the transaction a select's first run then reads in.
        if (!borrowed)
            transaction = std::make_unique<Transaction>(db, Transaction::Kind::CommittedRead);
        const QByteArray sql = text.toUtf8();
        isc_dsql_prepare(status, current().handle(), &statement, 0, sql.constData(), kDialect,
                         nullptr);
        throwIfFailed(status);
        // Decides the whole course of run(): a select leaves a cursor open to fetch from, anything
        // else finishes at once with at most one returned row.
        select = isSelect(&statement);
        Sqlda probe(1);
        isc_dsql_describe(status, &statement, kDialect, probe.da());
        throwIfFailed(status);
        const short columns = probe.da()->sqld;
        out = std::make_unique<Sqlda>(columns);
        isc_dsql_describe(status, &statement, kDialect, out->da());
        throwIfFailed(status);
        buffers.resize(static_cast<size_t>(columns));
        nulls.resize(static_cast<size_t>(columns));
        for (short i = 0; i < columns; ++i) {
            XSQLVAR& var = out->da()->sqlvar[i];
            // The outer vectors already have their final size, so the addresses stored in the
            // variables stay good.
            buffers[i].resize(bufferSize(var));
            var.sqldata = buffers[i].data();
            var.sqlind = &nulls[i];
            var.sqltype |= 1; // every column may be null, as far as reading goes
            // The alias is the name the select gives the column, so value() finds it by that; the
            // table's name goes along with the field.
            QSqlField field(QString::fromUtf8(var.aliasname, var.aliasname_length).simplified(),
                            typeOf(var), QString::fromUtf8(var.relname, var.relname_length));
            // In bytes, as the engine describes it: a UTF-8 column's figure is larger than its
            // number of characters.
            field.setLength(var.sqllen);
            field.setPrecision(var.sqlscale < 0 ? -var.sqlscale : 0);
            record.append(field);
        }
    }

    void run(const QVariantList& params) {
        // Drops what an earlier run left unread. Without an open cursor it leaves the transaction
        // from prepare() alone, which the first run of a select goes on to use.
        closeRun();
        // A select reads in the transaction it was prepared in, the first
        // time; anything else writes, in a transaction of its own.
        if (!borrowed && (!select || !transaction))
            transaction = std::make_unique<Transaction>(
                db, select ? Transaction::Kind::CommittedRead : Transaction::Kind::Write);
        // Bound only after the transaction is settled, because blob parameters are created in it.
        // The values have to live no longer than the execute call.
        Parameters in(current(), &statement, params);
        ISC_STATUS_ARRAY status{};
        if (select) {
            isc_dsql_execute(status, current().handle(), &statement, kDialect, in.da());
            throwIfFailed(status);
            cursorOpen = true;
            return;
        }
        const bool returns = out->da()->sqld > 0;
        isc_dsql_execute2(status, current().handle(), &statement, kDialect, in.da(),
                          returns ? out->da() : nullptr);
        throwIfFailed(status);
        // Read before the commit, since a returned blob is still fetched through this transaction.
        if (returns)
            readRow();
        if (!borrowed) {
            transaction->commit();
            transaction.reset();
        }
        // Set last, so that a commit that fails leaves no row to hand out.
        singletonWaiting = returns;
    }

    bool next() {
        // The row was already read in run(); it is announced once, and the next call falls through
        // to the missing cursor and returns false.
        if (singletonWaiting) {
            singletonWaiting = false;
            return true;
        }
        if (!cursorOpen)
            return false;
        ISC_STATUS_ARRAY status{};
        const ISC_STATUS fetched = isc_dsql_fetch(status, &statement, kDialect, out->da());
        // The end of the rows ends the run, and an own transaction with it. The values of the last
        // row stay readable.
        if (fetched == 100) {
            endRun(true);
            return false;
        }
        throwIfFailed(status);
        readRow();
        return true;
    }

    void readRow() {
        const int columns = static_cast<int>(buffers.size());
        row.resize(columns);
        for (int i = 0; i < columns; ++i)
            row[i] = valueOf(out->da()->sqlvar[i], nulls[i]);
    }

    QVariant valueOf(const XSQLVAR& var, short null) {
        // A null still carries its column's type, so a reader can tell an empty date from an empty
        // number.
        if (null < 0)
            return QVariant(typeOf(var));
        const char* data = var.sqldata;
        switch (var.sqltype & ~1) {
        case SQL_VARYING:
            return QString::fromUtf8(data + sizeof(short), stored<short>(data));
        case SQL_TEXT:
            // A CHAR comes at its full width, with the blanks that pad it.
            return QString::fromUtf8(data, var.sqllen);
        case SQL_SHORT:
            return scaled(stored<qint16>(data), var.sqlscale);
        case SQL_LONG:
            return var.sqlscale < 0 ? scaled(stored<qint32>(data), var.sqlscale)
                                    : QVariant(stored<qint32>(data));
        case SQL_INT64:
            return scaled(stored<qint64>(data), var.sqlscale);
        case SQL_FLOAT:
            return static_cast<double>(stored<float>(data));
        case SQL_DOUBLE:
            return stored<double>(data);
        case SQL_TIMESTAMP: {
            const auto stamp = stored<ISC_TIMESTAMP>(data);
            return QDateTime(dateOf(stamp.timestamp_date), timeOf(stamp.timestamp_time));
        }
        case SQL_TYPE_DATE:
            return dateOf(stored<ISC_DATE>(data));
        case SQL_TYPE_TIME:
            return timeOf(stored<ISC_TIME>(data));
        case SQL_BLOB:
            // Fetched together with the row, while its transaction is open; later the id alone
            // would be of no use.
            return blobOf(current(), stored<ISC_QUAD>(data));
        case SQL_BOOLEAN:
            return stored<char>(data) != 0;
        default:
            return QVariant();
        }
    }

    // The cursor closed and the run's transaction ended: committed once
    // every row was read, rolled back (a read-only one: the same) otherwise.
    void endRun(bool read) {
        ISC_STATUS_ARRAY status{};
        // DSQL_close ends only the cursor. The statement stays prepared and can be run again.
        if (cursorOpen)
            isc_dsql_free_statement(status, &statement, DSQL_close);
        // Cleared before the commit, which may throw: the destructor then does not close the
        // cursor a second time.
        cursorOpen = false;
        // Empty for a borrowed transaction, so a caller's is neither committed nor rolled back
        // here.
        if (read && transaction)
            transaction->commit();
        transaction.reset();
    }

    void closeRun() {
        singletonWaiting = false;
        if (cursorOpen)
            endRun(false);
    }
};

Query::Query(const QSqlDatabase& db, const QString& statement)
    : native_(std::make_unique<Native>()) {
    native_->db = nativeHandle(db);
    native_->prepare(positional(statement, native_->names));
}

// Keeps a bare pointer to the caller's transaction, so that one must outlive the query.
Query::Query(WriteTransaction& transaction, const QString& statement)
    : native_(std::make_unique<Native>()) {
    native_->borrowed = &transaction.native_->transaction;
    native_->db = *native_->borrowed->db();
    native_->prepare(positional(statement, native_->names));
}

// Defaulted here, where Native is a complete type that its owner can delete. Moving a Query hands
// over the pointer only; Native stays where it is, and so do the buffers its variables point to.
Query::~Query() = default;
Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;

// The values go to the marks in order, and their number must match or DbError is thrown.
void Query::run(const QVariantList& params) {
    native_->run(params);
}

// Lines the values up with the marks, ignoring case: for names {ID, DAY, ID} and params id=7, the
// values are 7, null, 7. A name without a value is bound as null, a value without a mark is
// ignored, and of two values for one name the later counts.
void Query::run(const Named& params) {
    QVariantList values;
    for (const QString& name : std::as_const(native_->names)) {
        QVariant value;
        for (const auto& [given, each] : params)
            if (given.compare(name, Qt::CaseInsensitive) == 0)
                value = each;
        values << value;
    }
    native_->run(values);
}

bool Query::next() {
    return native_->next();
}

QVariant Query::value(int column) const {
    // Empty for a column out of range, which also covers a name that is not found, as its index is
    // -1.
    return column >= 0 && column < native_->row.size() ? native_->row[column] : QVariant();
}

QVariant Query::value(const QString& column) const {
    return value(native_->record.indexOf(column));
}

const QSqlRecord& Query::record() const {
    return native_->record;
}

void Query::finish() {
    // Without an open cursor closeRun() leaves the transaction that prepare() started, so it is
    // ended separately. The statement stays prepared, and a later run starts a transaction of its
    // own.
    native_->closeRun();
    native_->transaction.reset();
}

// The rows are not read here: the query is moved out with its cursor open, and the caller fetches
// them with next().
Query runStatement(const QSqlDatabase& db, const QString& statement, const QVariantList& params) {
    Query query(db, statement);
    query.run(params);
    return query;
}

// With LockWait::Briefly a statement waits up to kLockWaitSeconds for rows held by another
// transaction; otherwise it is refused at once.
WriteTransaction::WriteTransaction(const QSqlDatabase& db, LockWait wait)
    : native_(std::make_unique<Native>(nativeHandle(db), wait == LockWait::Briefly
                                                             ? Transaction::Kind::Write
                                                             : Transaction::Kind::WriteOrGiveUp)) {}

WriteTransaction::~WriteTransaction() = default;

// Nothing is lasting until commit(). When a statement throws, the earlier ones stay pending in the
// transaction, and destroying it undoes them.
QVariant WriteTransaction::run(const QString& statement, const QVariantList& params) {
    Statement write(native_->transaction);
    return write.run(statement, params);
}

// Reads inside this transaction, so it also sees what run() has written and not yet committed.
Query WriteTransaction::select(const QString& statement, const QVariantList& params) {
    Query query(*this, statement);
    query.run(params);
    return query;
}

void WriteTransaction::commit() {
    native_->transaction.commit();
}

// The returned value reaches the caller only after a successful commit; an exception from either
// step leaves through the transaction's destructor, which rolls back.
QVariant runCommittedWrite(const QSqlDatabase& db, const QString& statement,
                           const QVariantList& params) {
    WriteTransaction transaction(db);
    const QVariant returned = transaction.run(statement, params);
    transaction.commit();
    return returned;
}

// Shared by the watching thread and the owner: `ending` is guarded by the mutex, and `stopped` is
// atomic because stopped() reads it without the lock. `stop` is called on the watching thread, so
// what it looks at must bear being read from there.
struct StatementCanceller::Watch {
    isc_db_handle db = 0;
    std::function<bool()> stop;
    std::mutex mutex;
    std::condition_variable ended;
    bool ending = false;
    std::atomic<bool> stopped = false;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        // Returns false after 50 ms without an end, which makes one turn of the loop, and true as
        // soon as the destructor sets `ending`.
        while (!ended.wait_for(lock, std::chrono::milliseconds(50), [this] { return ending; })) {
            // Once the answer was yes, `stop` is not asked again, and later turns go straight to
            // the cancel.
            if (!stopped && !stop())
                continue;
            stopped = true;
            // Again at every turn: a cancel that lands between two
            // statements is lost, the next one is not.
            ISC_STATUS_ARRAY status{};
            // Cancels what runs on the connection from outside its thread. The statement then
            // fails there with an engine error, and stopped() tells that caller the reason.
            fb_cancel_operation(status, &db, fb_cancel_raise);
        }
    }
};

StatementCanceller::StatementCanceller(const QSqlDatabase& db, std::function<bool()> stop)
    : watch_(std::make_unique<Watch>()) {
    // Handle and condition are set before the thread starts, since it reads them without further
    // agreement. If there is no connection, this throws while no thread exists yet.
    watch_->db = nativeHandle(db);
    watch_->stop = std::move(stop);
    watch_->thread = std::thread([watch = watch_.get()] { watch->run(); });
}

StatementCanceller::~StatementCanceller() {
    {
        // Set under the lock: otherwise the thread could check `ending`, miss the change and the
        // notification, and sleep out its full turn.
        const std::lock_guard lock(watch_->mutex);
        watch_->ending = true;
    }
    watch_->ended.notify_one();
    // The thread uses the Watch and `stop`, so neither may go before it has ended. A call of
    // `stop` in progress is waited for.
    watch_->thread.join();
}

bool StatementCanceller::stopped() const {
    return watch_->stopped;
}

void createDatabaseFile(const QString& path) {
    ISC_STATUS_ARRAY status{};
    // Starts at 0 because no database is attached yet; the statement itself creates one, attaches
    // to it and fills the handle in.
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    QString escaped = path;
    // A quote inside an SQL text is written twice: d'or.fdb becomes 'd''or.fdb'.
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    const QByteArray statement = QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' "
                                                "PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8")
                                     .arg(escaped)
                                     .toUtf8();
    isc_dsql_execute_immediate(status, &db, &tr, 0, statement.constData(), kDialect, nullptr);
    throwIfFailed(status);
    // Only the file is wanted, so the attachment that came with creating it is given up again.
    isc_detach_database(status, &db);
}

QString explainEngineError(const QString& engineText) {
    // The engine passes on the system's own words, in the system's language.
    static const char* const diskFull[] = {
        "No space left on device",    "not enough space on the disk", "Disk quota exceeded",
        "Brak miejsca na urządzeniu", "Za mało miejsca na dysku",     "Przekroczony limit dyskowy"};
    // Looks for a known phrase anywhere in the text, ignoring case. The advice is put in front and
    // the engine's words are kept after it; a text without a match is returned unchanged.
    for (const char* sign : diskFull)
        if (engineText.contains(QString::fromUtf8(sign), Qt::CaseInsensitive))
            return QStringLiteral("Nie zapisano: brak miejsca na dysku. Zwolnij miejsce i zapisz "
                                  "ponownie.\n\n") +
                   engineText;
    return engineText;
}

void throwEngineError(const QString& engineText) {
    // The client library's words for a server that went away mid-work.
    static const char* const lost[] = {"Error reading data from the connection",
                                       "Error writing data to the connection",
                                       "connection shutdown",
                                       "connection lost to database",
                                       "Unable to complete network request",
                                       "Connection reset",
                                       "Broken pipe"};
    // Tried before the general case, so that a caller can catch ConnectionLost apart from a
    // refused statement. The engine's own words are replaced here, not added.
    for (const char* sign : lost)
        if (engineText.contains(QLatin1String(sign), Qt::CaseInsensitive))
            throw ConnectionLost(QStringLiteral(
                "Połączenie z serwerem bazy danych zostało przerwane (serwer wyłączono albo sieć "
                "nie działa). Ostatnia zmiana nie została zapisana. Program połączy się ponownie, "
                "gdy serwer będzie dostępny: powtórz ją za chwilę."));
    throw DbError(explainEngineError(engineText));
}

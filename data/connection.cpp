/*
 * Opens one Firebird file as a named Qt SQL connection, brings its schema up to date first, and
 * keeps in-memory search indexes beside it. The path and settings must be in place before open(),
 * which attaches, compares versions, upgrades if the file is older, and leaves the building of the
 * indexes to the event loop. Statements then run on what db() returns, and rows written are
 * reported through noteWrite(). No QSqlDatabase is kept as a member: the methods look it up in
 * Qt's registry by qtName_.
 */
#include "connection.h"

#include "dberror.h"
#include "schema.h"
#include "searchindex.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <ibase.h>

namespace {

// Qt replaces a registered connection when another is added under its name, so a process-wide
// counter keeps two objects of one name apart: "main" becomes "main#0", then "main#1".
QString uniqueQtName(const QString& name) {
    static QAtomicInt counter;
    return QStringLiteral("%1#%2").arg(name).arg(counter.fetchAndAddRelaxed(1));
}

// The engine refuses a file that another process holds open with a message
// about an "incompatible engine instance": say plainly what that means.
QString explainOpenError(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    // The driver's own text stands in when the engine gave none.
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.contains(QLatin1String("Database already opened with engine instance")))
        return QStringLiteral("Baza danych jest już otwarta przez inną kopię programu. ") + text;
    return text;
}

} // namespace

Connection::Connection(const QString& name, QObject* parent)
    : QObject(parent), qtName_(uniqueQtName(name)), displayName_(name) {
    setObjectName(name);
}

Connection::~Connection() {
    close();
    // Left to the member destructors, the indexes would outlive the Qt connection removed on the
    // next line.
    searchIndexes_.clear();
    QSqlDatabase::removeDatabase(qtName_);
}

void Connection::open() {
    if (isOpen())
        return;
    QSqlDatabase db = attach(qtName_, path_, settings_);
    // A file without a version table counts as 0 and is upgraded; one newer than the program's
    // schema is opened as it stands.
    if (schema_ && schema::storedVersion(db) < schema_->currentVersion()) {
        // The upgrade opens its working copy under the same Qt name, so the original must be let
        // go first.
        detach();
        schema::upgradeFile(
            path_, *schema_,
            [this](const QString& path) { return attach(qtName_, path, settings_); },
            [this] { detach(); });
        attachUpgraded();
    }
    // Read once the start is over: the reads then take no time from it.
    QTimer::singleShot(0, this, [this] {
        if (isOpen())
            for (const auto& index : searchIndexes_)
                index->buildIfIdle();
    });
}

// For a moment after its last detach the engine may still hold the file as
// it was before the upgrade took its place; an attachment then would see,
// and write into, the replaced file. Attached only once it is the upgraded one.
void Connection::attachUpgraded() {
    // With 50 ms between attempts this blocks the calling thread for about five seconds at most.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QSqlDatabase db = attach(qtName_, path_, settings_);
        if (schema::storedVersion(db) >= schema_->currentVersion())
            return;
        detach();
        QThread::msleep(50);
    }
    throw DbError(QStringLiteral("Bazę danych %1 zaktualizowano, ale silnik bazy danych wciąż "
                                 "widzi jej poprzednią postać. Uruchom program ponownie.")
                      .arg(displayName_));
}

// Unlike close(), emits no signal and leaves the search indexes alone.
void Connection::detach() {
    if (QSqlDatabase::contains(qtName_))
        QSqlDatabase::database(qtName_, false).close();
}

QSqlDatabase Connection::attach(const QString& qtName, const QString& path,
                                const ConnectionSettings& settings) {
    QSqlDatabase db = QSqlDatabase::contains(qtName)
                          ? QSqlDatabase::database(qtName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), qtName);
    if (!db.isValid())
        throw DbError(QStringLiteral("Brak sterownika bazy danych Firebird (QIBASE)."));
    db.setDatabaseName(path);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open()) {
        const QString message = explainOpenError(db.lastError());
        db.setPassword(QString());
        throw DbError(message);
    }
    db.setPassword(QString()); // keep the secret no longer than needed
    return db;
}

Connection::ReaderOpener Connection::readerOpener() const {
    // Path and settings are captured by value, so the opener never touches this object from the
    // other thread, and a later setDatabase() does not affect it.
    return [path = path_, settings = settings_](const QString& qtName) {
        return attach(qtName, path, settings);
    };
}

void Connection::addSearchIndex(std::unique_ptr<SearchIndex> index) {
    searchIndexes_.push_back(std::move(index));
}

SearchIndex* Connection::searchIndex(const QString& table) const {
    for (const auto& index : searchIndexes_)
        if (index->definition().table.compare(table, Qt::CaseInsensitive) == 0)
            return index.get();
    return nullptr;
}

void Connection::noteWrite(const QString& table, const QString& recordKey, bool deleted) {
    if (SearchIndex* index = searchIndex(table))
        index->noteWrite(recordKey, deleted);
}

void Connection::close() {
    if (!isOpen())
        return;
    // Indexes and datasets are both told while the connection is still open.
    for (const auto& index : searchIndexes_)
        index->drop();
    emit aboutToClose();
    QSqlDatabase::database(qtName_, false).close();
}

void Connection::shutDownEngine() {
    fb_shutdown(3000, fb_shutrsn_app_stopped);
}

bool Connection::isOpen() const {
    // The false matters: by default Qt would try to open a closed connection merely on being asked
    // for it.
    return QSqlDatabase::contains(qtName_) && QSqlDatabase::database(qtName_, false).isOpen();
}

QSqlDatabase Connection::db() const {
    if (!isOpen())
        throw DbError(QStringLiteral("Brak połączenia z bazą danych: %1.").arg(displayName_));
    return QSqlDatabase::database(qtName_, false);
}

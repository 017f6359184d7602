#include "connection.h"

#include "dberror.h"
#include "schema.h"

#include <QAtomicInt>
#include <QSqlError>

#include <ibase.h>

namespace {

QString uniqueQtName(const QString& name) {
    static QAtomicInt counter;
    return QStringLiteral("%1#%2").arg(name).arg(counter.fetchAndAddRelaxed(1));
}

// The engine refuses a file that another process holds open with a message
// about an "incompatible engine instance": say plainly what that means.
QString explainOpenError(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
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
    QSqlDatabase::removeDatabase(qtName_);
}

void Connection::open() {
    if (isOpen())
        return;
    QSqlDatabase db = attach(path_);
    if (schema_ && schema::storedVersion(db) < schema_->currentVersion()) {
        detach();
        schema::upgradeFile(
            path_, *schema_, [this](const QString& path) { return attach(path); },
            [this] { detach(); });
        attach(path_);
    }
}

void Connection::detach() {
    if (QSqlDatabase::contains(qtName_))
        QSqlDatabase::database(qtName_, false).close();
}

QSqlDatabase Connection::attach(const QString& path) {
    QSqlDatabase db = QSqlDatabase::contains(qtName_)
                          ? QSqlDatabase::database(qtName_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), qtName_);
    if (!db.isValid())
        throw DbError(QStringLiteral("Brak sterownika bazy danych Firebird (QIBASE)."));
    db.setDatabaseName(path);
    db.setUserName(settings_.user);
    db.setPassword(settings_.password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open()) {
        const QString message = explainOpenError(db.lastError());
        db.setPassword(QString());
        throw DbError(message);
    }
    db.setPassword(QString()); // keep the secret no longer than needed
    return db;
}

void Connection::close() {
    if (!isOpen())
        return;
    emit aboutToClose();
    QSqlDatabase::database(qtName_, false).close();
}

void Connection::shutDownEngine() {
    fb_shutdown(3000, fb_shutrsn_app_stopped);
}

bool Connection::isOpen() const {
    return QSqlDatabase::contains(qtName_) && QSqlDatabase::database(qtName_, false).isOpen();
}

QSqlDatabase Connection::db() const {
    if (!isOpen())
        throw DbError(QStringLiteral("Brak połączenia z bazą danych: %1.").arg(displayName_));
    return QSqlDatabase::database(qtName_, false);
}

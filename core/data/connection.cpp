#include "core/data/connection.h"

#include "core/data/schema.h"
#include "core/data/searchindex.h"
#include "core/errors.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <ibase.h>

namespace {

QString uniqueQtName(const QString& name) {
    static QAtomicInt counter;
    return QStringLiteral("%1#%2").arg(name).arg(counter.fetchAndAddRelaxed(1));
}

QString shownPath(const QString& path) {
    if (isServerTarget(path))
        return path;
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A database file beside the program that cannot be opened as it is: said
// in the user's words, naming the file, before the engine says it in its
// own. Paths of a database server are the engine's to check.
void requireUsableFile(const QString& path) {
    const QFileInfo file(path);
    if (isServerTarget(path) || !file.isAbsolute())
        return;
    if (!file.exists())
        throw DbError(QStringLiteral("Nie ma pliku bazy danych %1. Uruchom program z folderu, w "
                                     "którym jest jego baza, albo przywróć ją z kopii "
                                     "zapasowej.")
                          .arg(shownPath(path)));
    if (!file.isFile() || !file.isReadable())
        throw DbError(QStringLiteral("Pliku bazy danych %1 nie można odczytać: sprawdź prawa "
                                     "dostępu do niego.")
                          .arg(shownPath(path)));
    if (!file.isWritable())
        throw DbError(QStringLiteral("Plik bazy danych %1 jest tylko do odczytu (albo nośnik, na "
                                     "którym leży): program zapisuje w nim każdą zmianę. "
                                     "Skopiuj program z bazą do folderu, w którym można "
                                     "zapisywać.")
                          .arg(shownPath(path)));
}

// A server's refusals as the user can act on them; empty for the rest.
QString explainServerError(const QString& text, const QString& target) {
    const QString server = target.section(QLatin1Char(':'), 0, 0);
    const QString database = target.section(QLatin1Char(':'), 1);
    if (text.contains(QLatin1String("Unable to complete network request")) ||
        text.contains(QLatin1String("Failed to establish a connection")))
        return QStringLiteral("Nie można połączyć się z serwerem bazy danych %1: serwer jest "
                              "wyłączony, sieć nie działa albo zapora blokuje port. Sprawdź "
                              "połączenie i adres serwera w oknie Opcje (strona „Baza danych”).")
            .arg(server);
    if (text.contains(QLatin1String("user name and password are not defined")))
        return QStringLiteral("Serwer bazy danych %1 nie przyjął użytkownika lub hasła. Podaj je "
                              "ponownie w oknie Opcje (strona „Baza danych”).")
            .arg(server);
    if (text.contains(QLatin1String("I/O error during \"open\"")) ||
        text.contains(QLatin1String("No such file")) ||
        text.contains(QLatin1String("is not defined")))
        return QStringLiteral("Na serwerze %1 nie ma bazy danych %2: sprawdź ścieżkę albo alias "
                              "bazy w oknie Opcje (strona „Baza danych”).")
            .arg(server, database);
    if (text.contains(QLatin1String("no permission")))
        return QStringLiteral("Użytkownik serwera %1 nie ma prawa do bazy danych %2.")
            .arg(server, database);
    return QString();
}

// What the engine's refusal to open a file means for the user. The
// engine's own (English) text is kept only for what it alone can say.
QString explainOpenError(const QSqlError& error, const QString& path) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.contains(QLatin1String("Database already opened with engine instance")))
        return QStringLiteral("Baza danych %1 jest już otwarta przez inną kopię programu. Zamknij "
                              "tamtą kopię albo pracuj w niej.")
            .arg(shownPath(path));
    // A file too short for a database page fails as a read; a longer one as
    // no valid database.
    if (text.contains(QLatin1String("is not a valid database")) ||
        text.contains(QLatin1String("unsupported on-disk structure")) ||
        text.contains(QLatin1String("I/O error during \"read\"")))
        return QStringLiteral("Plik %1 nie jest bazą danych programu: jest uszkodzony albo to "
                              "inny plik. Przywróć bazę z kopii zapasowej.")
            .arg(shownPath(path));
    if (isServerTarget(path))
        if (QString server = explainServerError(text, path); !server.isEmpty())
            return server;
    if (text.contains(QLatin1String("I/O error")))
        return QStringLiteral("Nie można otworzyć bazy danych %1: błąd odczytu pliku albo "
                              "nośnika. Sprawdź, czy nośnik jest podłączony.\n\n%2")
            .arg(shownPath(path), text);
    return text;
}

} // namespace

bool isServerTarget(const QString& target) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9.-]+/[0-9]{1,5}:"));
    return form.match(target).hasMatch();
}

Connection::Connection(const QString& name, QObject* parent)
    : QObject(parent), qtName_(uniqueQtName(name)), displayName_(name) {
    setObjectName(name);
}

Connection::~Connection() {
    close();
    searchIndexes_.clear();
    QSqlDatabase::removeDatabase(qtName_);
}

void Connection::open() {
    if (isOpen())
        return;
    QSqlDatabase db = attach(qtName_, path_, settings_);
    if (schema_ && schema::storedVersion(db) < schema_->currentVersion() && onServer()) {
        upgradeInPlace(db);
    } else if (schema_ && schema::storedVersion(db) < schema_->currentVersion()) {
        detach();
        schema::upgradeFile(
            path_, *schema_,
            [this](const QString& path) { return attach(qtName_, path, settings_); },
            [this] { detach(); }, upgradeProgress_, upgradeStop_);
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

// A database on a server is not ours to copy and rename: its steps run on
// it as it is, each committed with the version it brings, so that an
// interrupted upgrade goes on from the step it stopped at.
void Connection::upgradeInPlace(QSqlDatabase& db) {
    try {
        schema::applySteps(db, *schema_, -1, upgradeProgress_);
    } catch (const DbError& error) {
        detach();
        throw DbError(QStringLiteral("%1\n\nNa serwerze bazę aktualizuje pierwsze stanowisko "
                                     "z nową wersją programu: zamknij program na pozostałych "
                                     "stanowiskach i uruchom go ponownie.")
                          .arg(error.message()));
    }
}

bool Connection::onServer() const {
    return isServerTarget(path_);
}

QString Connection::keptFilesStem() const {
    if (!onServer())
        return path_;
    // One desk's own copy of what it keeps for a server's database, named
    // after the server and the database so that two never share one file.
    QString name = path_;
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    const QByteArray hash =
        QCryptographicHash::hash(path_.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return QDir(localFolder_)
        .filePath(QStringLiteral("serwer-%1-%2").arg(name.left(60), QString::fromLatin1(hash)));
}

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
    requireUsableFile(path);
    // A file whose last attachment just went (a backup checked it, a copy
    // of the program ended) is still being closed by the engine for a
    // moment, and it refuses new attachments meanwhile.
    bool opened = db.open();
    for (int attempt = 0; !opened && attempt < 50 &&
                          db.lastError().databaseText().contains(QStringLiteral("shutdown"));
         ++attempt) {
        QThread::msleep(100);
        opened = db.open();
    }
    if (!opened) {
        const QString message = explainOpenError(db.lastError(), path);
        db.setPassword(QString());
        throw DbError(message);
    }
    db.setPassword(QString()); // keep the secret no longer than needed
    return db;
}

int Connection::storedSchemaVersion(const QString& path, const ConnectionSettings& settings) {
    const QString name = uniqueQtName(QStringLiteral("wersja"));
    struct Removed {
        QString name;
        ~Removed() { QSqlDatabase::removeDatabase(name); }
    } removed{name};
    QSqlDatabase db = attach(name, path, settings);
    const int version = schema::storedVersion(db);
    db.close();
    return version;
}

Connection::ReaderOpener Connection::readerOpener() const {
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
    for (const auto& index : searchIndexes_)
        index->drop();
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

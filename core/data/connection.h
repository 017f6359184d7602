#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class SearchIndex;

namespace schema {
struct Definition;
}

// User name and password for opening a database. The password is never
// logged or shown; it comes from the system's key store.
struct ConnectionSettings {
    QString user = QStringLiteral("SYSDBA");
    QString password;
};

// The engine's name of a database on a server ("host/port:path") is told
// from a file's path by its form.
bool isServerTarget(const QString& target);

// One Firebird database: an embedded file opened by its path, or a database
// on a server opened by "server/port:path". Every statement run on
// it commits at once (the driver's own per-statement transactions).
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(const QString& name, QObject* parent = nullptr);
    ~Connection() override;

    void setDatabase(const QString& path) { path_ = path; }
    const QString& database() const { return path_; }
    bool onServer() const;
    // Where this desk keeps its own files of a server's database (its search
    // indexes): a folder of its own, as the server's files are not its to
    // write beside.
    void setLocalFolder(const QString& folder) { localFolder_ = folder; }
    // The path the desk's own files of this database start with: the file's
    // path for a file, a name in the local folder for a server's database.
    QString keptFilesStem() const;
    void setSettings(const ConnectionSettings& settings) { settings_ = settings; }
    // What the user calls this database ("katalog RMS (database.gdb)").
    void setDisplayName(const QString& name) { displayName_ = name; }
    // The schema the file should have: an older file is upgraded on open,
    // telling `progress` of each step.
    void setSchema(const schema::Definition* definition) { schema_ = definition; }
    void setUpgradeProgress(std::function<void(const QString&, int, int)> progress) {
        upgradeProgress_ = std::move(progress);
    }
    // Asked from another thread while an upgrade runs: true stops it.
    void setUpgradeStop(std::function<bool()> stop) { upgradeStop_ = std::move(stop); }

    void open();
    void close();
    bool isOpen() const;

    // The Qt connection to run statements on; throws when not open.
    QSqlDatabase db() const;

    // Opens another connection to the same file under a Qt connection
    // name of the caller's, on the thread that calls it.
    using ReaderOpener = std::function<QSqlDatabase(const QString& qtName)>;
    ReaderOpener readerOpener() const;

    // Tables searched in memory: each is read once the file opens and kept
    // in step with every row written through noteWrite.
    void addSearchIndex(std::unique_ptr<SearchIndex> index);
    SearchIndex* searchIndex(const QString& table) const;
    void noteWrite(const QString& table, const QString& recordKey, bool deleted);

    // Stops the engine in this process, after every database is closed.
    static void shutDownEngine();

    // A plain attachment to the database file at `path` under the Qt
    // connection name `qtName`, no upgrade: throws DbError in the user's
    // words when it cannot be opened.
    static QSqlDatabase attach(const QString& qtName, const QString& path,
                               const ConnectionSettings& settings);
    // The schema version of the database at `path`, read through an
    // attachment of its own, gone on return; throws DbError as attach does.
    static int storedSchemaVersion(const QString& path, const ConnectionSettings& settings);

signals:
    // Its datasets close on this, before the connection does.
    void aboutToClose();

private:
    void detach();
    void attachUpgraded();
    void upgradeInPlace(QSqlDatabase& db);

    QString qtName_;
    QString path_;
    QString displayName_;
    QString localFolder_;
    ConnectionSettings settings_;
    const schema::Definition* schema_ = nullptr;
    std::function<void(const QString&, int, int)> upgradeProgress_;
    std::function<bool()> upgradeStop_;
    std::vector<std::unique_ptr<SearchIndex>> searchIndexes_;
};

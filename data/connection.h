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
// logged or shown; it comes from the program's settings.
struct ConnectionSettings {
    QString user = QStringLiteral("SYSDBA");
    QString password;
};

// One embedded Firebird database opened by file path. Every statement run on
// it commits at once (the driver's own per-statement transactions).
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(const QString& name, QObject* parent = nullptr);
    ~Connection() override;

    void setDatabase(const QString& path) { path_ = path; }
    const QString& database() const { return path_; }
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

signals:
    // Its datasets close on this, before the connection does.
    void aboutToClose();

private:
    void detach();
    void attachUpgraded();

    QString qtName_;
    QString path_;
    QString displayName_;
    ConnectionSettings settings_;
    const schema::Definition* schema_ = nullptr;
    std::function<void(const QString&, int, int)> upgradeProgress_;
    std::function<bool()> upgradeStop_;
    std::vector<std::unique_ptr<SearchIndex>> searchIndexes_;
};

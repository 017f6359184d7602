#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Debian's Firebird server, run for one test as a firm's office machine
// runs it: its own configuration, security database and user in a
// temporary folder, listening on a free loopback port. Nothing of the
// machine's own Firebird is touched. Stopped when it goes.
class FirebirdServer {
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer&) = delete;
    FirebirdServer& operator=(const FirebirdServer&) = delete;

    // Whether Debian's server is installed; a test without it skips.
    static bool installed();
    // Whether it runs and answers on its port.
    bool running() const;
    QString failure() const { return failure_; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }
    static QString user() { return QStringLiteral("SYSDBA"); }
    static QString password() { return QStringLiteral("Haslo-Testowe-1"); }
    // The folder the server keeps its databases in.
    QString dataFolder() const;
    // A copy of the program's empty database `name` in the data folder;
    // returns its path there.
    QString addDatabase(const QString& name);

    // As a power cut or an administrator would: the server process goes
    // (kill -9 when `hard`), then comes back on the same port.
    void stop(bool hard = false);
    void start();

private:
    void configure();
    QString root() const { return dir_.path(); }

    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString failure_;
};

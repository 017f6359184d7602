#include "firebirdserver.h"

#include "testprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

const QString kServer = QStringLiteral("/usr/sbin/firebird");
const QString kIsql = QStringLiteral("/usr/bin/isql-fb");
const QString kDebianRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");

int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool answers(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(200);
}

} // namespace

bool FirebirdServer::installed() {
    return QFileInfo::exists(kServer) && QFileInfo::exists(kIsql) &&
           QFileInfo::exists(kDebianRoot + QStringLiteral("/plugins"));
}

FirebirdServer::FirebirdServer() {
    if (!installed()) {
        failure_ = QStringLiteral("Debian's firebird3.0-server is not installed");
        return;
    }
    port_ = freeLoopbackPort();
    configure();
    if (failure_.isEmpty())
        start();
}

FirebirdServer::~FirebirdServer() {
    stop();
}

// The server reads its configuration from the folder FIREBIRD names; the
// engine's plugins, character sets and messages are Debian's own.
void FirebirdServer::configure() {
    QDir root(this->root());
    root.mkpath(QStringLiteral("lock"));
    root.mkpath(QStringLiteral("data"));
    for (const char* shared : {"intl", "plugins", "lib", "UDF", "firebird.msg"})
        QFile::link(kDebianRoot + QLatin1Char('/') + QLatin1String(shared),
                    root.filePath(QLatin1String(shared)));
    QFile::copy(kDebianRoot + QStringLiteral("/plugins.conf"),
                root.filePath(QStringLiteral("plugins.conf")));
    writeWholeFile(root.filePath(QStringLiteral("databases.conf")), QByteArray());
    const QString security = root.filePath(QStringLiteral("security3.fdb"));
    writeWholeFile(root.filePath(QStringLiteral("firebird.conf")),
                   QStringLiteral("RemoteServicePort = %1\n"
                                  "RemoteBindAddress = 127.0.0.1\n"
                                  "SecurityDatabase = %2\n"
                                  "ServerMode = Super\n")
                       .arg(port_)
                       .arg(security)
                       .toUtf8());
    // The security database and the desks' user, made by the engine
    // embedded in isql under this configuration.
    QProcess isql;
    isql.setProcessEnvironment([&] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FIREBIRD"), this->root());
        environment.insert(QStringLiteral("FIREBIRD_LOCK"), root.filePath(QStringLiteral("lock")));
        return environment;
    }());
    isql.start(kIsql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA")});
    isql.waitForStarted();
    isql.write(QStringLiteral("create database '%1';\n"
                              "create user %2 password '%3';\n"
                              "commit;\n")
                   .arg(security, user(), password())
                   .toUtf8());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0 || !QFileInfo::exists(security))
        failure_ = QStringLiteral("cannot create the security database: ") +
                   QString::fromLocal8Bit(isql.readAllStandardError());
}

void FirebirdServer::start() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FIREBIRD"), root());
    environment.insert(QStringLiteral("FIREBIRD_LOCK"), root() + QStringLiteral("/lock"));
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(root());
    process_.setStandardOutputFile(root() + QStringLiteral("/server.out"));
    process_.setStandardErrorFile(root() + QStringLiteral("/server.out"));
    process_.start(kServer, {});
    if (!process_.waitForStarted(10000)) {
        failure_ = QStringLiteral("the server did not start");
        return;
    }
    for (int attempt = 0; attempt < 100 && !answers(port_); ++attempt)
        QThread::msleep(50);
    if (!answers(port_))
        failure_ = QStringLiteral("the server does not answer on its port");
}

void FirebirdServer::stop(bool hard) {
    if (hard) {
        process_.kill();
        process_.waitForFinished(10000);
    }
    endProcess(process_);
}

bool FirebirdServer::running() const {
    return failure_.isEmpty() && process_.state() == QProcess::Running;
}

QString FirebirdServer::dataFolder() const {
    return root() + QStringLiteral("/data");
}

QString FirebirdServer::addDatabase(const QString& name) {
    const QString path = dataFolder() + QLatin1Char('/') + name;
    copyTemplateDatabase(name, path);
    return path;
}

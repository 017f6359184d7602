#include "keystore.h"

#include <QTest>

#include "testprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

bool PrivateKeyStore::installed() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/dbus-daemon")) &&
           QFileInfo::exists(QStringLiteral("/usr/bin/gnome-keyring-daemon")) &&
           QFileInfo::exists(QStringLiteral("/usr/bin/dbus-send"));
}

PrivateKeyStore::PrivateKeyStore() {
    if (!installed()) {
        failure_ = QStringLiteral("dbus-daemon or gnome-keyring is not installed");
        return;
    }
    QDir root(dir_.path());
    for (const char* folder : {"data", "config", "run"})
        root.mkpath(QLatin1String(folder));
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir_.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));

    bus_.setProcessEnvironment(environment);
    bus_.start(QStringLiteral("/usr/bin/dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    if (!bus_.waitForReadyRead(10000)) {
        failure_ = QStringLiteral("the session bus did not start");
        return;
    }
    const QByteArray address = bus_.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));

    keyring_.setProcessEnvironment(environment);
    keyring_.start(QStringLiteral("/usr/bin/gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets")});
    if (!keyring_.waitForStarted(10000)) {
        failure_ = QStringLiteral("gnome-keyring did not start");
        return;
    }
    keyring_.write("keyring-of-the-test"); // the login keyring's own password
    keyring_.waitForBytesWritten(5000);
    keyring_.closeWriteChannel();
    // Ready once it owns the Secret Service's name on the bus.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QProcess ask;
        ask.setProcessEnvironment(environment);
        ask.start(QStringLiteral("/usr/bin/dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished(5000);
        const QByteArray said = ask.readAllStandardOutput() + ask.readAllStandardError();
        if (said.contains("boolean true"))
            return;
        QThread::msleep(50);
    }
    failure_ = QStringLiteral("gnome-keyring did not take the Secret Service's name: ") +
               QString::fromLocal8Bit(keyring_.readAllStandardError());
}

PrivateKeyStore::~PrivateKeyStore() {
    for (QProcess* process : {&keyring_, &bus_})
        endProcess(*process, 5000);
}

bool PrivateKeyStore::runsOrEndsTest() const {
    if (running())
        return true;
    if (installed())
        QTest::qFail(qPrintable(failure()), __FILE__, __LINE__);
    else
        QTest::qSkip(qPrintable(failure()), __FILE__, __LINE__);
    return false;
}

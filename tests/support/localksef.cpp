#include "localksef.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include "testprogram.h"

LocalKsef::LocalKsef(const QString& token, const QString& nip, const QStringList& extraArguments) {
    QStringList arguments{QStringLiteral(VX_SOURCE_DIR "/tests/support/ksefserver.py"),
                          QStringLiteral("--folder"),
                          dir_.path(),
                          QStringLiteral("--schema"),
                          QStringLiteral(VX_SOURCE_DIR "/core/documents/fa3/FA3.xsd"),
                          QStringLiteral("--token"),
                          token + QLatin1Char(':') + nip};
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"), arguments + extraArguments);
    if (!process_.waitForStarted(10000)) {
        failure_ =
            QStringLiteral("nie uruchomiono /usr/bin/python3: %1").arg(process_.errorString());
        return;
    }
    // Making its keys takes a moment.
    while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {
    }
    const QByteArray ready = process_.readLine().trimmed();
    if (!ready.startsWith("ready ")) {
        failure_ = QStringLiteral("serwer KSeF nie wystartował: %1").arg(QString::fromUtf8(ready));
        return;
    }
    port_ = ready.mid(6).toInt();
}

LocalKsef::~LocalKsef() {
    if (process_.state() == QProcess::Running) {
        process_.write("quit\n");
        process_.waitForBytesWritten(2000);
        if (!process_.waitForFinished(5000))
            endProcess(process_);
    }
}

ksef::Settings LocalKsef::settings() const {
    ksef::Settings settings;
    settings.environment = ksef::Environment::Other;
    settings.otherAddress = QStringLiteral("https://127.0.0.1:%1/v2").arg(port_);
    settings.extraAuthorityFile = authorityFile();
    settings.answerSeconds = 2;
    settings.retryPauseMs = 50;
    settings.retries = 2;
    return settings;
}

void LocalKsef::writeSettings() const {
    const ksef::Settings mine = settings();
    mine.save();
    QSettings stored;
    stored.setValue(QStringLiteral("ksef/adres"), mine.otherAddress);
    stored.setValue(QStringLiteral("ksef/certyfikatCA"), mine.extraAuthorityFile);
    stored.setValue(QStringLiteral("ksef/czasOdpowiedzi"), mine.answerSeconds);
    stored.setValue(QStringLiteral("ksef/przerwaPonowienia"), mine.retryPauseMs);
    stored.setValue(QStringLiteral("ksef/ponowienia"), mine.retries);
}

QString LocalKsef::authorityFile() const {
    return QDir(dir_.path()).filePath(QStringLiteral("ca.pem"));
}

QString LocalKsef::purchase(const QString& path, const QByteArray& file, const QString& how) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return QString();
    out.close();
    return command(QStringLiteral("purchase %1 1111111111 %2").arg(path, how).trimmed());
}

QString LocalKsef::command(const QString& line) {
    process_.write(line.toUtf8() + '\n');
    process_.waitForBytesWritten(2000);
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    return QString::fromUtf8(process_.readLine().trimmed());
}

QJsonArray LocalKsef::invoices() {
    return QJsonDocument::fromJson(command(QStringLiteral("invoices")).toUtf8()).array();
}

int LocalKsef::accepted() {
    int count = 0;
    for (const QJsonValue& invoice : invoices())
        count += invoice.toObject().value(QStringLiteral("code")).toInt() == 200 ? 1 : 0;
    return count;
}

#pragma once

#include "core/settings/ksefsettings.h"

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A KSeF of the tests' own (ksefserver.py): Debian's Python serving the
// KSeF 2.0 API's contract over HTTPS on a loopback port, with a test CA of
// its own, in a temporary folder; stopped when it goes. It knows one firm:
// `token` for `nip`. The test steers it with commands (see the script).
class LocalKsef {
public:
    explicit LocalKsef(const QString& token = QStringLiteral("token-testowy-firmy"),
                       const QString& nip = QStringLiteral("1111111111"),
                       const QStringList& extraArguments = {});
    ~LocalKsef();
    LocalKsef(const LocalKsef&) = delete;
    LocalKsef& operator=(const LocalKsef&) = delete;

    bool running() const { return failure_.isEmpty(); }
    QString failure() const { return failure_; }

    // The program's settings for this server: its address, its CA, and
    // pauses and time-outs short enough for a test.
    ksef::Settings settings() const;
    // The same, written into the program's settings file.
    void writeSettings() const;
    QString authorityFile() const;

    // One command, its one-line answer.
    QString command(const QString& line);
    // KSeF takes `file`, written to `path` first, as another seller issued it
    // to the firm (`how`: "damaged" to serve it with a byte changed); its
    // KSeF number, or empty when the file could not be written.
    QString purchase(const QString& path, const QByteArray& file, const QString& how = {});
    // The invoices KSeF holds: session, hash, number, ksefNumber, offline, code.
    QJsonArray invoices();
    // How many of them KSeF accepted.
    int accepted();

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    QString failure_;
};

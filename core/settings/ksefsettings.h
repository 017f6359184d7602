#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Which KSeF the program talks to, kept in the program's settings. The
// firm's KSeF token is not part of them: it lives in the system's key store
// (secrets.h), one for each environment, so that a token of KSeF's test
// environment never goes to production, nor the reverse.
namespace ksef {

enum class Environment { Test, Demo, Production, Other };

// Where builds before tokens were kept per environment kept the one token.
inline constexpr const char* kTokenKey = "token-ksef";

struct Settings {
    Environment environment = Environment::Production;
    // The API's address for Environment::Other (a KSeF of the firm's own
    // tests); only in the settings file.
    QString otherAddress;
    // A certificate authority (PEM file) trusted besides the system's, for a
    // KSeF of one's own tests; only in the settings file.
    QString extraAuthorityFile;
    // How long one answer may take, and the first pause before a request that
    // failed is tried again (each next pause is twice as long).
    int answerSeconds = 30;
    int retryPauseMs = 2000;
    int retries = 3;

    // The API's base address ("https://api.ksef.mf.gov.pl/v2").
    QUrl apiAddress() const;
    static QString nameOf(Environment environment);
    // Where invoices go, for the user: the environment's name, and for
    // "Inne" its host, which only the settings file gives.
    QString destination() const;
    // The key store entry of the firm's token for this KSeF: per
    // environment, and for "Inne" per host.
    QString tokenKey() const { return keyStoreName(QLatin1String(kTokenKey)); }
    // The key store entry of a secret `what` kept for this KSeF alone.
    QString keyStoreName(const QString& what) const;
    // Where this KSeF's QR codes lead ("qr-test.ksef.mf.gov.pl"); "Inne"
    // is a KSeF of tests, whose codes lead to the test environment's.
    QString qrHost() const;

    static Settings load();
    void save() const;
};

// The firm's token for the KSeF of `settings`; none when none is stored. A
// token an earlier build kept under kTokenKey belongs to the environment
// set when it is first read, and moves there.
std::optional<QString> readToken(const Settings& settings);
void writeToken(const Settings& settings, const QString& token);
void removeToken(const Settings& settings);

} // namespace ksef

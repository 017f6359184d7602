#pragma once

#include <QString>
#include <QUrl>

// Which KSeF the program talks to, kept in the program's settings. The
// firm's KSeF token is not part of them: it lives in the system's key store
// under kTokenKey (secrets.h).
namespace ksef {

enum class Environment { Test, Demo, Production, Other };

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

    static Settings load();
    void save() const;
};

} // namespace ksef

/*
 * Maps the chosen KSeF environment to its API address, QR host, display name and key store
 * entries, and keeps that choice in the settings. The word from environmentKey() ties these
 * together: it is both the stored setting and part of each secret's name, so a token belongs to
 * one environment. The token functions also carry over a token stored under the single name
 * kTokenKey, which they link to the environment saved in the settings.
 */
#include "core/settings/ksefsettings.h"

#include "core/data/secrets.h"

#include <QSettings>

namespace ksef {

namespace {

// Changing one of these words would make load() miss the saved choice and readToken() miss the
// tokens stored under the old name.
const char* environmentKey(Environment environment) {
    switch (environment) {
    case Environment::Test:
        return "testowe";
    case Environment::Demo:
        return "demo";
    case Environment::Other:
        return "inne";
    case Environment::Production:
        break;
    }
    return "produkcyjne";
}

} // namespace

QUrl Settings::apiAddress() const {
    switch (environment) {
    case Environment::Test:
        return QUrl(QStringLiteral("https://api-test.ksef.mf.gov.pl/v2"));
    case Environment::Demo:
        return QUrl(QStringLiteral("https://api-demo.ksef.mf.gov.pl/v2"));
    case Environment::Other:
        return QUrl(otherAddress);
    case Environment::Production:
        break;
    }
    return QUrl(QStringLiteral("https://api.ksef.mf.gov.pl/v2"));
}

QString Settings::destination() const {
    if (environment != Environment::Other)
        return nameOf(environment);
    const QUrl address = apiAddress();
    return QStringLiteral("Inne: %1")
        .arg(address.port() > 0 ? QStringLiteral("%1:%2").arg(address.host()).arg(address.port())
                                : address.host());
}

QString Settings::qrHost() const {
    switch (environment) {
    case Environment::Production:
        return QStringLiteral("qr.ksef.mf.gov.pl");
    case Environment::Demo:
        return QStringLiteral("qr-demo.ksef.mf.gov.pl");
    // A custom address has no QR host of its own and shares the test one.
    case Environment::Test:
    case Environment::Other:
        break;
    }
    return QStringLiteral("qr-test.ksef.mf.gov.pl");
}

QString Settings::keyStoreName(const QString& what) const {
    QString key = what + QLatin1Char('-') + QLatin1String(environmentKey(environment));
    if (environment == Environment::Other)
        key += QLatin1Char('-') + apiAddress().host() + QLatin1Char(':') +
               QString::number(apiAddress().port(443));
    return key;
}

std::optional<QString> readToken(const Settings& settings) {
    if (std::optional<QString> token = secrets::read(settings.tokenKey()))
        return token;
    // The token under kTokenKey does not say which environment it is for, so it is given only to
    // the one saved in the settings. Asking for another environment, not yet saved, finds nothing.
    if (settings.environment != Settings::load().environment)
        return std::nullopt;
    const std::optional<QString> earlier = secrets::read(QLatin1String(kTokenKey));
    if (!earlier || earlier->isEmpty())
        return std::nullopt;
    // Written under the new name before the old entry is removed, so a write that throws does not
    // lose the token.
    secrets::write(settings.tokenKey(), *earlier);
    secrets::remove(QLatin1String(kTokenKey));
    return earlier;
}

// An entry left under kTokenKey does no harm here, as readToken() looks under the environment's
// own name first.
void writeToken(const Settings& settings, const QString& token) {
    secrets::write(settings.tokenKey(), token);
}

void removeToken(const Settings& settings) {
    secrets::remove(settings.tokenKey());
    // An earlier build's token would otherwise come back at the next reading.
    if (settings.environment == Settings::load().environment)
        secrets::remove(QLatin1String(kTokenKey));
}

QString Settings::nameOf(Environment environment) {
    switch (environment) {
    case Environment::Test:
        return QStringLiteral("Testowe (api-test.ksef.mf.gov.pl)");
    case Environment::Demo:
        return QStringLiteral("Przedprodukcyjne (api-demo.ksef.mf.gov.pl)");
    case Environment::Other:
        return QStringLiteral("Inne (z pliku ustawień)");
    case Environment::Production:
        break;
    }
    return QStringLiteral("Produkcyjne (api.ksef.mf.gov.pl)");
}

// A missing or unknown environment word leaves the default of a new Settings in place.
Settings Settings::load() {
    const QSettings stored;
    Settings settings;
    const QString environment = stored.value(QStringLiteral("ksef/srodowisko")).toString();
    for (Environment each :
         {Environment::Test, Environment::Demo, Environment::Production, Environment::Other})
        if (environment == QLatin1String(environmentKey(each)))
            settings.environment = each;
    settings.otherAddress = stored.value(QStringLiteral("ksef/adres")).toString();
    settings.extraAuthorityFile = stored.value(QStringLiteral("ksef/certyfikatCA")).toString();
    // Values out of reason fall back to the defaults.
    const auto bounded = [&](const char* key, int fallback, int low, int high) {
        bool ok = false;
        const int value = stored.value(QLatin1String(key)).toInt(&ok);
        // Out-of-range values are replaced, not clamped: 12 retries give the default, not 10, and
        // so does text that is not a number.
        return ok && value >= low && value <= high ? value : fallback;
    };
    settings.answerSeconds = bounded("ksef/czasOdpowiedzi", settings.answerSeconds, 1, 600);
    settings.retryPauseMs = bounded("ksef/przerwaPonowienia", settings.retryPauseMs, 10, 60000);
    settings.retries = bounded("ksef/ponowienia", settings.retries, 0, 10);
    return settings;
}

// Only the environment is written; the custom address, authority file, times and retries are read
// by load() but left in the settings as they are.
void Settings::save() const {
    QSettings stored;
    stored.setValue(QStringLiteral("ksef/srodowisko"), QLatin1String(environmentKey(environment)));
}

} // namespace ksef

/*
 * Turns a stored database address into what the engine opens, and checks it on the way. An empty
 * server name is the switch: it selects the local file, and the other address fields then play no
 * part. load() and save() keep the fields under the database's own settings group, while the
 * password goes through the key store under secretKey(). applyTo() and checkConnection() both run
 * problem() before target() builds the connection string.
 */
#include "core/settings/databaselocation.h"

#include "core/data/connection.h"
#include "core/data/secrets.h"
#include "core/errors.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

namespace {

// A first label of up to 63 characters starting with a letter or digit, then further labels after
// dots. Slashes and colons do not match, so a name cannot run into the port or path in
// "server/port:path"; an IPv6 address is refused for the same reason.
const QRegularExpression& serverName() {
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,62})(?:\\.[A-Za-z0-9-]{1,63})*$"));
    return name;
}

bool hasControlCharacters(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// "baza" and "port" give "baza/port"; the slash makes a settings group, which keeps the two
// databases' values apart.
QString key(const QString& database, const char* name) {
    return database + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

// The folder and file are joined as they are, so `programFolder` must end with a separator. On a
// server, biuro, 3050 and alias firma give "biuro/3050:firma".
QString DatabaseLocation::target(const QString& programFolder, const QString& file) const {
    if (!onServer())
        return programFolder + file;
    return QStringLiteral("%1/%2:%3").arg(server).arg(port).arg(path);
}

// Fields are checked in order and only the first problem is reported; a local file has none.
QString DatabaseLocation::problem() const {
    if (!onServer())
        return QString();
    if (server.size() > 253 || !serverName().match(server).hasMatch())
        return QStringLiteral("Pole „Serwer”: podaj nazwę komputera albo adres IP serwera (litery, "
                              "cyfry, kropki i łączniki), np. biuro albo 192.168.1.10.");
    if (port < 1 || port > 65535)
        return QStringLiteral("Pole „Port”: podaj liczbę od 1 do 65535 (Firebird słucha zwykle "
                              "na porcie 3050).");
    if (path.trimmed().isEmpty() || hasControlCharacters(path) || path.size() > 255)
        return QStringLiteral("Pole „Baza na serwerze”: podaj ścieżkę pliku bazy na serwerze albo "
                              "jej alias z pliku databases.conf serwera.");
    if (user.trimmed().isEmpty() || hasControlCharacters(user) || user.size() > 63)
        return QStringLiteral("Pole „Użytkownik”: podaj nazwę użytkownika serwera bazy danych.");
    return QString();
}

QString DatabaseLocation::secretKey(const QString& database) {
    return QStringLiteral("haslo-serwera-") + database;
}

// Everything that can be missing is checked before `connection` is touched, so a throw leaves it
// as it was. For a local file it gets default-constructed settings, without this user or a
// password.
void DatabaseLocation::applyTo(Connection& connection, const QString& database,
                               const QString& programFolder, const QString& file) const {
    ConnectionSettings settings;
    if (onServer()) {
        if (const QString wrong = problem(); !wrong.isEmpty())
            throw DbError(QStringLiteral("Adres serwera bazy danych w oknie Opcje jest "
                                         "niepoprawny. ") +
                          wrong);
        const std::optional<QString> password = secrets::read(secretKey(database));
        // Only an absent password stops here; a stored empty one is passed on to the server.
        if (!password)
            throw DbError(QStringLiteral("Brak hasła do serwera bazy danych %1: podaj je w oknie "
                                         "Opcje (strona „Baza danych”).")
                              .arg(server));
        settings.user = user;
        settings.password = *password;
    }
    connection.setDatabase(target(programFolder, file));
    connection.setLocalFolder(programFolder);
    connection.setSettings(settings);
}

// Takes the password as an argument, so one can be tried before it is stored. Call it only when
// onServer() holds: the empty folder and file passed to target() are ignored just in that case.
int DatabaseLocation::checkConnection(const QString& password) const {
    if (const QString wrong = problem(); !wrong.isEmpty())
        throw DbError(wrong);
    return Connection::storedSchemaVersion(target(QString(), QString()), {user, password});
}

bool DatabaseLocation::passwordStored(const QString& database) {
    return secrets::read(secretKey(database)).has_value();
}

DatabaseLocation DatabaseLocation::load(const QString& database) {
    const QSettings settings;
    DatabaseLocation location;
    location.server = settings.value(key(database, "serwer")).toString().trimmed();
    // A port that is not a number becomes 0, which problem() then rejects; a missing one keeps the
    // default.
    location.port = settings.value(key(database, "port"), location.port).toInt();
    location.path = settings.value(key(database, "sciezka")).toString().trimmed();
    location.user = settings.value(key(database, "uzytkownik"), location.user).toString().trimmed();
    return location;
}

void DatabaseLocation::save(const QString& database) const {
    QSettings settings;
    // Without a stored server the next load() gives the local file. The user name and the password
    // in the key store stay.
    if (!onServer()) {
        for (const char* name : {"serwer", "port", "sciezka"})
            settings.remove(key(database, name));
        return;
    }
    settings.setValue(key(database, "serwer"), server);
    settings.setValue(key(database, "port"), port);
    settings.setValue(key(database, "sciezka"), path);
    settings.setValue(key(database, "uzytkownik"), user);
}

void moveStoredPasswordToKeyStore() {
    QSettings settings;
    const QString earlier = QStringLiteral("baza/haslo");
    if (!settings.contains(earlier))
        return;
    const QString password = settings.value(earlier).toString();
    // Removed and synced before the key store is tried, so the plain text leaves the settings file
    // even if storing it fails.
    settings.remove(earlier);
    settings.sync();
    if (password.isEmpty())
        return;
    try {
        // A password already in the key store is kept; the one from the settings only fills a gap.
        if (!secrets::read(DatabaseLocation::secretKey(QStringLiteral("baza"))))
            secrets::write(DatabaseLocation::secretKey(QStringLiteral("baza")), password);
    } catch (const UserError&) {
        // No key store: the password is typed again in Opcje when a server needs it.
    }
}

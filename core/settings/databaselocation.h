#pragma once

#include <QString>

class Connection;

// Where one of the program's two databases is: the file beside the program
// (the default: one desk, the engine inside the program), or a database on
// a Firebird server that several desks share. Kept in the program's
// settings; the server's password is not part of it, it lives in the
// system's key store (secrets.h).
struct DatabaseLocation {
    QString server; // host name or IPv4 address; empty: the file beside the program
    int port = 3050;
    QString path; // the database's path or alias on the server
    QString user = QStringLiteral("SYSDBA");

    bool onServer() const { return !server.isEmpty(); }
    // What the engine opens: `file` in `programFolder`, or "server/port:path".
    QString target(const QString& programFolder, const QString& file) const;
    // What is wrong with the server's address, in the user's words naming
    // the field; empty when it is usable. Checked before the engine reads it,
    // so that no typed text can turn into another server's or file's name.
    QString problem() const;
    // The key of this database's password in the key store.
    static QString secretKey(const QString& database);

    // Points `connection` here: at `file` in `programFolder`, or at the
    // server with the password from the key store. Throws DbError naming
    // what is missing (a wrong address, no password stored).
    void applyTo(Connection& connection, const QString& database, const QString& programFolder,
                 const QString& file) const;

    // Connects to the server with `password` and reads the database's
    // schema version; throws DbError saying in the user's words what failed
    // (no server, a refused password, no such database).
    int checkConnection(const QString& password) const;
    // The password stored for `database`: none when the key store has none.
    static bool passwordStored(const QString& database);

    // "baza" (bazavx.gdb) or "katalog" (database.gdb).
    static DatabaseLocation load(const QString& database);
    void save(const QString& database) const;
};

// A password an earlier build kept in the settings file goes into the key
// store, and out of the file, whatever happens to the first.
void moveStoredPasswordToKeyStore();

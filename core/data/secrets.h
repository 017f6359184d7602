#pragma once

#include <QString>

#include <optional>

// The program's secrets (a database server's password, the KSeF token) in
// the system's key store: the Secret Service on Linux, the Credential
// Manager on Windows. Never in the settings file, a log, a message or a
// database. Each call waits for the key store's answer, running the event
// loop meanwhile; one that fails throws DbError in the user's words.
namespace secrets {

// The secret stored under `key`; none when nothing is stored.
std::optional<QString> read(const QString& key);
void write(const QString& key, const QString& secret);
// Nothing stored under `key` afterwards (also when nothing was).
void remove(const QString& key);

} // namespace secrets

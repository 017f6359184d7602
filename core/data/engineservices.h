#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The engine's own maintenance, through its services interface (what its
// gbak and gfix tools do), run inside this process on the embedded engine.
// Each throws DbError with the engine's words when it fails; `line` hears
// every line the engine reports as it works, and returns false to stop it.
namespace engineservices {

using Lines = std::function<bool(const QString& line)>;

// A backup of the database at `database` in the engine's own format
// (gbak), written to `backupFile`. The database stays open to others.
void backupDatabase(const QString& database, const QString& backupFile, const Lines& line = {});

// The database in `backupFile` made anew as `database` (which must not
// exist).
void restoreDatabase(const QString& backupFile, const QString& database, const Lines& line = {});

// The engine's check of every page, record and index of `database`; the
// lines that report damage (empty: none found).
QStringList validateDatabase(const QString& database);

} // namespace engineservices

#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Backups of the firm's data: the main database, backed up by the engine
// itself (never a copy of the open file), and what the user keeps beside
// the program (the logo, the print templates, the forms folder), in one
// file per backup:
//
//   "VXKOPIA1", version (2), the backup's sequence in its folder, the moment
//   it was made (ms since 1970, UTC), number of pieces (version 1 had only
//   the number);
//   per piece: its name's length and name (UTF-8), its size, its bytes,
//   their SHA-256;
//   "VXKONIEC" and the SHA-256 of everything before it but the pieces'
//   bytes (which their own hashes cover).
//
// A backup is written under a temporary name and renamed once it is whole
// and on the disk, so that one cut short at any point leaves no file that
// looks like a backup and no earlier one harmed. A file read back is
// trusted in nothing: every size is checked against what is left of it,
// every name against the few a backup holds, every piece against its hash.
namespace backup {

// The backup's own name for the database in the engine's format.
inline const QString kDatabasePiece = QStringLiteral("bazavx.fbk");
// Backups end so; what is still being written ends otherwise.
inline const QString kExtension = QStringLiteral(".vxkopia");

// "kopia-2026-12-16_19-30-05.vxkopia"
QString fileNameFor(const QDateTime& at);

using Progress = std::function<void(const QString& what)>;
using Stop = std::function<bool()>;

// Makes a backup of `database` and of the user's files in `programFolder`
// into `folder` (made if missing), named for `at`, and proves it as a
// restore would. Throws DbError in the user's words (a full disk, no right
// to write, a stop asked for, a file that failed its proof); nothing is
// then left behind.
//
// What a backup cut short left behind in `folder` (by a kill, a power cut)
// goes first. With `keep` above zero, once the new backup is proven only
// the `keep` newest backups of the folder stay (by their sequence, not
// their names' times), never `spared` (the backup a restore reads).
struct Made {
    QString path;
    // The user's files the backup could not carry (a name no system can
    // give back, say): the user is told which.
    QStringList leftOut;
};
Made make(const QString& database, const QString& programFolder, const QString& folder,
          const QDateTime& at, int keep = 0, const Progress& progress = {}, const Stop& stop = {},
          const QString& spared = {});

// How many writes the database has had: a backup notes it, and the next
// is due once it has moved.
qint64 changeCount(const QSqlDatabase& db);

// A copy of the backup `file` in `folder` too (a second place: a stick, a
// synchronised folder), written as safely, the `keep` newest kept there.
QString copyInto(const QString& file, const QString& folder, int keep = 0);

// The backups in `folder`, oldest first by the sequence each holds.
QStringList backupsIn(const QString& folder);
// A backup's sequence in its folder (0 for backups of the first version);
// none for a file that is no backup.
std::optional<quint64> sequenceOf(const QString& backupFile);

// A backup proven whole: its pieces intact, its database restored by the
// engine into a folder of work, opened and found sound.
struct Proven {
    QString database;   // the restored database, in the work folder
    QString files;      // the user's files, laid out as beside the program
    QStringList pieces; // every piece's name
};

// Reads `backupFile` into `workFolder` (empty, the caller's to remove) and
// proves it: throws DbError naming the file when it is no backup, is cut
// short, damaged in any piece, or holds a database the engine cannot
// restore or finds damaged.
Proven prove(const QString& backupFile, const QString& workFolder, const Progress& progress = {});

// Puts a proven backup in the place of `database` (closed by the caller;
// the restored file is renamed over it, on the same disk) and its files
// beside the program in `programFolder`; files the backup does not hold
// stay as they are.
void putInPlace(const Proven& proven, const QString& database, const QString& programFolder);

// What a restore asks of whoever shows it, in the order it asks.
struct RestoreSteps {
    // Runs the proof where the user sees it going on.
    std::function<Proven(const std::function<Proven(const Progress&)>& proof)> proveShown;
    // The user agrees to replace the data with the proven backup.
    std::function<bool(const QString& file)> agreed;
    // The data as they stand kept as a backup of their own, never rotating
    // away `spared`; false when the user stopped it.
    std::function<bool(const QString& spared)> keepCurrent;
    std::function<void()> closeDatabase;
    std::function<void()> reopen;
};

// Restores `file` over `database`: proven whole in a work folder beside the
// database (the same disk), then, once the user agreed and the data as they
// stand are kept as a backup, put in place and opened again. Anything that
// stops it before the backup is put in place leaves the data as they were.
void restore(const QString& file, const QString& database, const QString& programFolder,
             const RestoreSteps& steps);

} // namespace backup

#include "core/data/backup.h"

#include "core/data/connection.h"
#include "core/data/engineservices.h"
#include "core/data/query.h"
#include "core/data/safefile.h"
#include "core/data/schema.h"
#include "core/data/statement.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace backup {

namespace {

const QByteArray kMagic = QByteArrayLiteral("VXKOPIA1");
const QByteArray kEnd = QByteArrayLiteral("VXKONIEC");
// Version 2 carries the backup's sequence and moment; version 1, without
// them, is still read (and counts as older than any of version 2).
constexpr quint32 kVersion = 2;
constexpr quint32 kFirstVersion = 1;
constexpr quint32 kMostPieces = 100000;
constexpr int kLongestName = 1024;
constexpr qint64 kChunk = 1 << 20;
constexpr int kHashSize = 32;

// The folders beside the program whose files a backup keeps.
const QStringList kKeptFolders{QStringLiteral("wydruki"), QStringLiteral("dokumenty/druki")};
const QString kLogo = QStringLiteral("logo.bmp");

QByteArray littleEndian(quint64 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

quint64 fromLittleEndian(const QByteArray& bytes) {
    quint64 value = 0;
    for (int i = static_cast<int>(bytes.size()) - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Whether a name read from a backup is one a backup holds: the database,
// the logo, or a file under a kept folder, never a way out of it, and one
// every system the program runs on can give a file. The writer keeps to
// the same rule: what it cannot carry it leaves out and says so.
bool isKeptName(const QString& name) {
    if (name.toUtf8().size() > kLongestName)
        return false;
    if (name == kDatabasePiece || name == kLogo)
        return true;
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) ||
        name.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (std::any_of(parts.begin(), parts.end(), [](const QString& part) {
            return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
        }))
        return false;
    return std::any_of(kKeptFolders.begin(), kKeptFolders.end(), [&](const QString& folder) {
        return name.startsWith(folder + QLatin1Char('/'));
    });
}

struct UserFiles {
    QStringList kept; // by their names in a backup ("wydruki/x.fr3")
    QStringList leftOut;
};

// The user's files a backup keeps; those whose names it cannot carry, and
// any beyond the number of pieces a backup holds, are left out.
UserFiles userFiles(const QString& programFolder) {
    const QDir program(programFolder);
    QStringList names;
    if (QFileInfo(program.filePath(kLogo)).isFile())
        names << kLogo;
    for (const QString& folder : kKeptFolders) {
        QDirIterator files(program.filePath(folder), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            names << program.relativeFilePath(files.next());
    }
    std::sort(names.begin(), names.end());
    UserFiles found;
    for (const QString& name : std::as_const(names))
        (isKeptName(name) && found.kept.size() + 1 < qsizetype(kMostPieces) ? found.kept
                                                                            : found.leftOut)
            << name;
    return found;
}

// Writes the pieces one after another. The hash at the end covers all but
// the pieces' bytes, which their own hashes cover: each byte is hashed once.
class Writer {
public:
    explicit Writer(QIODevice& out) : out_(out), whole_(QCryptographicHash::Sha256) {}

    void header(quint64 sequence, const QDateTime& made, int pieces) {
        put(kMagic + littleEndian(kVersion, 4) + littleEndian(sequence, 8) +
            littleEndian(static_cast<quint64>(made.toMSecsSinceEpoch()), 8) +
            littleEndian(static_cast<quint64>(pieces), 4));
    }

    void piece(const QString& name, const QString& path, const Stop& stop) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(QStringLiteral("Nie można odczytać pliku %1 do kopii zapasowej: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
        // One pass over the file: its hash follows its bytes.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const QByteArray utf8 = name.toUtf8();
        put(littleEndian(static_cast<quint64>(utf8.size()), 2) + utf8 +
            littleEndian(static_cast<quint64>(file.size()), 8));
        qint64 copied = 0;
        while (copied < file.size() && !failed_) {
            if (stop && stop())
                throw FileError(QStringLiteral("Tworzenie kopii zapasowej przerwano."));
            const QByteArray chunk = file.read(kChunk);
            if (chunk.isEmpty())
                throw FileError(QStringLiteral("Nie można odczytać pliku %1 do kopii zapasowej.")
                                    .arg(QDir::toNativeSeparators(path)));
            hash.addData(chunk);
            write(chunk); // covered by the piece's own hash
            copied += chunk.size();
        }
        put(hash.result());
    }

    // The end mark and the hash of all before it, itself not hashed.
    void end() { write(kEnd + whole_.result()); }

private:
    void put(const QByteArray& bytes) {
        whole_.addData(bytes);
        write(bytes);
    }

    // A write that fails (a full disk) ends the writing; the file's commit
    // then reports it in the user's words and drops the file.
    void write(const QByteArray& bytes) {
        if (!failed_ && out_.write(bytes) != bytes.size())
            failed_ = true;
    }

    QIODevice& out_;
    QCryptographicHash whole_;
    bool failed_ = false;
};

// Reads a backup that is trusted in nothing.
class Reader {
public:
    explicit Reader(const QString& path)
        : path_(path), file_(path), whole_(QCryptographicHash::Sha256) {
        if (!file_.open(QIODevice::ReadOnly))
            refuse(file_.errorString());
    }

    // The backup's place among the others: its sequence (0 for a backup of
    // the first version, which has none).
    quint64 header() {
        if (take(kMagic.size()) != kMagic)
            refuse(QStringLiteral("to nie jest plik kopii zapasowej programu"));
        const quint64 version = fromLittleEndian(take(4));
        if (version != kVersion && version != kFirstVersion)
            refuse(QStringLiteral("kopię zrobiła nowsza wersja programu"));
        if (version == kFirstVersion)
            return 0;
        const quint64 sequence = fromLittleEndian(take(8));
        take(8); // the moment it was made, for the user
        return sequence;
    }

    // Every piece, handed to `each` with its name and a way to read it.
    template <class Each> void read(Each&& each) {
        header();
        const quint64 pieces = fromLittleEndian(take(4));
        if (pieces == 0 || pieces > kMostPieces)
            refuse(QStringLiteral("zła liczba części"));
        for (quint64 i = 0; i < pieces; ++i) {
            const quint64 nameLength = fromLittleEndian(take(2));
            if (nameLength == 0 || nameLength > kLongestName)
                refuse(QStringLiteral("zła nazwa części"));
            const QString name = QString::fromUtf8(take(static_cast<qint64>(nameLength)));
            if (!isKeptName(name))
                refuse(QStringLiteral("nieznana część „%1”").arg(name));
            const quint64 size = fromLittleEndian(take(8));
            if (left() < kHashSize || size > static_cast<quint64>(left() - kHashSize))
                refuse(QStringLiteral("plik jest ucięty"));
            each(name, static_cast<qint64>(size));
        }
        const QByteArray expected = whole_.result();
        if (file_.read(kEnd.size()) != kEnd || file_.read(kHashSize) != expected)
            refuse(QStringLiteral("plik jest ucięty albo zmieniony"));
        if (!file_.atEnd())
            refuse(QStringLiteral("za plikiem są obce dane"));
    }

    // Copies the current piece of `size` bytes into `to`, checking the
    // hash that follows it.
    void copyPiece(qint64 size, QIODevice& to) { readPiece(size, &to); }
    // Reads past the current piece, checking the hash that follows it.
    void skipPiece(qint64 size) { readPiece(size, nullptr); }

    [[noreturn]] void refuse(const QString& why) const {
        throw FileError(QStringLiteral("Plik %1 nie jest poprawną kopią zapasową (%2). Niczego nie "
                                       "zmieniono.")
                            .arg(QDir::toNativeSeparators(path_), why));
    }

private:
    qint64 left() const { return file_.size() - file_.pos(); }

    void readPiece(qint64 size, QIODevice* to) {
        QCryptographicHash own(QCryptographicHash::Sha256);
        for (qint64 done = 0; done < size;) {
            const QByteArray chunk = take(std::min(kChunk, size - done), false);
            own.addData(chunk);
            if (to && to->write(chunk) != chunk.size())
                throw FileError(
                    QStringLiteral("Nie można zapisać pliku przy przywracaniu kopii: %1")
                        .arg(to->errorString()));
            done += chunk.size();
        }
        if (take(kHashSize) != own.result())
            refuse(QStringLiteral("część jest uszkodzona"));
    }

    // `whole`: the bytes count in the hash of the whole file (all but a
    // piece's bytes, which its own hash covers).
    QByteArray take(qint64 count, bool whole = true) {
        if (count > left())
            refuse(QStringLiteral("plik jest ucięty"));
        const QByteArray bytes = file_.read(count);
        if (bytes.size() != count)
            refuse(file_.errorString());
        if (whole)
            whole_.addData(bytes);
        return bytes;
    }

    QString path_;
    QFile file_;
    QCryptographicHash whole_;
};

} // namespace

QString fileNameFor(const QDateTime& at) {
    return QStringLiteral("kopia-") + at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           kExtension;
}

std::optional<quint64> sequenceOf(const QString& backupFile) {
    try {
        return Reader(backupFile).header();
    } catch (const UserError&) {
        return std::nullopt;
    }
}

namespace {

// The backups of `folder` with their sequences, in the order they were
// made, as the sequence says: a clock set back makes no newer backup look
// older. Files that are no backups of ours come first, to go first.
std::vector<std::pair<quint64, QString>> sequencedBackups(const QString& folder) {
    const QDir dir(folder);
    std::vector<std::pair<quint64, QString>> found;
    for (const QString& name :
         dir.entryList({QStringLiteral("kopia-*") + kExtension}, QDir::Files, QDir::Name))
        found.emplace_back(sequenceOf(dir.filePath(name)).value_or(0), name);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return found;
}

} // namespace

QStringList backupsIn(const QString& folder) {
    QStringList names;
    for (const auto& each : sequencedBackups(folder))
        names << each.second;
    return names;
}

namespace {

// What backups cut short left: their files being written and their
// folders of work. One backup at a time writes into a folder.
void removeLeftovers(const QString& folder) {
    QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("kopia-*") + kExtension + QStringLiteral(".*.zapisywany")},
                       QDir::Files | QDir::Hidden))
        dir.remove(name);
    for (const QString& name : dir.entryList({QStringLiteral(".kopia-*")},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(dir.filePath(name)).removeRecursively();
}

// The newest `keep` backups stay, the one just written always among them,
// and never goes a backup being restored from.
void keepNewest(const QString& folder, int keep, const QString& justWritten,
                const QString& spared) {
    QStringList others = backupsIn(folder);
    others.removeAll(QFileInfo(justWritten).fileName());
    for (qsizetype i = 0; i + keep - 1 < others.size(); ++i) {
        const QString path = QDir(folder).filePath(others[i]);
        if (spared.isEmpty() || QFileInfo(path) != QFileInfo(spared))
            QFile::remove(path);
    }
}

quint64 nextSequence(const QString& folder) {
    const auto backups = sequencedBackups(folder);
    return backups.empty() ? 1 : backups.back().first + 1;
}

} // namespace

namespace {

// A backup is made only once it has been read back and proven as a restore
// would prove it (every piece against its hash, the database restored by
// the engine and checked): a file that fails goes, and the user is told.
// The proof's database is restored in the system's folder of temporary
// files, not beside the backups (a stick, nearly full, say).
void proveWritten(const QString& target, const Progress& progress, const Stop& stop) {
    try {
        if (stop && stop())
            throw FileError(QStringLiteral("Tworzenie kopii zapasowej przerwano."));
        QTemporaryDir proof;
        if (!proof.isValid())
            throw FileError(QStringLiteral("Brak miejsca na sprawdzenie kopii w folderze plików "
                                           "tymczasowych %1.")
                                .arg(QDir::toNativeSeparators(QDir::tempPath())));
        prove(target, proof.path(), progress);
    } catch (const UserError& error) {
        QFile::remove(target);
        throw FileError(QStringLiteral("Kopii zapasowej nie utworzono: zapisany plik nie przeszedł "
                                       "sprawdzenia i został usunięty. %1")
                            .arg(error.message()));
    }
}

} // namespace

Made make(const QString& database, const QString& programFolder, const QString& folder,
          const QDateTime& at, int keep, const Progress& progress, const Stop& stop,
          const QString& spared) {
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Nie można utworzyć folderu kopii zapasowych %1.")
                            .arg(QDir::toNativeSeparators(folder)));
    removeLeftovers(folder);
    const QString target = QDir(folder).filePath(fileNameFor(at));
    // The engine's backup goes first into a folder of work on the same disk
    // as the backups, so that a full disk shows at once.
    QTemporaryDir work(QDir(folder).filePath(QStringLiteral(".kopia-XXXXXX")));
    if (!work.isValid())
        throw FileError(QStringLiteral("Nie można zapisać w folderze kopii zapasowych %1.")
                            .arg(QDir::toNativeSeparators(folder)));
    const QString engineBackup = work.filePath(kDatabasePiece);
    if (progress)
        progress(QStringLiteral("Kopia bazy danych…"));
    try {
        engineservices::backupDatabase(database, engineBackup, [&](const QString& line) {
            if (progress)
                progress(line);
            return !(stop && stop());
        });
    } catch (const UserError& error) {
        if (stop && stop())
            throw FileError(QStringLiteral("Tworzenie kopii zapasowej przerwano."));
        throw FileError(
            QStringLiteral("Kopii zapasowej bazy danych nie utworzono: %1").arg(error.message()));
    }
    const UserFiles files = userFiles(programFolder);
    if (progress)
        progress(QStringLiteral("Zapis pliku kopii…"));
    SafeFile out(target, FileAccess::OwnerOnly);
    Writer writer(out.device());
    writer.header(nextSequence(folder), at, static_cast<int>(files.kept.size()) + 1);
    writer.piece(kDatabasePiece, engineBackup, stop);
    for (const QString& name : files.kept)
        writer.piece(name, QDir(programFolder).filePath(name), stop);
    writer.end();
    out.commit();
    work.remove();
    proveWritten(target, progress, stop);
    if (keep > 0)
        keepNewest(folder, keep, target, spared);
    return {target, files.leftOut};
}

Proven prove(const QString& backupFile, const QString& workFolder, const Progress& progress) {
    Proven proven;
    proven.files = QDir(workFolder).filePath(QStringLiteral("pliki"));
    const QString engineBackup = QDir(workFolder).filePath(kDatabasePiece);
    Reader reader(backupFile);
    int databases = 0;
    if (progress)
        progress(QStringLiteral("Sprawdzanie pliku kopii…"));
    reader.read([&](const QString& name, qint64 size) {
        proven.pieces << name;
        const QString to =
            name == kDatabasePiece ? engineBackup : QDir(proven.files).filePath(name);
        if (name == kDatabasePiece)
            ++databases;
        if (QFileInfo::exists(to))
            reader.refuse(QStringLiteral("część „%1” powtarza się").arg(name));
        QDir().mkpath(QFileInfo(to).path());
        QFile out(to);
        if (!out.open(QIODevice::WriteOnly))
            throw FileError(QStringLiteral("Nie można zapisać pliku %1 przy przywracaniu kopii: %2")
                                .arg(QDir::toNativeSeparators(to), out.errorString()));
        reader.copyPiece(size, out);
        if (!out.flush())
            throw FileError(QStringLiteral("Nie można zapisać pliku %1 przy przywracaniu kopii: %2")
                                .arg(QDir::toNativeSeparators(to), out.errorString()));
    });
    if (databases != 1)
        reader.refuse(QStringLiteral("brak bazy danych"));
    proven.database = QDir(workFolder).filePath(QStringLiteral("bazavx.gdb"));
    if (progress)
        progress(QStringLiteral("Odtwarzanie bazy danych…"));
    try {
        engineservices::restoreDatabase(engineBackup, proven.database, [&](const QString& line) {
            if (progress)
                progress(line);
            return true;
        });
    } catch (const UserError& error) {
        reader.refuse(QStringLiteral("silnik nie odtworzył z niej bazy: %1").arg(error.message()));
    }
    QFile::remove(engineBackup);
    if (progress)
        progress(QStringLiteral("Sprawdzanie odtworzonej bazy danych…"));
    const QStringList damage = engineservices::validateDatabase(proven.database);
    if (!damage.isEmpty())
        reader.refuse(QStringLiteral("odtworzona baza jest uszkodzona: %1").arg(damage.first()));
    // Known to this build, or older and upgraded when it is opened.
    int version = 0;
    try {
        version = Connection::storedSchemaVersion(proven.database, ConnectionSettings{});
    } catch (const UserError&) {
        throw DbError(QStringLiteral("Odtworzonej bazy danych nie można otworzyć."));
    }
    if (version > schema::mainDatabase().currentVersion())
        reader.refuse(QStringLiteral("kopię zrobiła nowsza wersja programu"));
    return proven;
}

qint64 changeCount(const QSqlDatabase& db) {
    Query count = runStatement(db, QStringLiteral("select gen_id(ZMIANY_BAZY, 0) from "
                                                  "rdb$database"));
    return count.next() ? count.value(0).toLongLong() : 0;
}

QString copyInto(const QString& file, const QString& folder, int keep) {
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Nie można utworzyć folderu kopii zapasowych %1.")
                            .arg(QDir::toNativeSeparators(folder)));
    removeLeftovers(folder);
    const QString target = QDir(folder).filePath(QFileInfo(file).fileName());
    copyFileSafely(file, target, FileAccess::OwnerOnly);
    // The copy read back whole: every piece against its hash.
    try {
        Reader reader(target);
        reader.read([&](const QString&, qint64 size) { reader.skipPiece(size); });
    } catch (const UserError& error) {
        QFile::remove(target);
        throw FileError(QStringLiteral("Kopia w drugim folderze okazała się niepełna przy "
                                       "odczycie; usunięto ją. %1")
                            .arg(error.message()));
    }
    if (keep > 0)
        keepNewest(folder, keep, target, QString());
    return target;
}

void putInPlace(const Proven& proven, const QString& database, const QString& programFolder) {
    for (const QString& name : proven.pieces) {
        if (name == kDatabasePiece)
            continue;
        const QString target = QDir(programFolder).filePath(name);
        QDir().mkpath(QFileInfo(target).path());
        copyFileSafely(QDir(proven.files).filePath(name), target);
    }
    // On the same disk (a folder of work beside the database) the restored
    // file, once synced, is renamed over the database: the whole file is in
    // place at once. From another disk it is copied as safely.
    if (QStorageInfo(proven.database).device() !=
        QStorageInfo(QFileInfo(database).absolutePath()).device()) {
        copyFileSafely(proven.database, database);
        return;
    }
    QFile restored(proven.database);
    if (!restored.open(QIODevice::ReadWrite) || !syncToDisk(restored))
        throw FileError(QStringLiteral("Nie można zapisać przywracanej bazy danych %1.")
                            .arg(QDir::toNativeSeparators(proven.database)));
    restored.close();
    replaceFileDurably(proven.database, database);
}

void restore(const QString& file, const QString& database, const QString& programFolder,
             const RestoreSteps& steps) {
    const QString folder = QFileInfo(database).absolutePath();
    QTemporaryDir work(folder + QStringLiteral("/.przywracanie-XXXXXX"));
    if (!work.isValid())
        throw FileError(QStringLiteral("Nie można zapisać w folderze programu %1.")
                            .arg(QDir::toNativeSeparators(folder)));
    const QString workFolder = work.path();
    const Proven proven = steps.proveShown(
        [&](const Progress& progress) { return prove(file, workFolder, progress); });
    if (!steps.agreed(file) || !steps.keepCurrent(file))
        return;
    steps.closeDatabase();
    putInPlace(proven, database, programFolder);
    steps.reopen();
}

} // namespace backup

#include "core/data/safefile.h"

#include "core/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <cerrno>
#include <filesystem>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// What went wrong, in words a user acts on.
QString reasonOf(int error, const QString& systemText) {
#ifdef EDQUOT
    if (error == EDQUOT)
        return QStringLiteral("brak miejsca na dysku (przekroczony limit)");
#endif
    if (error == ENOSPC)
        return QStringLiteral("brak miejsca na dysku");
    if (error == EACCES || error == EPERM || error == EROFS)
        return QStringLiteral("brak prawa zapisu w folderze albo nośnik tylko do odczytu");
    if (error == ENOENT || error == ENOTDIR)
        return QStringLiteral("nie ma takiego folderu");
    if (error == EIO)
        return QStringLiteral("błąd wejścia-wyjścia: nośnik mógł zostać odłączony");
    return systemText.isEmpty() ? QStringLiteral("błąd zapisu na dysk")
                                : QStringLiteral("błąd zapisu na dysk (%1)").arg(systemText);
}

// A write that failed earlier, inside a writer that kept no reason (a PDF
// writer, a data stream), is most often a full disk: the disk says so.
QString reasonAt(const QString& path, int error, const QString& systemText) {
    if (error == 0) {
        QStorageInfo disk(QFileInfo(path).absolutePath());
        if (disk.isValid() && disk.bytesAvailable() < 64 * 1024)
            return reasonOf(ENOSPC, systemText);
    }
    return reasonOf(error, systemText);
}

FileError notWritten(const QString& path, const QString& reason) {
    return FileError(QStringLiteral("Nie zapisano pliku %1: %2. Wcześniejsza wersja pliku, jeśli "
                                    "była, pozostała bez zmian.")
                         .arg(shownPath(path), reason));
}

void syncFolder(const QString& folder) {
#ifndef Q_OS_WIN
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
#else
    Q_UNUSED(folder); // NTFS journals the rename itself
#endif
}

} // namespace

bool syncToDisk(QFile& file) {
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

namespace {

// A name of its own for each write, so that two writes of one file (a
// background thread and the window, say) never share a temporary file.
QString temporaryNameFor(const QString& path) {
    return QStringLiteral("%1.%2.zapisywany")
        .arg(path)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Anything at the name, a link to elsewhere included.
bool somethingAt(const QString& path) {
    const QFileInfo found(path);
    return found.exists() || found.isSymLink();
}

} // namespace

SafeFile::SafeFile(const QString& path, FileAccess access) : path_(path), access_(access) {
    temporary_.setFileName(temporaryNameFor(path));
}

SafeFile::~SafeFile() {
    if (temporary_.isOpen())
        temporary_.close();
    if (created_ && !committed_)
        QFile::remove(temporary_.fileName());
}

QIODevice& SafeFile::device() {
    if (!temporary_.isOpen())
        createTemporary();
    return temporary_;
}

// The temporary file is made anew, never opened over whatever is at its
// name (another write's file, or a link put there to send the write
// elsewhere): such a name is left alone and another one taken.
void SafeFile::createTemporary() {
    constexpr int kNames = 8;
    for (int tried = 1;; ++tried) {
        errno = 0;
        if (temporary_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            created_ = true;
            // Before a byte is written: no one else ever reads any of it.
            if (access_ == FileAccess::OwnerOnly &&
                !temporary_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                fail(reasonAt(path_, errno, temporary_.errorString()));
            return;
        }
        if (!somethingAt(temporary_.fileName()) || tried == kNames)
            fail(reasonAt(path_, errno, temporary_.errorString()));
        temporary_.setFileName(temporaryNameFor(path_));
    }
}

void SafeFile::fail(const QString& reason) {
    if (temporary_.isOpen())
        temporary_.close();
    if (created_)
        QFile::remove(temporary_.fileName());
    throw notWritten(path_, reason);
}

void SafeFile::commit() {
    device();
    errno = 0;
    const qint64 size = temporary_.pos();
    if (temporary_.error() != QFileDevice::NoError || !syncToDisk(temporary_))
        fail(reasonAt(path_, errno, temporary_.errorString()));
    temporary_.close();
    if (temporary_.error() != QFileDevice::NoError)
        fail(reasonAt(path_, errno, temporary_.errorString()));
    // What the disk holds now is what was written, to the byte.
    if (QFileInfo(temporary_.fileName()).size() != size)
        fail(QStringLiteral("zapisany plik jest krótszy, niż powinien (brak miejsca na dysku?)"));
    replaceFileDurably(temporary_.fileName(), path_);
    committed_ = true;
}

void replaceFileDurably(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error) {
        QFile::remove(from);
        throw notWritten(to, reasonOf(error.value(), QString::fromLocal8Bit(error.message())));
    }
    syncFolder(QFileInfo(to).absolutePath());
}

void copyFileSafely(const QString& from, const QString& to, FileAccess access) {
    QFile source(from);
    const auto unreadable = [&] {
        return FileError(
            QStringLiteral("Nie można odczytać pliku %1: %2. Wcześniejsza wersja pliku "
                           "%3, jeśli była, pozostała bez zmian.")
                .arg(shownPath(from), source.errorString(), shownPath(to)));
    };
    if (!source.open(QIODevice::ReadOnly))
        throw unreadable();
    SafeFile target(to, access);
    QIODevice& out = target.device();
    while (!source.atEnd()) {
        const QByteArray block = source.read(1 << 20);
        if (block.isEmpty())
            throw unreadable();
        if (out.write(block) != block.size())
            break; // a full disk: the commit says so and drops the file
    }
    target.commit();
}

void writeFileSafely(const QString& path, const QByteArray& bytes) {
    SafeFile file(path);
    QIODevice& out = file.device();
    errno = 0;
    if (out.write(bytes) != bytes.size())
        throw notWritten(path, reasonOf(errno, out.errorString()));
    file.commit();
}

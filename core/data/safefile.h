#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The one way the program writes a file it keeps: into a temporary file
// beside the target (<name>.<random>.zapisywany), flushed to the disk and checked, then put in the
// target's place by a rename, and the folder synced. A failure at any step
// (a full disk, a pulled stick, no right to write) is reported in the
// user's words, naming the file, and leaves the earlier file as it was; the
// temporary file goes.
// Who may read a file written: as the system's defaults have it, or its
// owner alone (a backup holds every document and client of the firm).
enum class FileAccess { Default, OwnerOnly };

class SafeFile {
public:
    explicit SafeFile(const QString& path, FileAccess access = FileAccess::Default);
    ~SafeFile(); // an uncommitted file is dropped
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // The temporary file, open for writing. Throws DbError when it cannot
    // be made.
    QIODevice& device();
    // Flushes, syncs, checks the size written and renames. Throws DbError.
    void commit();
    // Where the next write goes before it takes the file's place.
    QString temporaryPath() const { return temporary_.fileName(); }

private:
    [[noreturn]] void fail(const QString& reason);
    void createTemporary();

    QString path_;
    FileAccess access_;
    QFile temporary_;
    bool created_ = false; // the temporary file is ours: made by this write
    bool committed_ = false;
};

// `bytes` as the whole content of `path`, through SafeFile.
void writeFileSafely(const QString& path, const QByteArray& bytes);

// The file at `from`, byte for byte and a block at a time, as the whole
// content of `to`, through SafeFile. A file that cannot be read is reported
// naming it, and `to` stays as it was.
void copyFileSafely(const QString& from, const QString& to,
                    FileAccess access = FileAccess::Default);

// Puts the file at `from` in the place of `to` by a rename, then syncs the
// folder, so that a power cut cannot leave a renamed but empty file.
// Throws DbError naming `to`.
void replaceFileDurably(const QString& from, const QString& to);

// Flushes a file's written content to the disk; false when the system
// reports a failure.
bool syncToDisk(QFile& file);

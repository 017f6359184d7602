// Timings of backups on a large main database (made by vxgenbig): a backup
// as the program makes it (the engine's backup in this process, then the
// backup file with the user's files and hashes, then read back and proven
// by a restore into a scratch folder), its proof and restore
// into a folder of work, set against the engine's own gbak tool backing up
// and restoring the same file in the same run; sizes of what each writes.
//   vxbench_backup <folder with bazavx.gdb>

#include "core/data/backup.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double runGbak(const QStringList& arguments) {
    QElapsedTimer timer;
    timer.start();
    QProcess gbak;
    gbak.start(QStringLiteral("gbak"), arguments);
    if (!gbak.waitForFinished(-1) || gbak.exitCode() != 0) {
        std::fprintf(stderr, "gbak: %s\n", gbak.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "użycie: vxbench_backup <katalog z bazavx.gdb>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString database = folder.filePath(QStringLiteral("bazavx.gdb"));
    QTemporaryDir work(folder.filePath(QStringLiteral("pomiar-XXXXXX")));
    try {
        std::printf("database %s: %.1f MB\n", qPrintable(database),
                    QFileInfo(database).size() / 1e6);
        // The engine's own tool first and last, so that the disk cache is warm for both.
        const QString gbakFile = QDir(work.path()).filePath(QStringLiteral("gbak.fbk"));
        const double gbakBackup = runGbak({QStringLiteral("-b"), QStringLiteral("-user"),
                                           QStringLiteral("SYSDBA"), database, gbakFile});
        QElapsedTimer timer;
        timer.start();
        const QString made = backup::make(database, folder.path(),
                                          QDir(work.path()).filePath(QStringLiteral("kopie")),
                                          QDateTime::currentDateTime())
                                 .path;
        const double ours = timer.nsecsElapsed() / 1e6;
        const QString gbakRestored = QDir(work.path()).filePath(QStringLiteral("gbak.gdb"));
        const double gbakRestore = runGbak({QStringLiteral("-c"), QStringLiteral("-user"),
                                            QStringLiteral("SYSDBA"), gbakFile, gbakRestored});
        const QString proofFolder = QDir(work.path()).filePath(QStringLiteral("dowod"));
        QDir().mkpath(proofFolder);
        timer.restart();
        backup::prove(made, proofFolder);
        const double proof = timer.nsecsElapsed() / 1e6;
        std::printf("%-34s %12s %12s %8s\n", "", "ours ms", "gbak ms", "ratio");
        std::printf("%-34s %12.0f %12.0f %8.2f\n", "backup, read back and proven", ours, gbakBackup,
                    ours / gbakBackup);
        std::printf("%-34s %12.0f %12.0f %8.2f\n", "restore, validated, proven", proof, gbakRestore,
                    proof / gbakRestore);
        std::printf("sizes: our backup %.1f MB, gbak's %.1f MB\n", QFileInfo(made).size() / 1e6,
                    QFileInfo(gbakFile).size() / 1e6);
    } catch (const UserError& error) {
        std::fprintf(stderr, "vxbench_backup: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}

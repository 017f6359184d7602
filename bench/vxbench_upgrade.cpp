// Times the upgrade of an old main database (schema version 0, as
// `vxgenbig --stara` makes it) to this build's schema, step by step, on a
// fresh copy each run; beside it the time of copying the file, which the
// upgrade does first and which is its floor.

#include "core/data/connection.h"
#include "core/data/schema.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

double secondsSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "użycie: vxbench_upgrade <katalog ze starą bazą bazavx.gdb>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString original = folder.filePath(QStringLiteral("bazavx.gdb"));
    const QString work = folder.filePath(QStringLiteral("aktualizowana.gdb"));
    QFile::remove(work);

    QElapsedTimer timer;
    timer.start();
    if (!QFile::copy(original, work)) {
        std::fprintf(stderr, "nie można skopiować %s\n", qPrintable(original));
        return 1;
    }
    std::printf("kopia pliku (%lld MB): %.1f s\n", QFileInfo(work).size() >> 20,
                secondsSince(timer));

    Connection connection(QStringLiteral("aktualizacja"));
    connection.setDatabase(work);
    connection.setSchema(&schema::mainDatabase());
    QElapsedTimer step;
    QString running;
    connection.setUpgradeProgress([&](const QString& what, int done, int) {
        if (!running.isEmpty())
            std::printf("  %-45s %7.1f s\n", qPrintable(running), secondsSince(step));
        running = what;
        step.start();
        (void)done;
    });
    timer.start();
    try {
        connection.open();
    } catch (const UserError& error) {
        std::fprintf(stderr, "vxbench_upgrade: %s\n", qPrintable(error.message()));
        return 1;
    }
    if (!running.isEmpty())
        std::printf("  %-45s %7.1f s\n", qPrintable(running), secondsSince(step));
    std::printf("aktualizacja razem (z kopią i otwarciem): %.1f s\n", secondsSince(timer));
    connection.close();
    QFile::remove(work);
    return 0;
}

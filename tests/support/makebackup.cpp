// Makes one backup, as the program does, for a test that kills it on the way:
//   vxmakebackup <database> <program folder> <backups folder> <time, ISO>
#include "core/data/backup.h"
#include "core/errors.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5)
        return 2;
    try {
        backup::make(arguments[1], arguments[2], arguments[3],
                     QDateTime::fromString(arguments[4], Qt::ISODate));
    } catch (const UserError& error) {
        std::printf("error %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}

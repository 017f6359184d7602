// Opens a database and keeps it open until its standard input closes.
#include "core/data/connection.h"
#include "core/errors.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    Connection connection(QStringLiteral("hold"));
    connection.setDatabase(QString::fromLocal8Bit(argv[1]));
    try {
        connection.open();
    } catch (const UserError& error) {
        std::printf("error %s\n", qPrintable(error.message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// The engine alone, for the desk benchmark's comparison:
//   vxbench_engine <folder> attach
//       attaches bazavx.gdb, runs one query and ends (the process's whole
//       time is the engine's start-up);
//   vxbench_engine <folder> <table> <column> <order> <text>...
//       each text's search statement, the rows a list reads first:
//       "<text>\t<matched>\t<median ms>" a line.

#include "support.h"

#include "core/data/connection.h"
#include "core/data/dataset.h"
#include "core/data/statement.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() < 6) {
        std::fprintf(stderr, "użycie: vxbench_engine <katalog> attach | <tabela> <kolumna> "
                             "<porządek> <tekst>...\n");
        return 2;
    }
    Connection connection(QStringLiteral("silnik"));
    connection.setDatabase(args[1] + QStringLiteral("/bazavx.gdb"));
    connection.open();
    if (args.size() == 3) {
        Query one = runStatement(connection.db(), QStringLiteral("select count(*) from dane"));
        return one.next() ? 0 : 1;
    }
    Dataset dataset(QStringLiteral("szukanie"), &connection);
    search::Query query;
    query.table = args[2];
    query.column = args[3];
    query.order = args[4];
    for (int i = 5; i < args.size(); ++i) {
        query.typed = args[i];
        int matched = 0;
        const double ms = engineMs(dataset, query, &matched);
        std::printf("%s\t%d\t%.2f\n", qPrintable(query.typed), matched, ms);
    }
    connection.close();
    return 0;
}

// Timings on a large main database (made by vxgenbig):
//  - start-up: creating the windows and opening every shared dataset;
//  - the product search re-run per keystroke on qprodukty, from the change
//    of the text to the first screen of rows, set against the engine's own
//    time for the same statement (first screen read, or every row when few
//    match), measured in the same run;
//  - how many rows the dataset holds after each search;
//  - the searches typed key by key into the product list, the client list
//    and the client picker, until the grid has painted its first screen.

#include "support.h"

#include "app/kit/environment.h"
#include "app/owner.h"
#include "app/tgl.h"
#include "catalogue/tlistprod.h"
#include "clients/tform4.h"
#include "clients/tform8.h"
#include "ui_tform4.h"
#include "ui_tform8.h"
#include "ui_tlistprod.h"

#include "data/search.h"
#include "data/tform3.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

QString searchCondition(const QString& text) {
    return QStringLiteral(" where %1 order by nazwa")
        .arg(search::containsCondition(QStringLiteral("nazwa"), text));
}

double keystrokeMs(Dataset& qprodukty, const QString& text) {
    std::vector<double> samples;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        qprodukty.requery({QStringLiteral("select * from produkty"), searchCondition(text)},
                          {{search::kParameter, search::containsPattern(text)}});
        qprodukty.fetchMore(kScreen - qprodukty.fetchedCount());
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    return medianMs(samples);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "użycie: vxbench_search <katalog z bazavx.gdb>\n");
        return 2;
    }
    DesktopModalRunner modal;
    PrintingMessages messages;
    DesktopShell shell;
    SystemClock clock;
    Environment environment{QString::fromLocal8Bit(argv[1]) + QStringLiteral("/"), &modal,
                            &messages, &shell, &clock};

    const long memoryAtStart = residentKiB();
    QElapsedTimer timer;
    timer.start();
    Program program(environment, ConnectionSettings{});
    program.gl().show();
    std::printf("start-up (windows + every dataset open): %.1f ms\n", timer.nsecsElapsed() / 1e6);

    Dataset& qprodukty = program.Form3().qprodukty;
    std::printf("\n%-12s %8s %12s %12s %8s %10s\n", "typed", "matched", "engine ms", "keystroke ms",
                "ratio", "rows held");
    const QStringList typed = {
        "b",   "be",   "bet", "beto", "beton", "betonowy 5", "betonowy 55", "betonowy 555 typ",
        "xyz", "ąę%_", "'"};
    for (const QString& text : typed) {
        int matched = 0;
        // The keystroke first: the engine alone then runs the very statement it set.
        const double keystroke = keystrokeMs(qprodukty, text);
        const double engine = engineMs(qprodukty, text, &matched);
        std::printf("%-12s %8s %12.2f %12.2f %8.2f %10d\n", qPrintable(text),
                    matched >= kScreen ? ">=screen" : qPrintable(QString::number(matched)), engine,
                    keystroke, keystroke / engine, qprodukty.fetchedCount());
    }
    // The same searches typed into the windows, key by key: the window's own
    // handler re-queries, then the grid paints its first screen.
    Tlistprod& list = program.listprod();
    typeIntoWindow("product list", list, list.ui()->Edit1, qprodukty,
                   {QStringLiteral("betonowy 55"), QStringLiteral("xyz")});
    TForm4& clients = program.Form4();
    typeIntoWindow(
        "client list (20 000 clients), by name", clients, clients.ui()->Edit1,
        program.Form3().qklienci,
        {QStringLiteral("firma"), QStringLiteral("budowlana 1999"), QStringLiteral("xyz")});
    clients.ui()->RadioButton2->setChecked(true);
    typeIntoWindow("client list, by NIP", clients, clients.ui()->Edit1, program.Form3().qklienci,
                   {QStringLiteral("10000199")});
    TForm8& picker = program.Form8();
    typeIntoWindow("client picker", picker, picker.ui()->Edit1, program.Form3().qklient2,
                   {QStringLiteral("budowlana 1999"), QStringLiteral("xyz")});

    std::printf("\nresident memory: %ld KiB at start, %ld KiB after the searches\n", memoryAtStart,
                residentKiB());
    qprodukty.close();
    qprodukty.sql() = QStringList{QStringLiteral("select * from produkty order by nazwa")};
    timer.restart();
    qprodukty.open();
    const long beforeAll = residentKiB();
    const int all = qprodukty.recordCount();
    std::printf("reading all %d products: %.0f ms, memory +%ld KiB\n", all,
                timer.nsecsElapsed() / 1e6, residentKiB() - beforeAll);
    return 0;
}

// Timings of the searches on a large main database (made by vxgenbig, of
// any size):
//  - start-up: creating the windows and opening every shared dataset, and
//    when the searched tables are in memory (in the background: from the
//    files kept by the last run, else read from the database);
//  - what holding them costs: bytes per row, resident memory before/after;
//  - a keystroke while the tables are still being read;
//  - every search of the program typed key by key into its window, from the
//    key event to the painted first screen, first and again, beside the
//    window's paint alone and the engine alone on the search's own
//    statement, for broad and sparse texts;
//  - rows saved through the product list, and the start after a kill that
//    followed such writes (with "zapis" after the folder: these alone, after
//    the start-up and memory figures).

#include "support.h"

#include "ui_clientlist.h"
#include "ui_clientpicker.h"
#include "ui_costcatalogue.h"
#include "ui_productlist.h"
#include "ui_register.h"
#include "windows/catalogue/costcatalogue.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clientlist.h"
#include "windows/clients/clientpicker.h"
#include "windows/documents/register.h"
#include "windows/kit/environment.h"
#include "windows/main/mainwindow.h"
#include "windows/main/program.h"

#include "core/data/connection.h"
#include "core/data/datamodule.h"
#include "core/data/safefile.h"
#include "core/data/searchindex.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

search::Query searchOf(const char* table, const char* column, const char* order) {
    search::Query query;
    query.table = QLatin1String(table);
    query.column = QLatin1String(column);
    query.order = QLatin1String(order);
    return query;
}

void reportHeld(Connection& connection, const char* table) {
    const SearchIndex* index = connection.searchIndex(QLatin1String(table));
    const int rows = index->rowsHeld();
    std::printf("  %-12s %9d rows %9.1f MiB %7.1f bytes a row (%lld columns)\n", table, rows,
                index->bytesHeld() / 1048576.0,
                rows ? static_cast<double>(index->bytesHeld()) / rows : 0.0,
                static_cast<long long>(index->definition().columns.size()));
}

template <typename Window>
void typeInModes(const char* title, Window& window, QLineEdit* box, Dataset& dataset,
                 const char* table, const char* order,
                 const std::vector<std::tuple<QRadioButton*, const char*, QStringList>>& modes) {
    for (const auto& [choice, column, words] : modes) {
        if (choice)
            choice->setChecked(true);
        const QString caption =
            QStringLiteral("%1, by %2").arg(QLatin1String(title), QLatin1String(column));
        typeIntoWindow(qPrintable(caption), window, box, dataset, searchOf(table, column, order),
                       words);
    }
}

// Samples of one kind of save: the first, then the median and the worst.
void reportSaves(const char* what, const std::vector<double>& samples) {
    std::printf("  %-28s first %7.2f  median %7.2f  max %7.2f ms\n", what, samples.front(),
                medianMs(samples), *std::max_element(samples.begin(), samples.end()));
}

// Products saved through the list, each from the call to the row in the
// list again (the row taken into memory included): new ones spread over
// the list's order, each renamed to another place, then deleted.
void timeSaves(ProductList& list, Dataset& products) {
    list.show();
    list.ui()->Edit1->setText(QStringLiteral("betonowy 555 typ"));
    QCoreApplication::processEvents();
    std::vector<double> added;
    std::vector<double> renamed;
    std::vector<double> deleted;
    auto timed = [](std::vector<double>& samples, auto&& save) {
        QElapsedTimer once;
        once.start();
        save();
        samples.push_back(once.nsecsElapsed() / 1e6);
    };
    const QString letters = QStringLiteral("AĆEKŁNPSUZŻ");
    for (int i = 0; i < 15; ++i) {
        const QString first = letters.mid(i % letters.size(), 1);
        const QString last = letters.mid((i * 7 + 3) % letters.size(), 1);
        timed(added, [&] {
            products.append();
            products.setValue(QStringLiteral("NAZWA"),
                              first + QStringLiteral(" nowy produkt %1").arg(i));
            products.post();
        });
        timed(renamed, [&] {
            products.edit();
            products.setValue(QStringLiteral("NAZWA"),
                              last + QStringLiteral(" zmieniony %1").arg(i));
            products.post();
        });
        timed(deleted, [&] { products.remove(); });
    }
    std::printf("\nproducts saved through the list (%d rows held), 15 of each:\n",
                products.connection()->searchIndex(QStringLiteral("PRODUKTY"))->rowsHeld());
    reportSaves("added", added);
    reportSaves("renamed", renamed);
    reportSaves("deleted", deleted);
    list.ui()->Edit1->clear();
    list.hide();
}

// A run killed after a few writes leaves the kept file as it was before
// them and the journal of them: the next start takes the file and reads
// again just the rows the journal names. Timed from the start of the read
// to the table in memory, beside the kept file alone and the table read
// whole.
void timeStartAfterKill(ProductList& list, Dataset& products) {
    SearchIndex& index = *products.connection()->searchIndex(QStringLiteral("PRODUKTY"));
    auto timedBuild = [&] {
        QElapsedTimer reading;
        reading.start();
        index.build();
        index.waitUntilReady();
        return reading.nsecsElapsed() / 1e6;
    };
    index.saveNow();
    const QString kept = index.fileName();
    const QString journal = kept + QStringLiteral("-zmiany");
    auto contentOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray keptBefore = contentOf(kept);
    list.show();
    constexpr int kWrites = 100;
    for (int i = 0; i < kWrites; ++i) {
        products.append();
        products.setValue(QStringLiteral("NAZWA"), QStringLiteral("Po awarii %1").arg(i));
        products.post();
    }
    const QByteArray journalOfWrites = contentOf(journal);
    index.drop();
    const double keptAlone = timedBuild();
    writeFileSafely(kept, keptBefore);
    writeFileSafely(journal, journalOfWrites);
    const double afterKill = timedBuild();
    QFile::remove(kept);
    const double whole = timedBuild();
    std::printf("\nproducts after a kill that followed %d writes: kept file and journal %.0f ms, "
                "the kept file alone %.0f ms, the table read whole %.0f ms\n",
                kWrites, afterKill, keptAlone, whole);
    list.ui()->Edit1->setText(QStringLiteral("po awarii"));
    QCoreApplication::processEvents();
    while (!products.isEmpty())
        products.remove();
    list.ui()->Edit1->clear();
    list.hide();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool savesOnly = argc == 3 && std::strcmp(argv[2], "zapis") == 0;
    if (argc != 2 && !savesOnly) {
        std::fprintf(stderr, "użycie: vxbench_search <katalog z bazavx.gdb> [zapis]\n");
        return 2;
    }
    DesktopModalRunner modal;
    PrintingMessages messages;
    DesktopShell shell;
    SystemClock clock;
    Environment environment{QString::fromLocal8Bit(argv[1]) + QStringLiteral("/"), &modal,
                            &messages, &shell, &clock};

    // Start-up alone, several times over: the median of the later ones (the
    // first also starts the engine).
    {
        std::vector<double> startups;
        for (int r = 0; r < 7; ++r) {
            QElapsedTimer once;
            once.start();
            Program started(environment, ConnectionSettings{});
            started.mainWindow().show();
            started.mainWindow().waitForStart();
            startups.push_back(once.nsecsElapsed() / 1e6);
        }
        std::printf("start-up, median of 7: %.1f ms\n", medianMs(startups));
    }
    const long memoryAtStart = residentKiB();
    QElapsedTimer timer;
    timer.start();
    Program program(environment, ConnectionSettings{});
    program.mainWindow().show();
    program.mainWindow().waitForStart();
    std::printf("start-up (windows + every dataset open): %.1f ms\n", timer.nsecsElapsed() / 1e6);
    const long memoryStarted = residentKiB();

    DataModule& data = program.data();
    ProductList& list = program.productList();
    Dataset& qprodukty = data.qprodukty;

    // The event loop's first turn starts the reading, as in the program.
    QCoreApplication::processEvents();
    // Typed at once, while the tables are still being read.
    list.resize(1280, 900);
    list.show();
    QElapsedTimer early;
    early.start();
    list.ui()->Edit1->setText(QStringLiteral("xyz"));
    QCoreApplication::processEvents();
    std::printf("the first keystroke, while the tables are taken in: %.1f ms\n",
                early.nsecsElapsed() / 1e6);
    list.ui()->Edit1->clear();
    list.hide();

    Connection& main = data.ZConnbazavx;
    for (const char* table : {"PRODUKTY", "KONTRACHENT", "DOK"})
        main.searchIndex(QLatin1String(table))->waitUntilReady();
    data.ZConnknr.searchIndex(QStringLiteral("ETOIND"))->waitUntilReady();
    std::printf("searched tables in memory %.0f ms after the start\n", timer.nsecsElapsed() / 1e6);
    std::printf("held in memory:\n");
    for (const char* table : {"PRODUKTY", "KONTRACHENT", "DOK"})
        reportHeld(main, table);
    reportHeld(data.ZConnknr, "ETOIND");
    std::printf("resident memory: %ld KiB before the start, %ld KiB started, %ld KiB with the "
                "tables in memory\n",
                memoryAtStart, memoryStarted, residentKiB());
    if (savesOnly) {
        timeSaves(list, qprodukty);
        timeStartAfterKill(list, qprodukty);
        return 0;
    }
    // Each table alone: read from the database (its kept file removed
    // first), then taken from the file that read left.
    for (const bool fromFile : {false, true}) {
        std::printf(fromFile ? "each table taken from its kept file:"
                             : "each table read from the database, alone:");
        for (const char* table : {"PRODUKTY", "KONTRACHENT", "DOK"}) {
            SearchIndex* index = main.searchIndex(QLatin1String(table));
            if (!fromFile)
                QFile::remove(index->fileName());
            QElapsedTimer reading;
            reading.start();
            index->build();
            index->waitUntilReady();
            std::printf(" %s %.0f ms", table, reading.nsecsElapsed() / 1e6);
        }
        std::printf("\n");
    }

    // The search alone, without a window: the list's dataset re-queried
    // through the index, and the same statement run by the engine into the
    // same dataset, each reading its first screen.
    std::printf("\nthe search alone, first screen read into the dataset (median ms)\n");
    std::printf("%-24s %12s %12s\n", "text", "index", "engine");
    for (const QString& typed :
         {QStringLiteral("b"), QStringLiteral("beton"), QStringLiteral("betonowy 5"),
          QStringLiteral("xyz"), QStringLiteral("typ q")}) {
        const search::Query query = [&] {
            search::Query q = searchOf("produkty", "nazwa", "nazwa");
            q.typed = typed;
            return q;
        }();
        std::vector<double> byIndex;
        std::vector<double> byEngine;
        for (int r = 0; r < kRepeats; ++r) {
            QElapsedTimer once;
            once.start();
            search::requery(qprodukty, query);
            byIndex.push_back(once.nsecsElapsed() / 1e6);
            const search::Condition condition = search::conditionOf(query);
            once.restart();
            qprodukty.requery({QStringLiteral("select * from produkty"),
                               QStringLiteral(" where ") + condition.text,
                               QStringLiteral(" order by nazwa")},
                              condition.params);
            byEngine.push_back(once.nsecsElapsed() / 1e6);
        }
        std::printf("%-24s %12.2f %12.2f\n", qPrintable(typed), medianMs(byIndex),
                    medianMs(byEngine));
    }

    auto* ui = list.ui();
    typeInModes(
        "product list", list, ui->Edit1, qprodukty, "produkty", "nazwa",
        {{ui->RadioButton1,
          "nazwa",
          {QStringLiteral("betonowy 55"), QStringLiteral("xyz"), QStringLiteral("typ q")}},
         {ui->RadioButton2, "symbol", {QStringLiteral("s-0999"), QStringLiteral("s-9")}},
         {ui->RadioButton3, "pkwiu", {QStringLiteral("12.3"), QStringLiteral("99.99")}},
         {ui->RadioButton4, "kategoria", {QStringLiteral("budowlane"), QStringLiteral("x")}}});
    ui->RadioButton1->setChecked(true);

    ClientList& clients = program.clientList();
    auto* cui = clients.ui();
    typeInModes(
        "client list", clients, cui->Edit1, data.qklienci, "kontrachent", "klient",
        {{cui->RadioButton1, "klient", {QStringLiteral("budowlana 1999"), QStringLiteral("xyz")}},
         {cui->RadioButton2, "nip", {QStringLiteral("10000199")}},
         {cui->RadioButton3, "regon", {QStringLiteral("0000777")}},
         {cui->RadioButton4, "miasto", {QStringLiteral("zielona"), QStringLiteral("łódź")}},
         {cui->RadioButton5, "ulica", {QStringLiteral("długa 19"), QStringLiteral("krótka")}},
         {cui->RadioButton6,
          "osoba",
          {QStringLiteral("szymańska"), QStringLiteral("nowakowski")}}});
    cui->RadioButton1->setChecked(true);

    ClientPicker& picker = program.clientPicker();
    typeIntoWindow("client picker", picker, picker.ui()->Edit1, data.qklient2,
                   searchOf("kontrachent", "klient", "klient"),
                   {QStringLiteral("budowlana 1999"), QStringLiteral("xyz")});

    DocumentRegister& reg = program.documentRegister();
    typeIntoWindow("register, by number", reg, reg.ui()->Edit1, data.qdok,
                   searchOf("dok", "nr", ""),
                   {QStringLiteral("49999/"), QStringLiteral("/2026"), QStringLiteral("xyz")});

    // The cost catalogue searches on Enter: the same search, timed once per text.
    CostCatalogue& catalogue = program.costCatalogue();
    catalogue.show();
    std::printf("\ncost catalogue (%d items), on Enter\n",
                data.ZConnknr.searchIndex(QStringLiteral("ETOIND"))->rowsHeld());
    search::Query items = searchOf("etoind", "nazwa2", "nazwa2");
    items.selected = QStringLiteral("nazwa2, typ");
    for (const QString& typed : {QStringLiteral("rob"), QStringLiteral("xyz")}) {
        std::vector<double> samples;
        for (int r = 0; r < kRepeats; ++r) {
            catalogue.ui()->Edit1->setText(typed);
            QElapsedTimer enter;
            enter.start();
            catalogue.ui()->AdvGlowButton3->click();
            QCoreApplication::processEvents();
            samples.push_back(enter.nsecsElapsed() / 1e6);
        }
        items.typed = typed;
        int matched = 0;
        const double engine = engineMs(data.qknr, items, &matched);
        std::printf("%-24s %8d %12.2f %12.2f\n", qPrintable(typed), matched, engine,
                    medianMs(samples));
    }
    catalogue.hide();

    timeSaves(list, qprodukty);
    timeStartAfterKill(list, qprodukty);
    std::printf("resident memory at the end: %ld KiB\n", residentKiB());
    return 0;
}

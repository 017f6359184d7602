// Several desks: the same work on the embedded file and on a database of
// Debian's Firebird server on loopback, in one run: keystrokes in the
// product list's search box (from the key event to the painted list),
// "Drukuj" of a 1 000-line invoice (from the click to the preview shown),
// and four desks (processes) issuing invoices at once on the server.
//   vxbench_server [products]

#include "support.h"
#include "support/firebirdserver.h"
#include "support/keystore.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/data/searchindex.h"
#include "core/data/secrets.h"
#include "core/data/statement.h"
#include "core/settings/databaselocation.h"
#include "ui_editor.h"
#include "ui_productlist.h"
#include "windows/catalogue/productlist.h"
#include "windows/documents/editor.h"
#include "windows/main/mainwindow.h"
#include "windows/main/program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Times in milliseconds from one run of measure; main divides the server's by the embedded file's.
// The first print is kept apart from the print median and maximum, while the first key still
// counts in the key median and maximum.
struct Figures {
    double firstKeyMs = 0;
    double keyMedianMs = 0;
    double keyMaxMs = 0;
    double printFirstMs = 0;
    double printMedianMs = 0;
    double printMaxMs = 0;
};

// Gives a database its products, a client, the firm's own data and one invoice of 1 000 lines. It
// is run with the same statements on both databases, so that they differ only in where they are.
// The loops run inside the engine as execute blocks, which saves a round trip per row.
void fill(const QSqlDatabase& db, int products) {
    runStatement(
        db, QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                           "insert into produkty (id, nazwa, symbol, jednostka, cenan, vat) values "
                           "(gen_id(G$_IDP, 1), 'Produkt budowlany ' || :i || ' cement płytki "
                           "gres', 'S' || :i, 'szt.', 10, '23'); i = i + 1; end end")
                .arg(products));
    runStatement(db, QStringLiteral("insert into kontrachent (idk, klient, miasto, nip) values "
                                    "(gen_id(G$_IDK, 1), 'Wspólnota Mieszkaniowa', 'Kraków', "
                                    "'1234563218')"));
    runStatement(db, QStringLiteral("update dane set klient = 'Firma', nip = '1111111111', "
                                    "ulica = 'ul. Prosta 1', miasto = 'Łódź'"));
    // The invoice's number is drawn first, because both the document and its lines have to carry
    // it.
    Query key = runStatement(db, QStringLiteral("select gen_id(G$_IDEN, 1) from rdb$database"));
    key.next();
    const int iden = key.value(0).toInt();
    runStatement(db,
                 QStringLiteral("insert into dok (iden, typ, dataw, datas, idklienta, "
                                "zapalaconogot) values (?, 'Faktura VAT', current_timestamp, "
                                "current_timestamp, (select max(idk) from kontrachent), 0)"),
                 {iden});
    // The lines point to their invoice through lp, which takes the iden passed as d. The amounts
    // agree with each other: 2.5 × 41.2 = 103 net, 23% of it is 23.69, together 126.69.
    runStatement(db,
                 QStringLiteral("execute block (d integer = ?) as declare i integer = 0; "
                                "begin while (i < 1000) do begin insert into zestaw (id, lp, "
                                "nazwa, jednostka, ilosc, cenan, vat, wartn, kwvat, cenab) "
                                "values (gen_id(G$_ID, 1), :d, 'Układanie płytek, pozycja ' "
                                "|| :i, 'm2', 2.5, 41.2, '23', 103, 23.69, 126.69); i = i + "
                                "1; end end"),
                 {iden});
}

// Runs the whole program on the folder and times the keys, then the prints. The label is only
// printed: which database gets opened depends on the location saved in the settings at the time of
// the call.
Figures measure(const QString& label, const QString& folder) {
    // The environment holds pointers to these locals, so they are declared before the program and
    // outlive it.
    TimedPreview modal;
    PrintingMessages messages;
    DesktopShell shell;
    SystemClock clock;
    Environment environment{folder, &modal, &messages, &shell, &clock};
    Program program(environment, ConnectionSettings{});
    program.mainWindow().show();
    program.mainWindow().waitForStart();
    DataModule& data = program.data();
    Figures figures;

    // The product list: every key of some words, as a user types them.
    for (const char* table : {"PRODUKTY", "KONTRACHENT", "DOK"})
        data.ZConnbazavx.searchIndex(QLatin1String(table))->waitUntilReady();
    // The three tables are in memory by now, so the keys below time the search and not the
    // loading.
    ProductList& list = program.productList();
    list.resize(1280, 700);
    list.show();
    QCoreApplication::processEvents();
    QLineEdit* box = list.ui()->Edit1;
    std::vector<double> keys;
    for (const QString& word : {QStringLiteral("cement"), QStringLiteral("gres 12"),
                                QStringLiteral("produkt budowlany 999"), QStringLiteral("xyz")}) {
        // Clearing the box starts a search of its own; its events are handled before the clock
        // starts, so they don't count towards the word's first key.
        box->clear();
        QCoreApplication::processEvents();
        for (const QChar key : word) {
            QElapsedTimer timer;
            timer.start();
            // The key goes through toLatin1, so the words must stay within Latin-1: a letter such
            // as ł would arrive as 0. The four words give 6 + 7 + 21 + 3 = 37 samples.
            QTest::keyClick(box, key.toLatin1());
            QCoreApplication::processEvents();
            keys.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    list.hide();
    figures.firstKeyMs = keys.front();
    figures.keyMedianMs = medianMs(keys);
    figures.keyMaxMs = *std::max_element(keys.begin(), keys.end());

    // "Drukuj" of the 1 000-line invoice: issued, then printed again.
    DocumentEditor& editor = program.documentEditor();
    std::vector<double> prints;
    // One round more than kRepeats, because the first one issues the invoice and only the others
    // print it again.
    for (int r = 0; r < kRepeats + 1; ++r) {
        // Reads the document afresh, so each round starts from the row as the round before left it
        // in the database. This happens ahead of timedPrint.
        data.qdok.requery({QStringLiteral("select * from dok where typ = 'Faktura VAT'")});
        prints.push_back(timedPrint(editor, data.qdok, modal));
    }
    figures.printFirstMs = prints.front();
    // The issuing print has been noted above and must go before the median and maximum are taken,
    // leaving kRepeats samples of the same kind.
    prints.erase(prints.begin());
    figures.printMedianMs = medianMs(prints);
    figures.printMaxMs = *std::max_element(prints.begin(), prints.end());
    std::printf("%-10s keystroke: first %.1f ms, median %.1f ms, max %.1f ms (%zu keys); "
                "\"Drukuj\" 1 000 lines: issued %.1f ms, again median %.1f ms, max %.1f ms\n",
                qPrintable(label), figures.firstKeyMs, figures.keyMedianMs, figures.keyMaxMs,
                keys.size(), figures.printFirstMs, figures.printMedianMs, figures.printMaxMs);
    return figures;
}

// Returns invoices per second over the whole span, process start and login included: 200 issued in
// 10 s give 20. Only invoices reported as issued count, not the number asked for.
double desksAtOnce(const QString& target, int desks, int each) {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> running;
    for (int desk = 1; desk <= desks; ++desk) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(VX_DESK), {target, FirebirdServer::user(),
                                                 QString::number(desk), QString::number(each)});
        // The password goes through standard input, since arguments can be seen in the system's
        // process list. Closing the channel then tells the desk that no more input follows.
        process->write(FirebirdServer::password().toUtf8() + '\n');
        process->closeWriteChannel();
        running.push_back(std::move(process));
    }
    int issued = 0;
    for (auto& process : running) {
        // Waits up to ten minutes for each process in turn. A desk still running after that counts
        // with what it has printed so far, one invoice for each "issued".
        process->waitForFinished(600000);
        issued +=
            QString::fromUtf8(process->readAllStandardOutput()).count(QStringLiteral("issued"));
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%d desk(s) x %d invoices on the server: %d issued in %.2f s, %.1f invoices/s\n",
                desks, each, issued, seconds, issued / seconds);
    return issued / seconds;
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when QApplication is created, so it has to be set before that; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    const int products = argc > 1 ? std::atoi(argv[1]) : 20000;
    PrivateKeyStore keys;
    FirebirdServer server;
    if (!keys.running() || !server.running()) {
        std::printf("no key store or server: %s %s\n", qPrintable(keys.failure()),
                    qPrintable(server.failure()));
        return 1;
    }
    QTemporaryDir folder;
    // Has to come before the first QSettings object. The settings then live in the temporary
    // folder, so the user's own neither affect the figures nor get changed.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path() + "/ustawienia");
    QSettings().setValue(QStringLiteral("kopie/przyZamknieciu"), false);
    const QString programFolder = folder.path() + QDir::separator();
    for (const char* name : {"bazavx.gdb", "database.gdb"})
        copyTemplateDatabase(QLatin1String(name), programFolder + QLatin1String(name));
    copyTemplates(QStringLiteral(VX_SOURCE_DIR "/wydruki"), folder.path());
    const QString onServer = server.addDatabase(QStringLiteral("bazavx.gdb"));
    // The form Firebird's client takes for a remote database: host/port:path.
    const QString target =
        QStringLiteral("%1/%2:%3").arg(server.host()).arg(server.port()).arg(onServer);
    for (const QString& database : {programFolder + "bazavx.gdb", target}) {
        const QString name = QStringLiteral("fill");
        {
            // The inner block ends the handle's life before removeDatabase, which Qt requires:
            // removing a connection still held elsewhere gives a warning and leaves its queries
            // unusable.
            QSqlDatabase db = Connection::attach(
                name, database, {FirebirdServer::user(), FirebirdServer::password()});
            fill(db, products);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    std::printf("%d products, a 1 000-line invoice; embedded file against the server on "
                "loopback\n",
                products);
    // Measured before any location is saved; the second call gets the same folder and reaches the
    // server only through the settings written below.
    const Figures embedded = measure(QStringLiteral("embedded"), programFolder);

    DatabaseLocation location;
    location.server = server.host();
    location.port = server.port();
    location.path = onServer;
    location.user = FirebirdServer::user();
    location.save(QStringLiteral("baza"));
    // Stored under the key made from the same name as the location, and before the program starts,
    // which needs both to log in.
    secrets::write(DatabaseLocation::secretKey(QStringLiteral("baza")), FirebirdServer::password());
    const Figures remote = measure(QStringLiteral("server"), programFolder);
    // Above 1 the server is slower: a median of 12 ms against 8 ms prints 1.50×.
    std::printf("server / embedded: keystroke median %.2f×, max %.2f×; \"Drukuj\" issued %.2f×, "
                "again %.2f×\n",
                remote.keyMedianMs / embedded.keyMedianMs, remote.keyMaxMs / embedded.keyMaxMs,
                remote.printFirstMs / embedded.printFirstMs,
                remote.printMedianMs / embedded.printMedianMs);
    // A single desk gives the rate to compare the four with. Both runs come after the
    // measurements, because they add invoices to the server's database.
    desksAtOnce(target, 1, 50);
    desksAtOnce(target, 4, 50);
    return 0;
}

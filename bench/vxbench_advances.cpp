// A job paid in parts, at size: an order of 1 000 lines at two rates with
// 10 advance invoices; its final invoice's "Drukuj" (from the click to the
// preview shown: first the issue, then reprints) and its FA(3) export,
// beside an ordinary VAT invoice of the same 1 000 lines; and, for scale,
// the engine alone reading the lines and a bare Qt dialog shown.
//   vxbench_advances

#include "support.h"

#include "core/data/datamodule.h"
#include "core/data/query.h"
#include "core/documents/documentlists.h"
#include "core/documents/issuing.h"
#include "core/documents/ksefexport.h"
#include "core/documents/orders.h"
#include "windows/documents/editor.h"
#include "windows/kit/environment.h"
#include "windows/main/mainwindow.h"
#include "windows/main/program.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Even, so that the two rates share the lines equally.
constexpr int kLines = 1000;
// Each advance is a twentieth of what the order owes, so ten come to about half and leave the rest
// to the final invoice.
constexpr int kAdvances = 10;
// Read once, so the advances and the final invoice carry one date even if the run passes midnight.
const QDate kToday = QDate::currentDate();

// Needs at least one sample, since the iterator is dereferenced unchecked.
double maxMs(const std::vector<double>& samples) {
    return *std::max_element(samples.begin(), samples.end());
}

// A document of `type` with kLines lines, half at 23 %, half at 8 %.
int makeDocument(QSqlDatabase db, const QString& type) {
    // The document is inserted first because its generated key, handed back by "returning", ties
    // every line to it through `lp`. It names client 1, which main adds beforehand.
    QSqlQuery query(db);
    query.prepare("insert into dok (nr, typ, dataw, datas, idklienta, zapalaconogot, miejscew, "
                  "sposobzapl) values ('', ?, current_date, current_date, 1, 0, 'Łódź', "
                  "'przelewem') returning iden");
    query.addBindValue(type);
    query.exec();
    query.next();
    const int document = query.value(0).toInt();
    // One transaction around the lines spares a commit for each of the thousand inserts.
    db.transaction();
    QSqlQuery line(db);
    // Prepared once and bound anew for each line. The fixed amounts agree with each other: 2.5 ×
    // 41.2 = 103 net.
    line.prepare("insert into zestaw (lp, nazwa, jednostka, ilosc, cenan, vat, wartn, kwvat, "
                 "cenab) values (?, ?, 'm2', 2.5, 41.2, ?, 103, ?, ?)");
    for (int i = 1; i <= kLines; ++i) {
        // Even lines get 23 % (103 + 23.69 = 126.69), odd ones 8 % (103 + 8.24 = 111.24). Over 1
        // 000 lines that is 500 × 126.69 + 500 × 111.24 = 118 965 gross.
        const bool basic = i % 2 == 0;
        line.addBindValue(document);
        line.addBindValue(QStringLiteral("Roboty wykończeniowe, pozycja kosztorysu %1").arg(i));
        line.addBindValue(basic ? QStringLiteral("23") : QStringLiteral("8"));
        line.addBindValue(basic ? QStringLiteral("23.69") : QStringLiteral("8.24"));
        line.addBindValue(basic ? QStringLiteral("126.69") : QStringLiteral("111.24"));
        line.exec();
    }
    db.commit();
    return document;
}

// "Drukuj" on `document`: the first press issues it, the later ones print
// it again.
std::vector<double> prints(Program& program, TimedPreview& modal, int document) {
    Dataset& qdok = program.data().qdok;
    std::vector<double> taken;
    // Runs kRepeats + 1 times: the first sample is the issue, the other five are reprints.
    // printRow counts on this order.
    for (int r = 0; r <= kRepeats; ++r) {
        // Narrows the dataset to this one document, which timedPrint then finds as the first row,
        // and reads it afresh after the previous round.
        qdok.requery(documentlists::documentByKey(document));
        taken.push_back(timedPrint(program.documentEditor(), qdok, modal));
    }
    return taken;
}

// Samples are laid out as in `prints`, the first run in front and five repeats after it. The
// exported result is dropped, as only the time matters.
std::vector<double> exports(const QSqlDatabase& db, int document) {
    std::vector<double> taken;
    for (int r = 0; r <= kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        ksef::exportDocument(db, document, QDateTime::currentDateTimeUtc());
        taken.push_back(timer.nsecsElapsed() / 1e6);
    }
    return taken;
}

// Both vectors are copies, because the first sample is cut off before the median and maximum are
// taken. Each must hold at least two samples: with six, one is shown alone and five make the
// statistics.
void printRow(const char* what, std::vector<double> print, std::vector<double> exported) {
    const double issued = print.front();
    print.erase(print.begin());
    const double firstExport = exported.front();
    exported.erase(exported.begin());
    std::printf("%-34s %9.1f  %8.1f / %6.1f  %9.1f  %8.1f / %6.1f\n", what, issued, medianMs(print),
                maxMs(print), firstExport, medianMs(exported), maxMs(exported));
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so this has to come first. A
    // platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    // Declared before the program, so it is destroyed after it: the folder is deleted only once
    // the program using the databases is gone.
    QTemporaryDir folder;
    for (const char* name : {"bazavx.gdb", "database.gdb"}) {
        const QString target = folder.filePath(name);
        QFile::copy(QStringLiteral(VX_TEMPLATE_DIR "/") + name, target);
        // QFile::copy carries over the source's permissions, so a copy of a read-only template
        // could not be written to without this.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    copyTemplates(QStringLiteral(VX_SOURCE_DIR "/wydruki"), folder.path());
    TimedPreview modal;
    PrintingMessages messages;
    DesktopShell shell;
    SystemClock clock;
    // The folder is passed with its closing separator. `modal` is the same object that `prints`
    // hands to timedPrint, which is how the preview's time gets back; these objects must outlive
    // the program that holds their addresses.
    Environment environment{folder.path() + QDir::separator(), &modal, &messages, &shell, &clock};
    Program program(environment, ConnectionSettings{});
    program.mainWindow().show();
    // The databases open only after the window's first paint, so the connection must not be used
    // before this returns.
    program.mainWindow().waitForStart();
    const QSqlDatabase db = program.data().ZConnbazavx.db();
    {
        QSqlQuery query(db);
        query.exec("update dane set klient = 'Przedsiębiorstwo Budowlane Żuraw Sp. z o.o.', "
                   "ulica = 'ul. Piotrkowska 120', kod = '90-006', miasto = 'Łódź', "
                   "nip = '725-123-45-61'");
        query.exec("update nr set nrfak = 1, nrzlec = 1");
        query.exec("insert into kontrachent (idk, klient, miasto, nip) "
                   "values (1, 'Wspólnota Mieszkaniowa', 'Kraków', '1234563218')");
        // These datasets were opened during the start-up and the rows were changed by a separate
        // query, so they are reopened to show the seller and the numbers set above.
        for (Dataset* reread : {&program.data().tdane, &program.data().tnr}) {
            reread->close();
            reread->open();
        }
    }

    // The order and its advances, issued through the core.
    const int order = makeDocument(db, orders::orderType());
    // Taken once, before any advance exists, so all ten ask for the same amount instead of a
    // shrinking share of what remains.
    const orders::Standing standing = orders::standingOf(db, order);
    std::vector<double> advances;
    for (int i = 0; i < kAdvances; ++i) {
        QElapsedTimer timer;
        timer.start();
        // A sample covers both steps, starting the advance and storing its print, without the
        // editor or a preview.
        const int advance =
            orders::startAdvance(db, order, standing.value.due / 20, kToday, kToday);
        issuing::storePrint(db, advance,
                            {orders::advanceType(), QStringLiteral("NRFAK"), true, kToday});
        advances.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("Order of %d lines worth %s zł: %d advance invoices started and issued, median "
                "%.1f ms, max %.1f ms each\n",
                kLines, qPrintable(formatGrosze(standing.value.due)), kAdvances, medianMs(advances),
                maxMs(advances));

    // Started after the loop, so that all ten advances stand behind it.
    const int final = orders::startFinal(db, order, kToday);
    const int invoice = makeDocument(db, QStringLiteral("Faktura VAT"));
    // The 17-character columns match the "%8.1f / %6.1f" pairs in printRow: 8 + 3 + 6.
    std::printf("\n%-34s %9s  %17s  %9s  %17s\n", "", "Drukuj", "again median/max", "FA(3)",
                "again median/max");
    // Printed first: the first press issues, and only an issued invoice exports.
    const std::vector<double> finalPrints = prints(program, modal, final);
    // The prints are gathered in a statement of their own because C++ does not fix the order in
    // which arguments are evaluated; with both calls in here, the export might run before the
    // issue.
    printRow("final invoice (10 advances)", finalPrints, exports(db, final));
    const std::vector<double> invoicePrints = prints(program, modal, invoice);
    printRow("ordinary VAT invoice, same lines", invoicePrints, exports(db, invoice));

    // For scale: the engine alone reading the lines, and a bare Qt dialog.
    std::vector<double> reads;
    std::vector<double> dialogs;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        Query lines =
            runStatement(db, QStringLiteral("select * from zestaw where lp = ?"), {final});
        // The empty body is deliberate: going through to the last row makes the engine deliver
        // every line within the timed span.
        while (lines.next()) {
        }
        reads.push_back(timer.nsecsElapsed() / 1e6);
        // A new dialog each round, so every sample includes creating its native window. The timer
        // restarts after construction and covers only showing and painting.
        QDialog bare;
        timer.restart();
        bare.show();
        QCoreApplication::processEvents();
        dialogs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("\nengine alone, the final invoice's %d lines read: median %.1f ms, max %.1f ms\n"
                "bare Qt, an empty dialog shown: median %.1f ms, max %.1f ms\n",
                kLines, medianMs(reads), maxMs(reads), medianMs(dialogs), maxMs(dialogs));
    return 0;
}

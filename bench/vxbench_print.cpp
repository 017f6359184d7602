// Printing timings: preparing the invoice template over a 1 000-line
// document; "Drukuj" of that document from the click to the preview shown;
// its FA(3) export; corrections of it; writing the PDF of a 40-page
// document; "Drukuj" and the export at 10, 100, 1 000 and 5 000 lines.
//   vxbench_print [pdf-to-keep]

#include "support.h"

#include "core/report/renderer.h"
#include "ui_editor.h"
#include "windows/documents/editor.h"
#include "windows/kit/environment.h"
#include "windows/main/mainwindow.h"
#include "windows/main/program.h"

#include "core/data/datamodule.h"
#include "core/documents/correction.h"
#include "core/documents/ksefexport.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A document of `count` lines, stored straight through the engine, then the
// data module's datasets re-read.
void makeDocument(DataModule& data, int count) {
    QSqlQuery query(data.ZConnbazavx.db());
    query.exec("delete from zestaw");
    query.exec("delete from ksef");
    query.exec("delete from dok");
    query.exec("delete from vaty");
    query.exec("insert into dok (iden, nr, typ, dataw, zapalaconogot) "
               "values (1, '1/2026', 'Faktura VAT', current_timestamp, 0)");
    data.ZConnbazavx.db().transaction();
    QSqlQuery line(data.ZConnbazavx.db());
    line.prepare("insert into zestaw (id, lp, nazwa, jednostka, ilosc, cenan, vat, wartn, kwvat, "
                 "cenab) values (?, 1, ?, 'm2', 2.5, 41.2, '23', 103, 23.69, 126.69)");
    for (int i = 1; i <= count; ++i) {
        line.addBindValue(i);
        line.addBindValue(QStringLiteral("Układanie płytek gresowych, pozycja %1").arg(i));
        line.exec();
    }
    data.ZConnbazavx.db().commit();
    for (const char* rate :
         {"23", "22", "8", "7", "5", "3", "0", "0 WDT", "0 EX", "zw.", "np.", "np UE"})
        query.exec(QStringLiteral("insert into vaty (iden, vat, wartn, kwvat, wartb) values (1, "
                                  "'%1', 0, 0, 0)")
                       .arg(rate));
    query.exec("update dane set klient = 'Przedsiębiorstwo Budowlane Żuraw Sp. z o.o.', "
               "ulica = 'ul. Piotrkowska 120', kod = '90-006', miasto = 'Łódź', "
               "nip = '725-123-45-61', regon = '472839102', bank = 'Bank Spółdzielczy w Łodzi', "
               "nrrach = '12 3456 7890 1234 5678 9012 3456'");
    query.exec("delete from firma");
    query.exec("insert into firma (iden, kwota, kwotasl) values (1, 12345.67, 'dwanaście "
               "tysięcy')");
    for (Dataset* figures : {&data.tvaty, &data.tfirma})
        figures->setParam(QStringLiteral("iden"), 1);
    for (Dataset* dataset : data.mainDatasets())
        dataset->open();
}

double maxMs(const std::vector<double>& samples) {
    return *std::max_element(samples.begin(), samples.end());
}

// "Drukuj" and the FA(3) export of an invoice of 10, 100, 1 000 and 5 000
// lines, each a document of its own: the first press issues it (cold), the
// later ones print it again (warm); the first export also reads the schema
// only for the first size.
void printAndExportBySize(Program& program, TimedPreview& modal) {
    DataModule& data = program.data();
    const QSqlDatabase db = data.ZConnbazavx.db();
    std::printf("\nlines  \"Drukuj\" issued  again median / max  FA(3) first  again median / "
                "max  engine alone: the lines read (ms)\n");
    for (const int lines : {10, 100, 1000, 5000}) {
        data.qdok.requery({QStringLiteral("select * from dok order by iden")});
        makeDocument(data, lines);
        QSqlQuery query(db);
        query.exec("update dok set idklienta = 1 where iden = 1");
        query.exec("update dane set nip = '111-111-11-11'");
        for (Dataset* reread : {&data.qdok, &data.tdane}) {
            reread->close();
            reread->open();
        }
        std::vector<double> prints;
        for (int r = 0; r <= kRepeats; ++r)
            prints.push_back(timedPrint(program.documentEditor(), data.qdok, modal));
        const double issued = prints.front();
        prints.erase(prints.begin());
        std::vector<double> exports;
        for (int r = 0; r <= kRepeats; ++r) {
            query.exec(QStringLiteral("update zestaw set nazwa = 'Zmiana %1' where id = 1").arg(r));
            QElapsedTimer timer;
            timer.start();
            ksef::exportDocument(db, 1, QDateTime::currentDateTimeUtc());
            exports.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double firstExport = exports.front();
        exports.erase(exports.begin());
        std::vector<double> reads;
        for (int r = 0; r < kRepeats; ++r) {
            QElapsedTimer timer;
            timer.start();
            QSqlQuery read(db);
            read.setForwardOnly(true);
            read.exec("select * from zestaw where lp = 1 order by id");
            while (read.next()) {
            }
            reads.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("%5d  %14.1f  %8.1f / %6.1f  %11.1f  %8.1f / %6.1f  %12.1f\n", lines, issued,
                    medianMs(prints), maxMs(prints), firstExport, medianMs(exports), maxMs(exports),
                    medianMs(reads));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    QTemporaryDir folder;
    for (const char* name : {"bazavx.gdb", "database.gdb"}) {
        const QString target = folder.filePath(name);
        QFile::copy(QStringLiteral(VX_TEMPLATE_DIR "/") + name, target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    TimedPreview modal;
    PrintingMessages messages;
    DesktopShell shell;
    SystemClock clock;
    Environment environment{folder.path() + QDir::separator(), &modal, &messages, &shell, &clock};
    Program program(environment, ConnectionSettings{});
    program.mainWindow().show();
    program.mainWindow().waitForStart();
    ReportComponent& report = program.mainWindow().documentReport;
    report.loadFromFile(QStringLiteral(VX_SOURCE_DIR "/wydruki/faktura.vx.fr3"));

    makeDocument(program.data(), 1000);
    QElapsedTimer timer;
    timer.start();
    int pages = 0;
    for (int r = 0; r < kRepeats; ++r)
        pages = static_cast<int>(report.prepareReport(environment.programFolder).pages.size());
    const double prepareMs = timer.nsecsElapsed() / 1e6 / kRepeats;
    std::printf("1 000 lines: %d pages prepared in %.1f ms (%.0f pages/s)\n", pages, prepareMs,
                pages / prepareMs * 1000);

    // "Drukuj" in the editor, as the user presses it.
    copyTemplates(QStringLiteral(VX_SOURCE_DIR "/wydruki"), folder.path());
    {
        // An invoice is issued to a buyer.
        QSqlQuery query(program.data().ZConnbazavx.db());
        query.exec("insert into kontrachent (idk, klient, miasto, nip) "
                   "values (1, 'Wspólnota Mieszkaniowa', 'Kraków', '1234563218')");
        query.exec("update dok set idklienta = 1 where iden = 1");
        program.data().qdok.close();
        program.data().qdok.open();
    }
    DocumentEditor& editor = program.documentEditor();
    std::vector<double> printing;
    for (int r = 0; r < kRepeats; ++r) {
        printing.push_back(timedPrint(editor, program.data().qdok, modal));
    }
    // The first press issues the invoice; the later ones print it again.
    const double issuing = printing.front();
    printing.erase(printing.begin());
    std::printf("\"Drukuj\" of 1 000 lines, from the click to the preview shown: issued %.1f ms, "
                "printed again %.1f ms (median of %d), max %.1f ms\n",
                issuing, medianMs(printing), kRepeats - 1,
                *std::max_element(printing.begin(), printing.end()));

    // The same document exported as an FA(3) e-invoice: the file written,
    // checked against the schema and the rules, stored. The first export
    // also reads the schema; later ones follow a change of one line, so
    // that each makes and stores a new file.
    {
        const QSqlDatabase db = program.data().ZConnbazavx.db();
        QSqlQuery query(db);
        query.exec("update dane set nip = '111-111-11-11'");
        const int documentKey = program.data().qdok.value(QStringLiteral("IDEN")).toInt();
        timer.restart();
        ksef::exportDocument(db, documentKey, QDateTime::currentDateTimeUtc());
        const double first = timer.nsecsElapsed() / 1e6;
        std::vector<double> exports;
        QByteArray file;
        for (int r = 0; r < kRepeats; ++r) {
            query.exec(
                QStringLiteral("update zestaw set nazwa = 'Zmiana %1' where lp = %2 and id = 1")
                    .arg(r)
                    .arg(documentKey));
            timer.restart();
            file = ksef::exportDocument(db, documentKey, QDateTime::currentDateTimeUtc()).file;
            exports.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("FA(3) export of 1 000 lines (read, written, validated, stored): first %.1f ms "
                    "(schema read), then %.1f ms (median of %d); %lld KiB\n",
                    first, medianMs(exports), kRepeats, static_cast<long long>(file.size() / 1024));
    }

    // Corrections of that invoice, each of the state the one before left:
    // started (the 1 000 lines copied), one line's quantity lowered, "Drukuj"
    // from the click to the preview (the difference computed, numbered,
    // stored, the changed lines read), then its FA(3) export; set against
    // issuing the invoice itself above.
    {
        const QSqlDatabase db = program.data().ZConnbazavx.db();
        QSqlQuery query(db);
        query.exec("update nr set nrkor = 1");
        // The document above was stored with keys of its own.
        query.exec("set generator G$_IDEN to 1000");
        query.exec("set generator G$_ID to 1000000");
        const int invoice = program.data().qdok.value(QStringLiteral("IDEN")).toInt();
        // Sent to KSeF and numbered there, as corrections need.
        ksef::setKsefNumber(db, invoice, QStringLiteral("5265877635-20250729-01004014E040-00"));
        std::vector<double> starts;
        std::vector<double> prints;
        std::vector<double> exports;
        for (int r = 0; r < kRepeats; ++r) {
            timer.restart();
            const int started = correction::start(db, invoice, QDate::currentDate()).document;
            starts.push_back(timer.nsecsElapsed() / 1e6);
            query.exec(QStringLiteral("update zestaw set ilosc = %1, wartn = round(%1 * 41.2, 2), "
                                      "kwvat = round(round(%1 * 41.2, 2) * 0.23, 2), cenab = "
                                      "round(%1 * 41.2, 2) + round(round(%1 * 41.2, 2) * 0.23, "
                                      "2) where lp = %2 and id = (select min(id) from zestaw "
                                      "where lp = %2)")
                           .arg(2.0 - 0.1 * r)
                           .arg(started));
            Dataset& qdok = program.data().qdok;
            qdok.requery(
                {QStringLiteral("select * from dok"), QStringLiteral(" where iden = :iden")},
                {{QStringLiteral("iden"), started}});
            qdok.edit();
            editor.prepareCorrection(true);
            editor.ui()->AdvComboBox3->setCurrentText(QStringLiteral("Zwrot towaru"));
            editor.show();
            QCoreApplication::processEvents();
            modal.sinceClick.start();
            editor.ui()->AdvGlowButton8->click();
            QCoreApplication::processEvents();
            prints.push_back(modal.shownAfterMs);
            timer.restart();
            ksef::exportDocument(db, started, QDateTime::currentDateTimeUtc());
            exports.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("Correction of 1 000 lines (median / max of %d): started %.1f / %.1f ms, "
                    "\"Drukuj\" click to preview %.1f / %.1f ms, FA(3) export %.1f / %.1f ms; "
                    "the invoice itself was issued in %.1f ms\n",
                    kRepeats, medianMs(starts), maxMs(starts), medianMs(prints), maxMs(prints),
                    medianMs(exports), maxMs(exports), issuing);
    }

    // About 40 pages of the invoice (the editor left the correction's
    // template loaded).
    report.loadFromFile(QStringLiteral(VX_SOURCE_DIR "/wydruki/faktura.vx.fr3"));
    program.data().qdok.requery({QStringLiteral("select * from dok order by iden")});
    makeDocument(program.data(), pages > 0 ? 1000 * 40 / pages : 2000);
    const report::PreparedReport& prepared = report.prepareReport(environment.programFolder);
    const QString pdf = argc > 1 ? QString::fromLocal8Bit(argv[1]) : folder.filePath("bench.pdf");
    timer.restart();
    report::exportPdf(prepared, pdf);
    std::printf("PDF of %d pages written in %.1f ms (%lld KiB)\n",
                static_cast<int>(prepared.pages.size()), timer.nsecsElapsed() / 1e6,
                QFile(pdf).size() / 1024);

    report.loadFromFile(QStringLiteral(VX_SOURCE_DIR "/wydruki/faktura.vx.fr3"));
    printAndExportBySize(program, modal);
    return 0;
}

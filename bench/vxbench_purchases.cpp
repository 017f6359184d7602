// Purchase invoices at size:
//  - "Faktury zakupowe" opened on 100 000 kept invoices (to its first screen
//    painted; cold, then again), in its periods, with the sum of the list,
//    beside the engine alone on the list's statement and a bare Qt table of
//    one screen shown;
//  - its search by seller, key by key;
//  - a fetch of 1 000 invoices from the local server of the KSeF contract
//    (the tests' own), beside a bare Qt HTTPS request to it.
//   vxbench_purchases [purchases] [fetched]

#include "support.h"
#include "support/documentfixture.h"
#include "support/localksef.h"
#include "support/testprogram.h"

#include "ui_purchaseregister.h"

#include "core/data/datamodule.h"
#include "core/data/searchindex.h"
#include "core/ksef/api.h"
#include "core/ksef/crypto.h"
#include "core/ksef/fetching.h"
#include "core/purchases/purchaselists.h"
#include "windows/purchases/purchaseregister.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>

namespace {

// The samples must not be empty, as the result of max_element is dereferenced at once.
double maxMs(const std::vector<double>& samples) {
    return *std::max_element(samples.begin(), samples.end());
}

// `count` purchases as a fetch keeps them: 300 suppliers, two years of
// issue dates, a third paid; one file stands for all (the register never
// reads it).
void keepMany(QSqlDatabase db, const QString& environment, int count) {
    const QByteArray file = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    const QString hash = ksef::crypto::sha256Base64(file);
    // One transaction holds all the rows, so the set-up doesn't pay for a commit at each insert.
    db.transaction();
    QSqlQuery insert(db);
    // Prepared once and run for each row. The fourteen question marks are filled by position, so
    // the addBindValue calls below must keep the order of the columns; a column added here needs
    // its value at the same place there.
    insert.prepare(QStringLiteral(
        "insert into zakupy (id, srodowisko, nrksef, plik, skrot, rodzaj, nr, dataw, datas, "
        "spr_nip, spr_nazwa, netto, vat, brutto, waluta, termin, nrrach, mpp, zaplacono) values "
        "(gen_id(klucz_zakupy, 1), ?, ?, ?, ?, 'VAT', ?, ?, ?, ?, ?, ?, ?, ?, 'PLN', ?, "
        "'57114020040000300201234567', 0, ?)"));
    const QDate first(2025, 1, 1);
    // Everything in a row follows from i, so two runs with the same count keep the same suppliers,
    // dates and amounts. The 730 days run from 2025-01-01 to 2026-12-31, then start over.
    for (int i = 0; i < count; ++i) {
        const int supplier = i % 300;
        const QDate issued = first.addDays(i % 730);
        const qint64 net = 10000 + (i * 7919) % 2000000;
        // Whole-number arithmetic that drops the fraction: for i = 1, net is 17919 and vat 4121
        // (from 4121.37). Gross is added from these two, so the three amounts of a row agree.
        const qint64 vat = net * 23 / 100;
        insert.addBindValue(environment);
        // i as twelve hexadecimal digits keeps the numbers distinct within a run: i = 255 gives
        // 0000000000FF in the middle part.
        insert.addBindValue(
            QStringLiteral("1111111111-20260101-%1-00").arg(i, 12, 16, QLatin1Char('0')).toUpper());
        insert.addBindValue(file);
        insert.addBindValue(hash);
        insert.addBindValue(QStringLiteral("FV/%1/%2").arg(i % 5000 + 1).arg(issued.year()));
        insert.addBindValue(issued);
        insert.addBindValue(issued);
        // Ten digits made from the supplier alone, so a seller's number and name go together on
        // all its rows: supplier 299 has 1000002093.
        insert.addBindValue(
            QStringLiteral("%1").arg(1000000000 + supplier * 7, 10, 10, QLatin1Char('0')));
        insert.addBindValue(QStringLiteral("Hurtownia Budowlana nr %1 Sp. z o.o.").arg(supplier));
        insert.addBindValue(decimalText(net));
        insert.addBindValue(decimalText(vat));
        insert.addBindValue(decimalText(net + vat));
        insert.addBindValue(issued.addDays(14));
        // As 300 is a multiple of 3, a supplier's invoices are either all paid in full (suppliers
        // 0, 3, 6...) or all unpaid.
        insert.addBindValue(i % 3 == 0 ? decimalText(net + vat) : QStringLiteral("0"));
        insert.exec();
    }
    db.commit();
}

// The register listed again as the main window opens it, to the grid
// painted; then the sum added up between events.
void timeOpening(PurchaseRegister& purchases, Dataset& rows) {
    std::printf("\n\"Faktury zakupowe\" opened in a period (to the first screen painted), the "
                "sum after it\n");
    std::printf("%-22s %10s %10s %10s %10s %10s %12s %10s\n", "period", "engine ms", "cold ms",
                "warm med", "warm max", "sum ms", "longest step", "listed");
    // The numbers are positions in periodBox and the names only label the printed lines, so a
    // change in the order of the box must be followed here.
    const std::pair<const char*, int> periods[] = {
        {"Wszystkie", 0}, {"Biezacy miesiac", 1}, {"Do zaplaty", 4}};
    for (const auto& [name, index] : periods) {
        {
            // With signals blocked, choosing the period starts nothing by itself; the list is read
            // by the timed call below, the cold round included.
            const QSignalBlocker quiet(purchases.ui()->periodBox);
            purchases.ui()->periodBox->setCurrentIndex(index);
        }
        std::vector<double> samples;
        double summed = 0;
        double longestStep = 0;
        // One round more than kRepeats: the first is the cold sample, the rest are the warm ones.
        for (int r = 0; r <= kRepeats; ++r) {
            QElapsedTimer timer;
            timer.start();
            purchases.listPurchases();
            // repaint() paints before it returns, where update() would leave the painting to the
            // event loop, outside the sample.
            purchases.ui()->grid->viewport()->repaint();
            samples.push_back(timer.nsecsElapsed() / 1e6);
            QElapsedTimer sum;
            sum.start();
            // The sum, a range of keys at a time, each one turn of the event loop.
            while (purchases.ui()->sumText->text().startsWith(QStringLiteral("Liczę"))) {
                QElapsedTimer step;
                step.start();
                QCoreApplication::processEvents();
                // The longest single turn of the event loop over all rounds, which is how long the
                // window could be kept from answering. The sum's time, by contrast, is that of the
                // last round.
                longestStep = std::max(longestStep, step.nsecsElapsed() / 1e6);
            }
            summed = sum.nsecsElapsed() / 1e6;
        }
        const std::vector<double> warm(samples.begin() + 1, samples.end());
        // The "listed" column is the second word of the sum's text, counted from 0 by section().
        std::printf("%-22s %10.2f %10.2f %10.2f %10.2f %10.0f %12.2f %10s\n", name,
                    statementMs(rows), samples.front(), medianMs(warm), maxMs(warm), summed,
                    longestStep,
                    qPrintable(purchases.ui()->sumText->text().section(QLatin1Char(' '), 1, 1)));
    }
}

// A bare Qt table of one screen of the register's columns, shown and painted.
void timeBareTable() {
    std::vector<double> samples;
    for (int r = 0; r <= kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        // Built inside the timed part, so making the table and its items counts too; its
        // destruction at the end of the round comes after the sample is taken.
        QTableWidget table(kScreen, 17);
        for (int row = 0; row < kScreen; ++row)
            for (int column = 0; column < 17; ++column)
                table.setItem(row, column, new QTableWidgetItem(QStringLiteral("1 234,56")));
        table.resize(1280, 900);
        table.show();
        table.viewport()->repaint();
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    const std::vector<double> warm(samples.begin() + 1, samples.end());
    std::printf("bare Qt table of one screen shown: first %.2f ms, median %.2f ms, max %.2f ms\n",
                samples.front(), medianMs(warm), maxMs(warm));
}

// 1 000 invoices the local KSeF serves, fetched as the register fetches
// them; the floor of any request beside it.
void timeFetch(TestProgram& test, int count) {
    LocalKsef server;
    if (!server.running()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure()));
        return;
    }
    QByteArray file = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    for (int i = 0; i < count; ++i) {
        // A copy for each invoice, so that the sample's own number is still there to be replaced
        // in the next round: i = 0 gives FV/1/03/2026.
        QByteArray numbered = file;
        numbered.replace("<P_2>FV/12/03/2026</P_2>",
                         QByteArray("<P_2>FV/") + QByteArray::number(i + 1) + "/03/2026</P_2>");
        // An empty answer ends the fetch part without any timing, as the figures would be for
        // fewer invoices than asked for.
        if (server.purchase(test.path(QStringLiteral("zakup-%1.xml").arg(i)), numbered).isEmpty())
            return;
    }
    {
        ksef::Api api(server.settings(), {});
        std::vector<double> samples;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer clock;
            clock.start();
            api.get(QStringLiteral("/security/public-key-certificates"), QString());
            samples.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("\nbare Qt HTTPS request to the same server: first %.1f ms, median %.1f ms, "
                    "max %.1f ms\n",
                    samples.front(), medianMs(samples), maxMs(samples));
    }
    const QSqlDatabase db = test.program().data().ZConnbazavx.db();
    // Both rounds use the same database and server, so the second meets the invoices the first has
    // kept.
    for (const char* which : {"first fetch", "again (nothing new)"}) {
        ksef::Fetching fetching(db, server.settings(), QStringLiteral("token-testowy-firmy"));
        QElapsedTimer clock;
        clock.start();
        const ksef::FetchReport report = fetching.fetch();
        const double ms = clock.nsecsElapsed() / 1e6;
        // With nothing kept, the time per invoice is printed as 0.0 instead of dividing by zero.
        std::printf(
            "%-22s %8.0f ms  listed %d, kept %d (%.1f ms a kept invoice)%s%s\n", which, ms,
            report.listed, report.kept, report.kept ? ms / report.kept : 0.0,
            report.endedBy.isEmpty() ? "" : "  ended: ", qPrintable(report.endedBy.left(200)));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed. A platform already
    // set by the user is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Text that isn't a number reads as 0 and is raised to 1; the default applies only when the
    // argument is absent.
    const int kept = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int fetched = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    // The same value marks the rows in keepMany and goes into the search condition below; if they
    // differed, the search would miss the kept rows.
    const QString environment = ksef::purchasesEnvironmentOf(ksef::Settings::load());
    QElapsedTimer filling;
    filling.start();
    keepMany(data.ZConnbazavx.db(), environment, kept);
    std::printf("%d purchase invoices kept in %.0f ms (set-up)\n", kept,
                filling.nsecsElapsed() / 1e6);
    // Held in memory, as at a start after them.
    SearchIndex* index = data.ZConnbazavx.searchIndex(QStringLiteral("zakupy"));
    // Built after the rows are committed. The clock below starts when build() has returned, so it
    // measures the wait that remains.
    index->build();
    QElapsedTimer holding;
    holding.start();
    index->waitUntilReady();
    std::printf("the purchases held in memory for the search in %.0f ms (in the background)\n",
                holding.nsecsElapsed() / 1e6);

    PurchaseRegister& purchases = program.purchaseRegister();
    purchases.resize(1280, 900);
    purchases.show();
    // Lets the window's first showing finish here, so that it doesn't fall into the cold sample of
    // the first period.
    QCoreApplication::processEvents();
    timeOpening(purchases, data.qzakupy);
    timeBareTable();
    search::Query bySeller;
    bySeller.table = QStringLiteral("zakupy");
    bySeller.column = purchaselists::columnOf(purchaselists::SearchedBy::Seller);
    bySeller.selected = purchaselists::kListedColumns;
    bySeller.order = QStringLiteral("id");
    const search::Condition all = purchaselists::listed(
        environment, {purchaselists::Period::All, QDate::currentDate(), {}, {}});
    bySeller.alsoCondition = all.text;
    bySeller.alsoParams = all.params;
    bySeller.alsoHoldsForMost = true;
    {
        // timeOpening leaves the box at its last period, position 4; the search is measured over
        // all periods, as the condition above has it.
        const QSignalBlocker quiet(purchases.ui()->periodBox);
        purchases.ui()->periodBox->setCurrentIndex(0);
    }
    // The texts differ in how many sellers' names contain them: "nr 29" is in 11 of the 300 (29
    // and 290 to 299), "hurtownia", but for case, in all, "xyz" in none.
    typeIntoWindow("\"Faktury zakupowe\", search by seller", purchases, purchases.ui()->searchEdit,
                   data.qzakupy, bySeller,
                   {QStringLiteral("nr 29"), QStringLiteral("hurtownia"), QStringLiteral("xyz")});
    purchases.hide();
    // Last, because the fetch adds purchases to the same database, and the listing and search
    // above are meant for the filled number.
    timeFetch(test, fetched);
    std::printf("resident memory at the end: %ld KiB\n", residentKiB());
    return 0;
}

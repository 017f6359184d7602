// E-invoices other programs wrote, as KSeF hands them to the buyer: read
// whole or refused whole with the reason, whatever the file holds.

#include "support/documentfixture.h"
#include "support/hostilexml.h"
#include "support/localksef.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/data/query.h"
#include "core/documents/einvoice.h"
#include "core/documents/received.h"
#include "core/documents/totals.h"
#include "core/errors.h"
#include "core/ksef/crypto.h"
#include "core/ksef/fetching.h"
#include "core/purchases/purchases.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

// "group: net/VAT" in grosze, for comparing.
QStringList ratesOf(const received::Invoice& invoice) {
    QStringList rows;
    for (const received::RateSum& sum : invoice.rates)
        rows << QStringLiteral("%1: %2/%3").arg(sum.group).arg(sum.net).arg(sum.vat);
    return rows;
}

// An invoice of ours: 23 % and 8 %, a line exempt; as it goes to KSeF.
QByteArray ourInvoice() {
    einvoice::Document document;
    document.type = QStringLiteral("Faktura VAT");
    document.number = QStringLiteral("FV/7/12/2026");
    document.issued = QDate(2026, 12, 16);
    document.sold = QDate(2026, 12, 14);
    document.due = QDate(2026, 12, 30);
    document.paymentMethod = QStringLiteral("przelewem");
    document.seller = {QStringLiteral("1111111111"),
                       QString(),
                       QStringLiteral("Instalbud Jan Nowak"),
                       QStringLiteral("ul. Kwiatowa 12"),
                       QStringLiteral("30-001"),
                       QStringLiteral("Kraków"),
                       QString(),
                       QString()};
    document.sellerAccount = QStringLiteral("57 1140 2004 0000 3002 0123 4567");
    document.exemptionBasis = QStringLiteral("art. 43 ust. 1 pkt 10 ustawy o VAT");
    document.buyer = einvoice::Party{QStringLiteral("5260250274"),
                                     QString(),
                                     QStringLiteral("Budmax Sp. z o.o."),
                                     QStringLiteral("ul. Prosta 1"),
                                     QStringLiteral("00-950"),
                                     QStringLiteral("Warszawa"),
                                     QString(),
                                     QString()};
    document.lines = {{QStringLiteral("Cement portlandzki"), QStringLiteral("worek"), 10'500, 2'333,
                       24'497, 30'131, QStringLiteral("23")},
                      {QStringLiteral("Montaż okien"), QStringLiteral("szt."), 3'000, 45'000,
                       135'000, 145'800, QStringLiteral("8")},
                      {QStringLiteral("Lokal mieszkalny – dostawa"), QStringLiteral("szt."), 1'000,
                       30'000, 30'000, 30'000, QStringLiteral("zw.")}};
    const totals::Totals totals = totals::totalsOf({{"", "23", 24'497, 5'634, 30'131},
                                                    {"", "8", 135'000, 10'800, 145'800},
                                                    {"", "zw.", 30'000, 0, 30'000}});
    return einvoice::toXml(document, totals, kNow);
}

} // namespace

class ReceivedTest : public QObject {
    Q_OBJECT
private slots:
    void readWhole_data();
    void readWhole();
    void ourOwnInvoiceReadBackToTheGrosz();
    void damagedOrHostileFilesAreRefusedWhole();
    void keptOnceWithWhatItSays();
    void damagedDownloadsAreRefusedUnreadableFilesKept();
    void completenessOnlyMovesOn();
    void purchasesFetchedIncrementallyEachOnce();
};

void ReceivedTest::readWhole_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<qint64>("due");
    QTest::addColumn<QString>("state"); // margin, paid, the due date and account
    const QStringList vat{"23: 25100/5773", "8: 120000/9600", "zw: 30000/0"};
    QTest::newRow("minimal") << "sample-minimal.xml"
                             << "FV/12/03/2026" << vat << qint64(190473)
                             << "2026-03-30 57114020040000300201234567";
    QTest::newRow("paid in cash") << "sample-cash-paid.xml"
                                  << "FV/14/03/2026" << vat << qint64(190473) << "zapłacona";
    QTest::newRow("part paid") << "sample-cash-partial.xml"
                               << "FV/13/03/2026" << vat << qint64(190473)
                               << "2026-03-30 57114020040000300201234567";
    QTest::newRow("margin") << "sample-margin.xml"
                            << "FM/3/03/2026" << QStringList{"marża: 250000/0"} << qint64(250000)
                            << "marża 2026-03-30 57114020040000300201234567";
}

void ReceivedTest::readWhole() {
    QFETCH(QString, file);
    QFETCH(QString, number);
    QFETCH(QStringList, rates);
    QFETCH(qint64, due);
    QFETCH(QString, state);
    const QByteArray xml = fixture::fa3Example(file);
    QVERIFY2(!xml.isEmpty(), qPrintable(file));
    const received::Reading reading = received::read(xml);
    QVERIFY2(reading.invoice, qPrintable(reading.refusal));
    const received::Invoice& invoice = *reading.invoice;
    QCOMPARE(invoice.kind, QStringLiteral("VAT"));
    QCOMPARE(invoice.number, number);
    QCOMPARE(invoice.seller.nip, QStringLiteral("1111111111"));
    QCOMPARE(invoice.seller.name, QStringLiteral("Instalbud Jan Nowak"));
    QCOMPARE(ratesOf(invoice), rates);
    QCOMPARE(invoice.due, due);
    QStringList shown;
    if (invoice.margin)
        shown << QStringLiteral("marża");
    if (invoice.paid)
        shown << QStringLiteral("zapłacona");
    if (invoice.dueDate.isValid())
        shown << invoice.dueDate.toString(Qt::ISODate) << invoice.account;
    QCOMPARE(shown.join(QLatin1Char(' ')), state);
    QVERIFY(!invoice.lines.empty());
    for (const received::Line& line : invoice.lines)
        QVERIFY(!line.name.isEmpty() && line.quantity);
}

// What this program sends, another desk of it reads back as sent: every
// sum to the grosz, quantities and unit prices to their places.
void ReceivedTest::ourOwnInvoiceReadBackToTheGrosz() {
    const received::Reading reading = received::read(ourInvoice());
    QVERIFY2(reading.invoice, qPrintable(reading.refusal));
    const received::Invoice& invoice = *reading.invoice;
    QCOMPARE(invoice.number, QStringLiteral("FV/7/12/2026"));
    QCOMPARE(invoice.issued, QDate(2026, 12, 16));
    QCOMPARE(invoice.sold, QDate(2026, 12, 14));
    QCOMPARE(invoice.buyer.nip, QStringLiteral("5260250274"));
    QCOMPARE(ratesOf(invoice), (QStringList{"23: 24497/5634", "8: 135000/10800", "zw: 30000/0"}));
    QCOMPARE(invoice.due, 30131 + 145800 + 30000);
    QCOMPARE(invoice.dueDate, QDate(2026, 12, 30));
    QCOMPARE(invoice.account, QStringLiteral("57114020040000300201234567"));
    QCOMPARE(invoice.lines.size(), size_t(3));
    QCOMPARE(*invoice.lines[0].quantity, (Decimal{105, 1}));
    QCOMPARE(*invoice.lines[0].unitPrice, (Decimal{2333, 2}));
    QCOMPARE(invoice.lines[0].net, std::optional<Grosze>(24497));
    QCOMPARE(invoice.lines[1].rate, QStringLiteral("8"));
    QCOMPARE(invoice.lines[2].rate, QStringLiteral("zw"));
}

// Damaged at random (a seeded generator: a bit flipped, the file cut short,
// a tag put in) or made hostile, a file is either read whole, as the schema
// still takes it, or refused with a reason; the reader never fails, and
// never follows or expands what the file asks.
void ReceivedTest::damagedOrHostileFilesAreRefusedWhole() {
    QRandomGenerator random(20261218);
    const QByteArray files[] = {ourInvoice(),
                                fixture::fa3Example(QStringLiteral("sample-minimal.xml")),
                                fixture::fa3Example(QStringLiteral("sample-margin.xml"))};
    const QByteArray insertions[] = {"<P_15>1e9</P_15>", "</Fa>", "<P_8B>1.1234567</P_8B>", "&#x1;",
                                     "<P_1>2026-02-30</P_1>"};
    int read = 0;
    int refused = 0;
    for (const QByteArray& file : files) {
        for (int round = 0; round < 120; ++round) {
            const QByteArray changed =
                damagedAtRandom(file, random, round, insertions[round % std::size(insertions)]);
            const received::Reading reading = received::read(changed);
            QVERIFY(reading.invoice.has_value() != !reading.refusal.isEmpty());
            reading.invoice ? ++read : ++refused;
        }
    }
    QVERIFY2(refused > 0 && read > 0,
             qPrintable(QStringLiteral("%1 read, %2 refused").arg(read).arg(refused)));
    for (const auto& [what, hostile] : hostileXml()) {
        const received::Reading reading = received::read(hostile);
        QVERIFY2(!reading.invoice, qPrintable(what));
        QVERIFY2(!reading.refusal.isEmpty(), qPrintable(what));
    }
    QVERIFY(!received::read(QByteArray(received::kLargestFile + 1, ' ')).invoice);
}

namespace {

const QString kEnvironment = QStringLiteral("test");
const QString kFirst = QStringLiteral("5260250274-20261216-0100C0FFEE02-F4");
const QString kSecond = QStringLiteral("5260250274-20261216-0100C0FFEE03-F3");

purchases::Fetched fetched(const QString& number, const QByteArray& file) {
    return {number, file, ksef::crypto::sha256Base64(file),
            QDateTime(QDate(2026, 12, 16), QTime(8, 0), Qt::UTC)};
}

int count(const QSqlDatabase& db, const QString& statement) {
    Query rows = runStatement(db, statement);
    return rows.next() ? rows.value(0).toInt() : -1;
}

} // namespace

// A purchase invoice is kept once per environment, the file as KSeF gave
// it, with what the register shows of it.
void ReceivedTest::keptOnceWithWhatItSays() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const QByteArray file = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    QCOMPARE(purchases::keep(db, kEnvironment, fetched(kFirst, file), kNow), purchases::Kept::New);
    QCOMPARE(purchases::keep(db, kEnvironment, fetched(kFirst, file), kNow),
             purchases::Kept::AlreadyHere);
    // The same number in another environment is another invoice.
    QCOMPARE(purchases::keep(db, QStringLiteral("produkcja"), fetched(kFirst, file), kNow),
             purchases::Kept::New);
    QCOMPARE(count(db, QStringLiteral("select count(*) from zakupy")), 2);
    Query row = runStatement(
        db,
        QStringLiteral("select nr, spr_nip, spr_nazwa, brutto, netto, vat, termin, nrrach, "
                       "blad, plik from zakupy where srodowisko = ?"),
        {kEnvironment});
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("FV/12/03/2026"));
    QCOMPARE(row.value(1).toString(), QStringLiteral("1111111111"));
    QCOMPARE(row.value(2).toString(), QStringLiteral("Instalbud Jan Nowak"));
    QCOMPARE(row.value(3).value<Decimal>(), (Decimal{190473, 2}));
    QCOMPARE(row.value(4).value<Decimal>(), (Decimal{175100, 2}));
    QCOMPARE(row.value(5).value<Decimal>(), (Decimal{15373, 2}));
    QCOMPARE(row.value(6).toDate(), QDate(2026, 3, 30));
    QCOMPARE(row.value(7).toString(), QStringLiteral("57114020040000300201234567"));
    QVERIFY(row.value(8).isNull());
    QCOMPARE(row.value(9).toByteArray(), file);
    QCOMPARE(count(db, QStringLiteral("select count(*) from zakupy_stawki")), 6);
}

// A download that does not match KSeF's hash, or under a number that is no
// KSeF number, is not kept (it is fetched again); a file the program cannot
// read is kept, with the reason, and shows nothing it could not read.
void ReceivedTest::damagedDownloadsAreRefusedUnreadableFilesKept() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const QByteArray file = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    purchases::Fetched damaged = fetched(kFirst, file);
    damaged.file[damaged.file.size() / 2] = 'X';
    QVERIFY_THROWS_EXCEPTION(DbError, purchases::keep(db, kEnvironment, damaged, kNow));
    QVERIFY_THROWS_EXCEPTION(
        DbError,
        purchases::keep(db, kEnvironment, fetched(QStringLiteral("../../etc/passwd"), file), kNow));
    QCOMPARE(count(db, QStringLiteral("select count(*) from zakupy")), 0);

    QByteArray unreadable = file;
    unreadable.replace("<P_15>1904.73</P_15>", "<P_15>dużo</P_15>");
    QCOMPARE(purchases::keep(db, kEnvironment, fetched(kSecond, unreadable), kNow),
             purchases::Kept::NewUnreadable);
    Query row = runStatement(db, QStringLiteral("select nr, brutto, blad from zakupy"));
    QVERIFY(row.next());
    QVERIFY(row.value(0).isNull() && row.value(1).isNull());
    QVERIFY2(row.value(2).toString().contains("FA(3)"), qPrintable(row.value(2).toString()));
}

// Where the next fetch starts only moves on: a fetch that ends with an
// earlier point (another desk's, or one repeated) cannot make the next skip
// or lose anything.
void ReceivedTest::completenessOnlyMovesOn() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    QVERIFY(!purchases::completeUntil(db, kEnvironment));
    const QDateTime later(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    purchases::markCompleteUntil(db, kEnvironment, later);
    purchases::markCompleteUntil(db, kEnvironment, later.addSecs(-3600));
    QCOMPARE(*purchases::completeUntil(db, kEnvironment), later);
    purchases::markCompleteUntil(db, kEnvironment, later.addSecs(60));
    QCOMPARE(*purchases::completeUntil(db, kEnvironment), later.addSecs(60));
    QVERIFY(!purchases::completeUntil(db, QStringLiteral("produkcja")));
}

// What other sellers issued to the firm arrives through KSeF's list of its
// purchases, from where the last fetch found KSeF complete: each invoice
// once, also when KSeF cuts a list short (the next window overlaps the
// last) and when a fetch ends midway (a damaged download), and one that
// cannot be read is kept with the reason.
void ReceivedTest::purchasesFetchedIncrementallyEachOnce() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    fixture::setFirm(db);
    const auto issue = [&](const QString& name, const QByteArray& file, const char* how = "") {
        return server.purchase(test.path(name), file, QLatin1String(how));
    };
    const auto fetch = [&] {
        ksef::Fetching fetching(db, server.settings(), QStringLiteral("token-testowy-firmy"));
        return fetching.fetch();
    };
    const auto rows = [&] { return count(db, QStringLiteral("select count(*) from zakupy")); };
    const QByteArray minimal = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    QByteArray unreadable = minimal;
    unreadable.replace("<P_15>1904.73</P_15>", "<P_15>dużo</P_15>");

    issue(QStringLiteral("a.xml"), minimal);
    issue(QStringLiteral("b.xml"), unreadable);
    ksef::FetchReport report = fetch();
    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QCOMPARE(report.kept, 2);
    QCOMPARE(report.unreadable, 1);
    QVERIFY(report.completeUntil.isValid());

    // Three more; KSeF cuts every list after two, and the first of them
    // arrives damaged: the fetch keeps the second, notes the first and
    // ends with that window.
    server.command(QStringLiteral("querylimit 2"));
    issue(QStringLiteral("c.xml"), fixture::fa3Example(QStringLiteral("sample-margin.xml")),
          "damaged");
    issue(QStringLiteral("d.xml"), fixture::fa3Example(QStringLiteral("sample-cash-paid.xml")));
    issue(QStringLiteral("e.xml"), fixture::fa3Example(QStringLiteral("sample-cash-partial.xml")));
    report = fetch();
    QVERIFY2(report.endedBy.contains("nie zgadza się ze skrótem"), qPrintable(report.endedBy));
    QVERIFY2(report.failures.size() == 1, qPrintable(report.failures.join(" / ")));
    QCOMPARE(report.kept, 1);
    QCOMPARE(rows(), 3);

    // Served whole again: the next fetch starts where the last complete
    // window ended and takes the rest, each once.
    server.command(QStringLiteral("repair"));
    report = fetch();
    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QCOMPARE(report.kept, 2);
    QCOMPARE(rows(), 5);
    QCOMPARE(count(db, QStringLiteral("select count(distinct nrksef) from zakupy")), 5);
    report = fetch();
    QCOMPARE(report.kept, 0);
    QCOMPARE(rows(), 5);
}

QTEST_MAIN(ReceivedTest)
#include "tst_received.moc"

// The firm's purchase invoices once kept: what each owes as its payments
// and corrections stand, what the register lists and adds up, the sellers
// among the contractors, and the register's window from the fetch to a
// payment.

#include "support/documentfixture.h"
#include "support/keystore.h"
#include "support/localksef.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/data/engine.h"
#include "core/data/query.h"
#include "core/data/secrets.h"
#include "core/documents/einvoice.h"
#include "core/errors.h"
#include "core/ksef/backgroundfetching.h"
#include "core/ksef/crypto.h"
#include "core/ksef/fetching.h"
#include "core/purchases/payments.h"
#include "core/purchases/purchasecosts.h"
#include "core/purchases/purchaselists.h"
#include "core/purchases/purchases.h"
#include "core/report/reportcomponent.h"
#include "ui_mainwindow.h"
#include "ui_purchaseregister.h"
#include "windows/kit/moneyedit.h"
#include "windows/main/mainwindow.h"
#include "windows/purchases/costlinesdialog.h"
#include "windows/purchases/paymentdialog.h"
#include "windows/purchases/purchasefetch.h"
#include "windows/purchases/purchaseregister.h"

#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Purchases are kept per environment; the helpers below use this one, while tests that open the
// register take the environment from the settings instead.
const QString kEnvironment = QStringLiteral("test");
// correctionOfFirst() writes this number into its reference, so the invoice to be corrected has to
// be kept under it.
const QString kFirst = QStringLiteral("5260250274-20261216-0100C0FFEE02-F4");
const QString kSecond = QStringLiteral("5260250274-20261216-0100C0FFEE03-F3");
const QString kThird = QStringLiteral("5260250274-20261216-0100C0FFEE04-E6");
const QDateTime kNow(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
// Lies between the example's issue date, 16.03, and its due date, 30.03, so that what is unpaid on
// this day is not yet overdue.
const QDate kToday(2026, 3, 20);

// An example with some of its text replaced.
QByteArray changed(const QString& name,
                   const std::vector<std::pair<QByteArray, QByteArray>>& replacements) {
    QByteArray file = fixture::fa3Example(name);
    for (const auto& [from, to] : replacements) {
        // Without this stop, an example whose text had changed would pass through unaltered, and
        // the test would check something other than it says.
        if (!file.contains(from))
            qFatal("%s lacks %s", qPrintable(name), from.constData());
        // Replaces every occurrence, and in the order given, so a later pair also sees the text
        // that an earlier one put in.
        file.replace(from, to);
    }
    return file;
}

// A correction of the minimal example (kFirst) by `difference` (P_15).
QByteArray correctionOfFirst(const QByteArray& difference) {
    // Only the kind, the number and the total change; the lines and the sums per rate stay those
    // of the invoice. The first replacement brings in the invoice's number again, but the second
    // looks for it inside P_2 tags and so leaves that reference alone.
    return changed(
        QStringLiteral("sample-minimal.xml"),
        {{"<RodzajFaktury>VAT</RodzajFaktury>",
          "<RodzajFaktury>KOR</RodzajFaktury><PrzyczynaKorekty>Rabat</PrzyczynaKorekty>"
          "<TypKorekty>1</TypKorekty><DaneFaKorygowanej><DataWystFaKorygowanej>2026-03-16"
          "</DataWystFaKorygowanej><NrFaKorygowanej>FV/12/03/2026</NrFaKorygowanej><NrKSeF>1"
          "</NrKSeF><NrKSeFFaKorygowanej>" +
              kFirst.toLatin1() + "</NrKSeFFaKorygowanej></DaneFaKorygowanej>"},
         {"<P_2>FV/12/03/2026</P_2>", "<P_2>KOR/2/03/2026</P_2>"},
         {"<P_15>1904.73</P_15>", "<P_15>" + difference + "</P_15>"}});
}

// Keeps the file with its own hash, as received at 8:00 and stored at 12:00, and returns the id of
// its row, or 0 if there is none. The row is looked up by number alone, so the id is certain only
// for a number kept in one environment.
int keep(const QSqlDatabase& db, const QString& number, const QByteArray& file) {
    purchases::keep(db, kEnvironment,
                    {number, file, ksef::crypto::sha256Base64(file),
                     QDateTime(QDate(2026, 12, 16), QTime(8, 0), Qt::UTC)},
                    kNow);
    Query row =
        runStatement(db, QStringLiteral("select id from zakupy where nrksef = ?"), {number});
    return row.next() ? row.value(0).toInt() : 0;
}

// The first column of the first row. Without a row the result is an invalid QVariant, which reads
// as null and as 0, so a missing row and an empty column look alike to the caller.
QVariant single(const QSqlDatabase& db, const QString& statement, const QVariantList& params = {}) {
    Query row = runStatement(db, statement, params);
    return row.next() ? row.value(0) : QVariant();
}

// Amounts are whole grosze throughout: 50000 stands for 500,00 zł.
Grosze paidOf(const QSqlDatabase& db, int purchase) {
    return purchasepayments::standingOf(db, purchase).paid;
}

// What the register's row of `purchase` shows it owes.
owed::Figures figuresOf(const QSqlDatabase& db, int purchase, const QDate& today) {
    // The order of the columns matters: they are handed on by position. The last one, the reason a
    // file could not be read, becomes a flag that is true when no such reason is stored.
    Query row = runStatement(db,
                             QStringLiteral("select rodzaj, spr_nazwa, brutto, korekty, zaplacono, "
                                            "termin, nrksef, blad from zakupy where id = ?"),
                             {purchase});
    if (!row.next())
        return {};
    return purchaselists::figuresOf({row.value(0).toString(), row.value(1).toString(), row.value(2),
                                     row.value(3), row.value(4), row.value(5).toDate(),
                                     row.value(6).toString(), row.value(7).isNull()},
                                    today);
}

} // namespace

class PurchasesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void paymentsStatedInTheFileAndEnteredHere();
    void paymentsRefusedLeaveNothingWritten_data();
    void paymentsRefusedLeaveNothingWritten();
    void correctionsChangeWhatTheirInvoiceOwes_data();
    void correctionsChangeWhatTheirInvoiceOwes();
    void listAddsUpInZlotyWithinItsPeriod();
    void sellersBecomeContractorsOnce();
    void fetchedAtStartListedAndPaidInTheRegister();
    void manySellersFetchedEachOnceAcrossAKill();
    void aFetchSaysWhatCame_data();
    void aFetchSaysWhatCame();
    void ratesBecomeTheCataloguesLabels_data();
    void ratesBecomeTheCataloguesLabels();
    void linesBecomeProductsOrTheirPurchasePrice();
    void catalogueWindowTakesALineAndSaysSo();
    void printoutSaysWhatTheFileSays_data();
    void printoutSaysWhatTheFileSays();

private:
    // Made once before the first test and held until the last has ended; the test that stores a
    // token asks it whether it can run at all.
    std::unique_ptr<PrivateKeyStore> keys_;
};

void PurchasesTest::initTestCase() {
    keys_ = std::make_unique<PrivateKeyStore>();
}

// What the seller says was paid is recorded with the invoice; what the
// firm pays later is added part by part, and a part entered by mistake can
// be taken back, but not one the file states.
void PurchasesTest::paymentsStatedInTheFileAndEnteredHere() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    // The first file states the whole 1 904,73 zł as paid, the second only 500,00 zł of the same
    // total, which leaves 1 404,73 zł.
    const int paid = keep(db, kFirst, fixture::fa3Example(QStringLiteral("sample-cash-paid.xml")));
    const int partial =
        keep(db, kSecond, fixture::fa3Example(QStringLiteral("sample-cash-partial.xml")));

    purchasepayments::Standing standing = purchasepayments::standingOf(db, paid);
    QCOMPARE(standing.paid, 190473);
    QCOMPARE(standing.toPay(), 0);
    QCOMPARE(figuresOf(db, paid, kToday).paymentText(), QStringLiteral("zapłacona"));
    QVERIFY(standing.payments.at(0).fromFile);
    QCOMPARE(standing.payments.at(0).on, QDate(2026, 3, 16));

    standing = purchasepayments::standingOf(db, partial);
    QCOMPARE(standing.paid, 50000);
    QCOMPARE(standing.toPay(), 140473);
    // The fifth argument is what the user saw as paid before this payment. It has to follow the
    // payments: 50000 at first, then 50000 + 40473 = 90473 for the next.
    purchasepayments::pay(db, partial, QDate(2026, 3, 18), 40473, 50000, kToday);
    purchasepayments::pay(db, partial, QDate(2026, 3, 19), 100000, 90473, kToday);
    standing = purchasepayments::standingOf(db, partial);
    QCOMPARE(standing.paid, 190473);
    QCOMPARE(standing.payments.size(), size_t(3));
    // The sum is also stored in the purchase's own row, from which the register's figures are
    // made, and has to agree with the list of payments.
    QCOMPARE(single(db, QStringLiteral("select zaplacono from zakupy where id = ?"), {partial})
                 .value<Decimal>(),
             (Decimal{190473, 2}));
    QVERIFY(plain(purchasepayments::paymentsText(standing))
                .contains(QStringLiteral("19.03.2026 — 1 000,00 zł")));

    // Payment 0 is the 500,00 zł stated by the file. The paid sum passed is the right one, so the
    // refusal comes from the payment's origin, not from a stale figure.
    QVERIFY_THROWS_EXCEPTION(UserError, purchasepayments::removePayment(
                                            db, partial, standing.payments.at(0).id, 190473));
    // The refused removal changed nothing, so 190473 is still the sum to state. Payment 2 is the 1
    // 000,00 zł of 19.03, and without it 90473 remains paid.
    purchasepayments::removePayment(db, partial, standing.payments.at(2).id, 190473);
    QCOMPARE(paidOf(db, partial), 90473);
    // The due date is 30.03, so the 1 000,00 zł still owed is one day late on the 31st.
    QCOMPARE(figuresOf(db, partial, QDate(2026, 3, 31)).paymentText(),
             QStringLiteral("po terminie (1 dzień)"));
}

// The file used states 500,00 zł of 1 904,73 zł as paid, so 50000 is the current figure wherever a
// row is meant to fail for another reason.
void PurchasesTest::paymentsRefusedLeaveNothingWritten_data() {
    QTest::addColumn<QDate>("on");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("paidAsRead"); // what the user saw paid
    QTest::addColumn<QString>("said");
    QTest::newRow("nothing") << kToday << qint64(0) << qint64(50000) << "większa od zera";
    QTest::newRow("below zero") << kToday << qint64(-100) << qint64(50000) << "większa od zera";
    // 190473 - 50000 leaves 140473, so this is one grosz too much.
    QTest::newRow("beyond what remains")
        << kToday << qint64(140474) << qint64(50000) << "większa niż pozostało";
    QTest::newRow("tomorrow") << kToday.addDays(1) << qint64(100) << qint64(50000)
                              << "późniejsza niż dzisiaj";
    // The user's window still shows nothing paid while 50000 is recorded, as if someone else had
    // entered a payment since it was opened.
    QTest::newRow("paid meanwhile on another desk")
        << kToday << qint64(100) << qint64(0) << "na innym stanowisku";
}

void PurchasesTest::paymentsRefusedLeaveNothingWritten() {
    QFETCH(QDate, on);
    QFETCH(qint64, amount);
    QFETCH(qint64, paidAsRead);
    QFETCH(QString, said);
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const int purchase =
        keep(db, kFirst, fixture::fa3Example(QStringLiteral("sample-cash-partial.xml")));
    // Caught by hand because the message matters as well as the type: each row has to be refused
    // for its own reason.
    try {
        purchasepayments::pay(db, purchase, on, amount, paidAsRead, kToday);
        QFAIL("the payment was taken");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    }
    // What remains is the one payment the file stated; a refused payment that left a row or
    // changed the sum would show here.
    QCOMPARE(paidOf(db, purchase), 50000);
    QCOMPARE(single(db, QStringLiteral("select count(*) from zakupy_zaplaty")).toInt(), 1);
}

// The two orders take different paths: a correction that comes second finds its invoice, while one
// that comes first has to be taken into account when the invoice arrives.
void PurchasesTest::correctionsChangeWhatTheirInvoiceOwes_data() {
    QTest::addColumn<bool>("correctionFirst");
    QTest::newRow("the invoice kept first") << false;
    QTest::newRow("the correction kept first") << true;
}

// A correction lowers what its invoice owes by its difference, in whatever
// order KSeF hands them over; it owes nothing itself, and a payment of
// what remains settles the invoice.
void PurchasesTest::correctionsChangeWhatTheirInvoiceOwes() {
    QFETCH(bool, correctionFirst);
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const QByteArray invoiceFile = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    const QByteArray correctionFile = correctionOfFirst("-104.73");
    int invoice = 0;
    int correction = 0;
    if (correctionFirst) {
        // The correction names kFirst, which is not in the database yet at this point.
        correction = keep(db, kSecond, correctionFile);
        invoice = keep(db, kFirst, invoiceFile);
    } else {
        invoice = keep(db, kFirst, invoiceFile);
        correction = keep(db, kSecond, correctionFile);
    }
    // No reason stored means that the correction was read, so the figures below come from its
    // contents.
    QVERIFY(
        single(db, QStringLiteral("select blad from zakupy where id = ?"), {correction}).isNull());
    const owed::Figures owes = figuresOf(db, invoice, kToday);
    // The invoice's gross stays as issued; only the amount to pay takes in the correction: 190473
    // - 10473 = 180000.
    QCOMPARE(owes.gross, std::optional<Grosze>(190473));
    QCOMPARE(owes.toPay, std::optional<Grosze>(180000));
    const owed::Figures corrects = figuresOf(db, correction, kToday);
    // A correction is no claim of its own, though its difference still shows as its gross.
    QVERIFY(!corrects.claim);
    QCOMPARE(corrects.gross, std::optional<Grosze>(-10473));
    // The amount is positive and the paid sum matches, so what is refused here is paying a
    // correction at all.
    QVERIFY_THROWS_EXCEPTION(UserError,
                             purchasepayments::pay(db, correction, kToday, 100, 0, kToday));
    // One grosz above the corrected 180000. It would fit the uncorrected 190473, so this shows
    // that the limit follows the correction.
    QVERIFY_THROWS_EXCEPTION(UserError,
                             purchasepayments::pay(db, invoice, kToday, 180001, 0, kToday));
    purchasepayments::pay(db, invoice, kToday, 180000, 0, kToday);
    QCOMPARE(figuresOf(db, invoice, kToday).paymentText(), QStringLiteral("zapłacona"));
}

// The register lists one environment's purchases within a period; its sum
// adds the złoty amounts (corrections by their difference), counts what is
// in another currency or could not be read, and says what is overdue.
void PurchasesTest::listAddsUpInZlotyWithinItsPeriod() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    keep(db, kFirst,
         fixture::fa3Example(QStringLiteral("sample-minimal.xml"))); // 1 904,73, due 30.03
    keep(db, kSecond, correctionOfFirst("-104.73"));                 // -104,73
    keep(db, kThird, fixture::fa3Example(QStringLiteral("sample-cash-partial.xml"))); // 500,00 paid
    // Differs in two ways at once: its currency keeps it out of the złoty sum, and its February
    // date makes it the only purchase of the month before March.
    keep(db, QStringLiteral("5260250274-20261216-0100C0FFEE05-E1"),
         changed(QStringLiteral("sample-minimal.xml"),
                 {{"<KodWaluty>PLN</KodWaluty>", "<KodWaluty>EUR</KodWaluty>"},
                  {"<P_1>2026-03-16</P_1>", "<P_1>2026-02-16</P_1>"}}));
    // A question mark is no amount, so the file is kept but counted as unreadable.
    keep(db, QStringLiteral("5260250274-20261216-0100C0FFEE06-E8"),
         changed(QStringLiteral("sample-minimal.xml"),
                 {{"<P_15>1904.73</P_15>", "<P_15>?</P_15>"}}));
    // The same number and file in another environment. If the list did not separate environments,
    // this one would raise every count and sum below.
    purchases::keep(
        db, QStringLiteral("produkcja"),
        {kFirst, fixture::fa3Example(QStringLiteral("sample-minimal.xml")),
         ksef::crypto::sha256Base64(fixture::fa3Example(QStringLiteral("sample-minimal.xml"))),
         kNow},
        kNow);

    // The day is used twice: to place the period and to judge what is overdue.
    const auto sum = [&](purchaselists::Period period, const QDate& today) {
        return purchaselists::sumOf(
            db, purchaselists::listed(kEnvironment, {period, today, {}, {}}), today);
    };
    // After the due date of 30.03, so both unpaid złoty invoices are late.
    purchaselists::Sum all = sum(purchaselists::Period::All, QDate(2026, 4, 2));
    // Every listed document counts here, also the one in euro and the unreadable one; the amounts
    // below come from the other three.
    QCOMPARE(all.inZloty.documents, 5);
    // The correction enters by its difference: 1 904,73 - 104,73 + 1 904,73 = 3 704,73 zł.
    QCOMPARE(all.inZloty.gross, 190473 - 10473 + 190473);
    QCOMPARE(all.inZloty.paid, 50000);
    // The first invoice owes its corrected 180000; the third owes 190473 less the 50000 its file
    // states as paid. The correction adds nothing.
    QCOMPARE(all.inZloty.toPay, 180000 + 140473);
    QCOMPARE(all.inZloty.overdue, 2);
    QCOMPARE(all.otherCurrency, 1);
    QCOMPARE(all.unreadable, 1);
    QCOMPARE(plain(all.text()),
             QStringLiteral("Faktury: 5 · brutto 3 704,73 zł · zapłacono 500,00 zł · "
                            "do zapłaty 3 204,73 zł · po terminie: 2 (3 204,73 zł) · w "
                            "innej walucie (poza sumą): 1 · nieczytelne: 1"));
    // Added up a key at a time, as the register adds a long list between
    // keystrokes, it is the same sum.
    purchaselists::Summing byKeys(
        db, purchaselists::listed(kEnvironment, {purchaselists::Period::All, {}, {}, {}}),
        QDate(2026, 4, 2), 1);
    // step() is true while there is more to add. With one key at a time, five purchases take at
    // least five steps, which shows that the work really is divided.
    int steps = 0;
    while (byKeys.step())
        ++steps;
    QVERIFY(steps >= 5);
    QCOMPARE(byKeys.sum().text(), all.text());
    // Before the due date nothing is overdue; last month holds only the
    // invoice in euro; what is to be paid leaves out the correction.
    QCOMPARE(sum(purchaselists::Period::All, QDate(2026, 3, 30)).inZloty.overdue, 0);
    // February holds one document, and it counts although its amount is left out of the złoty sum.
    QCOMPARE(sum(purchaselists::Period::LastMonth, QDate(2026, 3, 20)).inZloty.documents, 1);
    // Three documents count as still to be paid, but the złoty amount is that of two of them,
    // 180000 + 140473; the third adds nothing to it.
    const purchaselists::Sum toPay = sum(purchaselists::Period::ToPay, QDate(2026, 3, 20));
    QCOMPARE(toPay.inZloty.documents, 3);
    QCOMPARE(toPay.inZloty.toPay, 180000 + 140473);
}

// A seller the firm does not know becomes a contractor with its address
// and account, once; one known by its NIP, however typed, stays as it is.
void PurchasesTest::sellersBecomeContractorsOnce() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    // Compared with the count taken before, since the fresh database may already hold contractors.
    const auto contractors = [&] {
        return single(db, QStringLiteral("select count(*) from kontrachent")).toInt();
    };
    const int before = contractors();
    keep(db, kFirst, fixture::fa3Example(QStringLiteral("sample-minimal.xml")));
    // A different kind of invoice from the same seller: two files, but one new contractor.
    keep(db, kSecond, fixture::fa3Example(QStringLiteral("sample-margin.xml")));
    QCOMPARE(contractors(), before + 1);
    Query added = runStatement(db, QStringLiteral("select klient, ulica, kod, miasto, nrrach from "
                                                  "kontrachent where nip = '1111111111'"));
    QVERIFY(added.next());
    QCOMPARE(added.value(0).toString(), QStringLiteral("Instalbud Jan Nowak"));
    QCOMPARE(added.value(1).toString(), QStringLiteral("ul. Kwiatowa 12 lok. 3"));
    QCOMPARE(added.value(2).toString(), QStringLiteral("30-001"));
    QCOMPARE(added.value(3).toString(), QStringLiteral("Kraków"));
    QCOMPARE(added.value(4).toString(), QStringLiteral("57114020040000300201234567"));
    // Ends the open select before the same table is updated below.
    added.finish();

    // The user's own way of typing the NIP, with a country prefix and dashes, and a name of their
    // own. The next invoice has to recognise the seller by the digits and leave that name alone.
    runCommittedWrite(db,
                      QStringLiteral("update kontrachent set nip = 'PL 111-111-11-11', klient = "
                                     "'Instalbud (nasz)' where nip = '1111111111'"),
                      {});
    keep(db, kThird, fixture::fa3Example(QStringLiteral("sample-cash-paid.xml")));
    QCOMPARE(contractors(), before + 1);
    QCOMPARE(single(db, QStringLiteral("select count(*) from kontrachent where klient = "
                                       "'Instalbud (nasz)'"))
                 .toInt(),
             1);
}

// With the firm's token stored, the program fetches its purchases by itself
// once it starts and says so; "Faktury zakupowe" lists them with what each
// owes, finds them by seller, and "Zapłata…" records a part paid, which the
// row and the sum show at once.
void PurchasesTest::fetchedAtStartListedAndPaidInTheRegister() {
    // Without a usable key store the token cannot be kept, and the test ends here.
    if (!keys_->runsOrEndsTest())
        return;
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    // The real time, held still: the days overdue and the date of the payment are worked out below
    // from this same value, and midnight cannot come between them.
    test.clock.fixed = QDateTime::currentDateTime();
    // Settings, token and purchases all have to be in place before start(), because the fetch
    // begins by itself as the program starts.
    server.writeSettings();
    ksef::writeToken(ksef::Settings::load(), QStringLiteral("token-testowy-firmy"));
    for (const char* name : {"sample-minimal.xml", "sample-cash-partial.xml"})
        QVERIFY(!server
                     .purchase(test.path(QString::fromLatin1(name)),
                               fixture::fa3Example(QString::fromLatin1(name)))
                     .isEmpty());
    Program& program = test.start();
    PurchaseRegister& purchases = program.purchaseRegister();
    // The fetch may not exist yet when start() returns, so the wait is for one that exists and has
    // finished.
    QVERIFY(QTest::qWaitFor(
        [&] { return purchases.fetching() && !purchases.fetching()->running(); }, 60000));
    QVERIFY(QTest::qWaitFor([&] {
        return program.mainWindow().ui()->Label1->text().contains(
            QStringLiteral("Pobrano z KSeF nowe faktury zakupowe: 2."));
    }));

    // The texts are gathered while the windows are open and compared after they close: a failed
    // check inside a handler would leave only that handler, perhaps with a window still open.
    QStringList seen;
    // Reads a row through the grid's model, from the columns for number, seller, gross, sums per
    // rate, paid, to pay and state.
    const auto row = [&purchases](int row) {
        QStringList cells;
        auto* model = purchases.ui()->grid->model();
        for (const int column : {0, 2, 7, 8, 10, 11, 13})
            cells << plain(model->index(row, column).data().toString());
        return cells.join(QStringLiteral(" | "));
    };
    // The handler has to be set before the click further down, which does not return until the
    // register is closed.
    test.modal.then([&](QDialog&) {
        seen << row(0) << row(1);
        // The sum is worked out in the background and the label says "Liczę" meanwhile; read too
        // early, it would not hold the result.
        QVERIFY(
            QTest::qWaitFor([&] { return !purchases.ui()->sumText->text().contains("Liczę"); }));
        seen << plain(purchases.ui()->sumText->text());
        // Part of the name in small letters finds the seller, and as both invoices are
        // Instalbud's, both rows stay.
        purchases.ui()->searchEdit->setText(QStringLiteral("instal"));
        seen << QString::number(purchases.ui()->grid->model()->rowCount());
        purchases.ui()->grid->selectRow(1);
        // Set before the payment button is clicked, for the same reason as the outer handler. The
        // cast relies on the next window being the payment's.
        test.modal.then([](QDialog& dialog) {
            auto& payment = static_cast<PaymentDialog&>(dialog);
            QCOMPARE(payment.paymentList()->count(), 1);
            // The field offers the whole remainder, 1 904,73 - 500,00; the user lowers it to pay a
            // part.
            QCOMPARE(payment.amountField()->text(), QStringLiteral("1404,73"));
            payment.amountField()->setText(QStringLiteral("404,73"));
            payment.accept();
        });
        clickAndSettle(purchases.ui()->payButton);
        // Read right after the payment, without reloading the register, to show that the row
        // follows at once.
        seen << row(1);
        QVERIFY(
            QTest::qWaitFor([&] { return !purchases.ui()->sumText->text().contains("Liczę"); }));
        seen << plain(purchases.ui()->sumText->text());
        seen << plain(purchases.ui()->paymentsText->text());
    });
    clickAndSettle(program.mainWindow().ui()->purchasesButton);
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    const QString today = test.clock.fixed.date().toString(QStringLiteral("dd.MM.yyyy"));
    // Both invoices were due on 30.03.2026, so one number of days serves both rows.
    const int overdue = static_cast<int>(QDate(2026, 3, 30).daysTo(test.clock.fixed.date()));
    // The sums follow from two invoices of 1 904,73: 3 809,46 in all, less 500,00 leaves 3 309,46.
    // The part paid makes it 904,73 paid and 2 904,73 to pay, of which 1 000,00 is the second
    // invoice's.
    QCOMPARE(
        seen,
        (QStringList{QStringLiteral("FV/12/03/2026 | Instalbud Jan Nowak | 1 904,73 | 23%: 251,00 "
                                    "+ 57,73 · 8%: 1 200,00 + 96,00 · zw: 300,00 | 0,00 | "
                                    "1 904,73 | po terminie (%1 dni)")
                         .arg(overdue),
                     QStringLiteral("FV/13/03/2026 | Instalbud Jan Nowak | 1 904,73 | 23%: 251,00 "
                                    "+ 57,73 · 8%: 1 200,00 + 96,00 · zw: 300,00 | 500,00 | "
                                    "1 404,73 | po terminie (%1 dni)")
                         .arg(overdue),
                     QStringLiteral("Faktury: 2 · brutto 3 809,46 zł · zapłacono 500,00 zł · do "
                                    "zapłaty 3 309,46 zł · po terminie: 2 (3 309,46 zł)"),
                     QStringLiteral("2"),
                     QStringLiteral("FV/13/03/2026 | Instalbud Jan Nowak | 1 904,73 | 23%: 251,00 "
                                    "+ 57,73 · 8%: 1 200,00 + 96,00 · zw: 300,00 | 904,73 | "
                                    "1 000,00 | po terminie (%1 dni)")
                         .arg(overdue),
                     QStringLiteral("Faktury: 2 · brutto 3 809,46 zł · zapłacono 904,73 zł · do "
                                    "zapłaty 2 904,73 zł · po terminie: 2 (2 904,73 zł)"),
                     QStringLiteral("16.03.2026 — 500,00 zł (według faktury)\n%1 — 404,73 zł\n"
                                    "Pozostało do zapłaty: 1 000,00 zł")
                         .arg(today)}));
}

void PurchasesTest::ratesBecomeTheCataloguesLabels_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("label");
    // An empty label means that no rate is chosen. "230" is here because it begins like "23": a
    // rate has to match as a whole.
    const std::pair<const char*, const char*> cases[] = {
        {"23", "23%"},     {"8", "8%"},   {"5", "5%"},     {"0 KR", "0%"},      {"0 WDT", "0% WDT"},
        {"0 EX", "0% EX"}, {"zw", ".zw"}, {"np I", ".np"}, {"np II", ".np UE"}, {"4", ""},
        {"oo", ""},        {"", ""},      {"230", ""}};
    // The empty rate gets the row name "none", so that it can be told apart in the test's output.
    for (const auto& [rate, label] : cases)
        QTest::newRow(*rate ? rate : "none") << QString::fromUtf8(rate) << QString::fromUtf8(label);
}

// A rate of the file becomes the catalogue's label that means it; one the
// catalogue has no label for (4 % taxi, reverse charge) leaves the product
// without a rate, for the user to choose, never a wrong one.
void PurchasesTest::ratesBecomeTheCataloguesLabels() {
    QFETCH(QString, rate);
    QFETCH(QString, label);
    QCOMPARE(purchasecosts::labelOfRate(rate), label);
}

// A line becomes a product at its net price, list and purchase price both,
// with the supplier and the day as their source and the gross price its
// rate makes; another invoice's line gives a product its last purchase
// price, but an older invoice never replaces a newer price, and a line
// without a net price (a margin invoice's) is refused.
void PurchasesTest::linesBecomeProductsOrTheirPurchasePrice() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const int minimal = keep(db, kFirst, fixture::fa3Example(QStringLiteral("sample-minimal.xml")));
    // Four days newer than the first invoice, and with a price of four decimal places, to show how
    // it is rounded to grosze.
    const int later = keep(db, kSecond,
                           changed(QStringLiteral("sample-cash-paid.xml"),
                                   {{"<P_1>2026-03-16</P_1>", "<P_1>2026-03-20</P_1>"},
                                    {"<P_9A>125.50</P_9A>", "<P_9A>119.9949</P_9A>"}}));
    const int margin = keep(db, kThird, fixture::fa3Example(QStringLiteral("sample-margin.xml")));

    const std::vector<purchasecosts::CostLine> lines = purchasecosts::linesOf(db, minimal);
    QStringList seen;
    // The net price is optional, as a margin invoice has none; it may be read directly here
    // because each line of this example states one.
    for (const purchasecosts::CostLine& line : lines)
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(line.name, line.unit)
                    .arg(*line.unitNet)
                    .arg(line.label);
    QCOMPARE(seen, (QStringList{"Filtr wody FX-200 szt. 12550 23%",
                                "Montaż instalacji wodnej w lokalu mieszkalnym usł. 120000 8%",
                                "Szkolenie zawodowe finansowane ze środków publicznych godz. "
                                "7500 .zw"}));

    // Lines are counted from 0, so this is the water filter.
    const int product = purchasecosts::addAsProduct(db, minimal, 0);
    // Reads the row afresh at each call, so one check can be repeated after each change.
    const auto productRow = [&] {
        Query row = runStatement(db,
                                 QStringLiteral("select nazwa, jednostka, cenan, vat, cenab, "
                                                "cena_zakupu, zakup_data, zakup_zrodlo, "
                                                "zakup_nrksef from produkty where id = ?"),
                                 {product});
        QStringList values;
        if (row.next())
            for (int column = 0; column < 9; ++column)
                values << row.value(column).toString();
        return values.join(QStringLiteral(" | "));
    };
    // The gross price is made from the rate: 125.50 × 1.23 = 154.365, rounded to 154.37. List and
    // purchase price start out equal.
    QCOMPARE(productRow(), QStringLiteral("Filtr wody FX-200 | szt. | 125.50 | 23% | 154.37 | "
                                          "125.50 | 2026-03-16 | Instalbud Jan Nowak, faktura "
                                          "FV/12/03/2026 | ") +
                               kFirst);

    // Only the purchase price and its source change: 119.9949 becomes 119.99, while the net and
    // gross selling prices stay.
    purchasecosts::updatePurchasePrice(db, later, 0, product);
    QCOMPARE(productRow(), QStringLiteral("Filtr wody FX-200 | szt. | 125.50 | 23% | 154.37 | "
                                          "119.99 | 2026-03-20 | Instalbud Jan Nowak, faktura "
                                          "FV/14/03/2026 | ") +
                               kSecond);
    // The first invoice is of 16.03 and the stored price of 20.03, so the older one is refused,
    // and the check after it shows that nothing was overwritten.
    QVERIFY_THROWS_EXCEPTION(UserError,
                             purchasecosts::updatePurchasePrice(db, minimal, 0, product));
    QVERIFY(productRow().contains(QStringLiteral("119.99 | 2026-03-20")));
    QVERIFY_THROWS_EXCEPTION(UserError, purchasecosts::addAsProduct(db, margin, 0));
    // The invoice has three lines, 0 to 2, so 3 is the first number past the end.
    QVERIFY_THROWS_EXCEPTION(UserError, purchasecosts::addAsProduct(db, minimal, 3));
    // An id that no product has: the price must not vanish silently into an update of no rows.
    QVERIFY_THROWS_EXCEPTION(UserError,
                             purchasecosts::updatePurchasePrice(db, later, 0, product + 1000));
    // One product has a purchase price in the end, so none of the refused calls left a product
    // behind.
    QCOMPARE(single(db, QStringLiteral("select count(*) from produkty where cena_zakupu is not "
                                       "null"))
                 .toInt(),
             1);
}

// "Do katalogu…" in the register: a line added as a product, then found
// by its name and given the price of another line; the window says each
// once it is stored.
void PurchasesTest::catalogueWindowTakesALineAndSaysSo() {
    TestProgram test;
    Program& program = test.start();
    const QSqlDatabase db = program.data().ZConnbazavx.db();
    // The register shows the environment of the program's settings, so the invoice is kept under
    // that one; the keep() helper would use its own fixed name.
    const QString environment = ksef::purchasesEnvironmentOf(ksef::Settings::load());
    const QByteArray file = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    purchases::keep(db, environment, {kFirst, file, ksef::crypto::sha256Base64(file), kNow}, kNow);
    PurchaseRegister& purchases = program.purchaseRegister();
    QStringList said;
    // Handlers are nested as the windows are: the outer one runs in the register and sets the
    // inner one before the click that opens the catalogue window.
    test.modal.then([&](QDialog&) {
        purchases.ui()->grid->selectRow(0);
        test.modal.then([&](QDialog& dialog) {
            auto& costs = static_cast<CostLinesDialog&>(dialog);
            QCOMPARE(costs.lineTable()->rowCount(), 3);
            costs.lineTable()->selectRow(1);
            costs.addButton()->click();
            said << plain(costs.doneText()->text());
            // A different line on purpose: the filter's 125,50 is given to the installation
            // product, so the new purchase price can be told from the 1 200,00 it had.
            costs.lineTable()->selectRow(0);
            // The product was added a moment ago in this same window, so the search has to see it
            // without the window being opened again.
            costs.productSearch()->setText(QStringLiteral("montaż"));
            QCOMPARE(costs.productList()->count(), 1);
            costs.productList()->setCurrentRow(0);
            costs.updateButton()->click();
            said << plain(costs.doneText()->text());
            // Read after the update: the entry in the list has to show the new purchase price
            // beside the unchanged net price.
            said << plain(costs.productList()->item(0)->text());
            // The window stays open after each change, so it has to be closed here for the click
            // that opened it to return.
            dialog.reject();
        });
        clickAndSettle(purchases.ui()->catalogueButton);
    });
    clickAndSettle(program.mainWindow().ui()->purchasesButton);
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    QCOMPARE(said, (QStringList{"Dodano do katalogu produkt „Montaż instalacji wodnej w lokalu "
                                "mieszkalnym” w cenie netto 1 200,00 zł.",
                                "Ustawiono cenę zakupu 125,50 zł: Montaż instalacji wodnej w "
                                "lokalu mieszkalnym (usł.).",
                                "Montaż instalacji wodnej w lokalu mieszkalnym (usł.) — cena netto "
                                "1 200,00, cena zakupu 125,50"}));
}

// An empty endedBy means that the fetch ran to its end; otherwise it holds the sentence to be
// shown.
void PurchasesTest::aFetchSaysWhatCame_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QString>("endedBy");
    QTest::addColumn<QString>("said");
    QTest::newRow("two") << 2 << 0 << QString() << "Pobrano z KSeF nowe faktury zakupowe: 2.";
    QTest::newRow("one unreadable")
        << 2 << 1 << QString()
        << "Pobrano z KSeF nowe faktury zakupowe: 2. Nie udało się odczytać: 1 (zapisano je z "
           "powodem).";
    QTest::newRow("none") << 0 << 0 << QString() << "Nie ma nowych faktur zakupowych w KSeF.";
    // The same counts as in the row before, and only the reason differs: that alone has to turn
    // "nothing new" into a failure.
    QTest::newRow("failed") << 0 << 0 << "KSeF jest nieosiągalny."
                            << "Nie pobrano faktur zakupowych z KSeF: KSeF jest nieosiągalny.";
    // What came before the failure is reported first, and the reason follows it without the words
    // "Nie pobrano".
    QTest::newRow("some, then failed")
        << 1 << 0 << "KSeF jest nieosiągalny."
        << "Pobrano z KSeF nowe faktury zakupowe: 1. KSeF jest nieosiągalny.";
}

// What the register and the main window say of a fetch: what came, what
// could not be read, what stopped it; a failure is never "nothing new".
void PurchasesTest::aFetchSaysWhatCame() {
    QFETCH(int, kept);
    QFETCH(int, unreadable);
    QFETCH(QString, endedBy);
    QFETCH(QString, said);
    // The report is filled in by hand, so the wording is checked without a server or a fetch.
    ksef::FetchReport report;
    report.kept = kept;
    report.unreadable = unreadable;
    report.endedBy = endedBy;
    QCOMPARE(purchasefetch::reportText(report), said);
}

namespace {

// The minimal example with its 3 lines repeated to `count` lines.
QByteArray withLines(int count) {
    QByteArray file = fixture::fa3Example(QStringLiteral("sample-minimal.xml"));
    const qsizetype first = file.indexOf("<FaWiersz>");
    // The position just past the last closing tag, so that everything from the first line to the
    // last is replaced in one piece.
    const qsizetype end = file.lastIndexOf("</FaWiersz>") + int(strlen("</FaWiersz>"));
    // Takes the first line alone as the pattern; 11 is the length of the closing tag, which
    // belongs to the copy.
    const QByteArray line = file.mid(first, file.indexOf("</FaWiersz>") + 11 - first);
    QByteArray lines;
    for (int number = 1; number <= count; ++number) {
        QByteArray numbered = line;
        // Each copy gets its own number from 1 to `count`, so no two lines of the invoice share
        // one.
        numbered.replace("<NrWierszaFa>1</NrWierszaFa>",
                         "<NrWierszaFa>" + QByteArray::number(number) + "</NrWierszaFa>");
        lines += numbered;
    }
    // Only the lines are exchanged: the totals stay those of the example and do not add up to the
    // new lines.
    file.replace(first, end - first, lines);
    // A number of its own, by which the test finds this invoice again in the database.
    return file.replace("<P_2>FV/12/03/2026</P_2>", "<P_2>FV/1000/03/2026</P_2>");
}

} // namespace

// KSeF serves the purchases of three sellers (one with a correction and a
// margin invoice, one invoice of 1 000 lines, one download damaged); a
// fetch killed midway in a process of its own, then run again, keeps each
// invoice once, every seller a contractor once, the correction against
// its invoice.
void PurchasesTest::manySellersFetchedEachOnceAcrossAKill() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    // Puts a file on the server as a purchase and returns the KSeF number it was given; `how` is
    // passed on to the server, as with "damaged" below.
    const auto issue = [&](const QString& name, const QByteArray& file, const char* how = "") {
        return server.purchase(test.path(name), file, QLatin1String(how));
    };
    // This number is kept because the correction has to name it, and the check of the corrected
    // invoice looks for it.
    const QString minimal =
        issue("a.xml", fixture::fa3Example(QStringLiteral("sample-minimal.xml")));
    issue("b.xml", changed(QStringLiteral("sample-minimal.xml"),
                           {{"<NIP>1111111111</NIP>", "<NIP>5260250274</NIP>"},
                            {"Instalbud Jan Nowak", "Tartak Sosna Sp. z o.o."},
                            {"<P_2>FV/12/03/2026</P_2>", "<P_2>T/77/2026</P_2>"}}));
    issue("c.xml", fixture::fa3Example(QStringLiteral("sample-margin.xml")));
    QByteArray correction = correctionOfFirst("-104.73");
    // The helper refers to kFirst, but here the server gives out the numbers, so the reference is
    // changed to the one it gave.
    correction.replace(kFirst.toLatin1(), minimal.toLatin1());
    issue("d.xml", correction);
    issue("e.xml",
          changed(QStringLiteral("sample-minimal.xml"),
                  {{"<NIP>1111111111</NIP>", "<NIP>7740001454</NIP>"},
                   {"Instalbud Jan Nowak", "Hurtownia Stali Płock"}}),
          "damaged");
    // Shares its NIP with the damaged invoice, so six purchases come from three sellers.
    QByteArray thousand = withLines(1000);
    thousand.replace("<NIP>1111111111</NIP>", "<NIP>7740001454</NIP>");
    thousand.replace("Instalbud Jan Nowak", "Hurtownia Stali Płock");
    issue("f.xml", thousand);
    // The program lets go of the database before another process opens it.
    test.end();

    // Each download slow: the fetch is killed after its third began.
    server.command(QStringLiteral("slow 0.3"));
    server.command(QStringLiteral("fail invoice slow 100"));
    // The fetch runs in a process of its own so that it can be killed outright without taking the
    // test with it.
    QProcess desk;
    desk.start(QStringLiteral(VX_KSEFSEND),
               {test.path(QStringLiteral("bazavx.gdb")), server.settings().otherAddress,
                server.authorityFile(), QStringLiteral("--pobierz")});
    QVERIFY(desk.waitForStarted());
    // The token goes in through standard input, so it does not appear among the process's
    // arguments.
    desk.write("token-testowy-firmy\n");
    desk.waitForBytesWritten();
    QByteArray printed;
    // Gathers output until three downloads have been announced; 30 s of silence or the end of the
    // process stops the loop, and the check after it reports what was printed.
    while (printed.count("Pobieranie faktury") < 3 && desk.waitForReadyRead(30000))
        printed += desk.readAll();
    QVERIFY2(printed.count("Pobieranie faktury") >= 3, printed.constData());
    // Nothing in the process gets to finish or tidy up, so what is in the database is what had
    // been committed by then.
    desk.kill();
    desk.waitForFinished();
    // Both commands have to come before the second fetch: the first takes off the delays, the
    // second mends the damaged download.
    server.command(QStringLiteral("clear"));
    server.command(QStringLiteral("repair"));

    const QSqlDatabase again = test.start().data().ZConnbazavx.db();
    const int before = single(again, QStringLiteral("select count(*) from zakupy")).toInt();
    // Shows that the kill came midway: with 0 there would be nothing to fetch twice, and with 6
    // nothing left to fetch.
    QVERIFY2(before >= 1 && before < 6, qPrintable(QString::number(before)));
    ksef::Fetching fetching(again, server.settings(), QStringLiteral("token-testowy-firmy"));
    const ksef::FetchReport report = fetching.fetch();
    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QCOMPARE(single(again, QStringLiteral("select count(*) from zakupy")).toInt(), 6);
    // As many different numbers as rows: what the killed fetch had kept was not stored a second
    // time.
    QCOMPARE(single(again, QStringLiteral("select count(distinct nrksef) from zakupy")).toInt(), 6);
    // The damaged download left no unreadable purchase behind; after the repair it was read like
    // the others.
    QCOMPARE(
        single(again, QStringLiteral("select count(*) from zakupy where blad is not null")).toInt(),
        0);
    // Three contractors for six invoices, although the sellers' invoices were divided between two
    // runs.
    QCOMPARE(single(again, QStringLiteral("select count(*) from kontrachent where nip in "
                                          "('1111111111', '5260250274', '7740001454')"))
                 .toInt(),
             3);
    // The correction reached the invoice it names, whichever of the two runs brought each of them.
    QCOMPARE(single(again, QStringLiteral("select korekty from zakupy where nrksef = ?"), {minimal})
                 .value<Decimal>(),
             (Decimal{-10473, 2}));
    const int large = single(again, QStringLiteral("select id from zakupy where nr = "
                                                   "'FV/1000/03/2026'"))
                          .toInt();
    QCOMPARE(purchasecosts::linesOf(again, large).size(), size_t(1000));
}

void PurchasesTest::printoutSaysWhatTheFileSays_data() {
    QTest::addColumn<bool>("correction");
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("notPrinted");
    // Expected in both printouts, since the correction keeps the invoice's parties, lines and sums
    // per rate: 251,00 + 57,73 = 308,73 and 1 200,00 + 96,00 = 1 296,00.
    const QStringList both{
        "Numer KSeF: " + kFirst, "Instalbud Jan Nowak",     "ul. Kwiatowa 12 lok. 3",
        "30-001 Kraków",         "NIP: 1111111111",         "Wspólnota Mieszkaniowa Słoneczna 5",
        "NIP: 1234563218",       "23% 251,00 57,73 308,73", "8% 1 200,00 96,00 1 296,00",
        "Filtr wody FX-200",     "Szkolenie zawodowe"};
    // The third column guards against mixing the two kinds: an invoice must not speak of a
    // correction, and a correction must not print what was paid or the amount in words.
    QTest::newRow("invoice") << false
                             << both + QStringList{"Faktura VAT FV/12/03/2026",
                                                   "Do zapłaty: 1 904,73 zł",
                                                   "Słownie: tysiąc dziewięćset cztery zł "
                                                   "siedemdziesiąt trzy gr",
                                                   "Rachunek sprzedawcy: "
                                                   "57114020040000300201234567",
                                                   "Zapłacono: 0,00 Pozostało do zapłaty: "
                                                   "1 904,73",
                                                   "2026-03-16",
                                                   "2026-03-30"}
                             << QStringList{"Korekta faktury", "Przyczyna korekty", "korekcie"};
    QTest::newRow("correction") << true
                                << both + QStringList{"Faktura korygująca KOR/2/03/2026",
                                                      "Korekta faktury FV/12/03/2026 (numer KSeF " +
                                                          kSecond + ")",
                                                      "Przyczyna korekty: Rabat", "po korekcie",
                                                      "Do zapłaty: -104,73 zł"}
                                << QStringList{"Zapłacono", "Słownie"};
}

// "Drukuj" in "Faktury zakupowe" prints the firm's copy on the program's
// template: the parties, dates, lines and sums per rate the file states, a
// correction as a correction, what was paid, and KOD I of the file with
// its KSeF number under it.
void PurchasesTest::printoutSaysWhatTheFileSays() {
    QFETCH(bool, correction);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, notPrinted);
    TestProgram test;
    // Before start(), so that the program finds its print templates when the button is used.
    test.installTemplates();
    Program& program = test.start();
    const QSqlDatabase db = program.data().ZConnbazavx.db();
    const QString environment = ksef::purchasesEnvironmentOf(ksef::Settings::load());
    // The correction here names the invoice kSecond: its own number is kFirst.
    QByteArray file =
        correction ? correctionOfFirst("-104.73") : fixture::fa3Example("sample-minimal.xml");
    if (correction)
        file.replace(kFirst.toLatin1(), kSecond.toLatin1());
    // The hash is taken after the reference was changed, so it belongs to the bytes that are kept.
    purchases::keep(db, environment, {kFirst, file, ksef::crypto::sha256Base64(file), kNow}, kNow);

    PurchaseRegister& purchases = program.purchaseRegister();
    test.modal.then([&](QDialog&) {
        purchases.ui()->grid->selectRow(0);
        // The preview is closed at once: the prepared report outlives it and is read after the
        // register has closed too.
        test.modal.then([](QDialog& preview) { preview.close(); });
        clickAndSettle(purchases.ui()->printButton);
    });
    clickAndSettle(program.mainWindow().ui()->purchasesButton);
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    // Goes through an actual PDF, so the text checked is what came out on the page.
    const QString text = plain(printedText(test, purchases.report().prepared(), "zakup.pdf"));
    for (const QString& each : printed)
        QVERIFY2(text.contains(each), qPrintable(each + "\n---\n" + text));
    for (const QString& each : notPrinted)
        QVERIFY2(!text.contains(each), qPrintable(each + "\n---\n" + text));
    const QStringList codes = codeOnLastPage(test, purchases.report().prepared()).split('\n');
    // Exactly one code, for the bytes of the kept file and the host from the settings; a code made
    // from other bytes would not match.
    QCOMPARE(codes, QStringList{einvoice::verificationUrl(file, ksef::Settings::load().qrHost())});
    QVERIFY(purchases.report().prepared().pages.last().texts().contains(kFirst));
}

// These tests open windows, so they need the full application object, unlike a test that only
// starts other processes.
QTEST_MAIN(PurchasesTest)
#include "tst_purchases.moc"

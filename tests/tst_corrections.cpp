// Correction invoices in the core: which documents can be corrected, the
// state a correction starts from (after every issued correction), what it
// changes line by line and per rate as the VAT act computes it, and its
// issue: its own number series, a reason, a change, a current state.

#include "support/documentfixture.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/data/engine.h"
#include "core/data/statement.h"
#include "core/documents/correction.h"
#include "core/documents/issuing.h"
#include "core/documents/ksefexport.h"
#include "core/errors.h"
#include "core/money/amountinwords.h"
#include "core/report/renderer.h"
#include "core/report/reportcomponent.h"
#include "ui_editor.h"
#include "ui_linewindow.h"
#include "ui_mainwindow.h"
#include "ui_productlist.h"
#include "ui_register.h"
#include "windows/catalogue/productlist.h"
#include "windows/documents/editor.h"
#include "windows/documents/linewindow.h"
#include "windows/documents/register.h"
#include "windows/main/mainwindow.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using namespace fixture;

// A fixed day for clock, starts and issues. It lies after 30.11.2026, the date of the invoice that
// insertDocument() writes, so corrections are by default later than what they correct.
const QDate kToday(2026, 12, 16);

// The correction's own lines, changed as the user would in the editor.
using Change = std::function<void(const QSqlDatabase&, int correction)>;

void runSql(const QSqlDatabase& db, const QString& statement, const QVariantList& params = {}) {
    runStatement(db, statement, params);
}

// Rewrites a draft's line straight in the table, with the amounts worked out here because no
// editor is there to do it. `name` is the line's present name and `now` holds its new values, name
// included. A name that matches no line updates nothing and raises no error, and two lines of one
// name would both change.
void setLine(const QSqlDatabase& db, int correction, const char* name, const LineSpec& now) {
    // Dropping the point turns the text into whole units: "8.000" becomes 8000 thousandths and
    // "100.00" becomes 10000 grosze. This holds only if the quantity is written with three
    // decimals and the price with two: "8" would be read as 0.008.
    const qint64 quantity = QByteArray(now.quantity).replace(".", "").toLongLong();
    const qint64 unitNet = QByteArray(now.unitNet).replace(".", "").toLongLong();
    // The price goes in before the quantity, and both are plain integers, so a swap would compile.
    // For 8.000 at 100.00 and 23% the result is 80000 net, 18400 VAT and 98400 gross.
    const LineAmounts amounts = lineAmounts(unitNet, quantity, QByteArray(now.rate).toInt());
    runSql(db,
           QStringLiteral("update zestaw set nazwa = ?, ilosc = ?, cenan = ?, vat = ?, wartn = ?, "
                          "kwvat = ?, cenab = ? where lp = ? and nazwa = ?"),
           {QString::fromUtf8(now.name), QString::fromLatin1(now.quantity),
            QString::fromLatin1(now.unitNet), QString::fromLatin1(now.rate),
            decimalText(amounts.net), decimalText(amounts.vat), decimalText(amounts.gross),
            correction, QString::fromUtf8(name)});
}

// A rate row as "rate: net/VAT/gross" in grosze, for comparing tables.
QStringList ratesOf(const correction::Difference& difference) {
    // Keeps the order of the difference's own table, so expected lists must name the rates in that
    // order too: 23 before 8 in this file.
    QStringList rows;
    for (const totals::RateRow& row : difference.rates)
        rows << QStringLiteral("%1: %2/%3/%4")
                    .arg(row.rate)
                    .arg(row.net)
                    .arg(row.vat)
                    .arg(row.gross);
    return rows;
}

// Shorter form that issues on kToday. The call needs the fixture:: qualifier, because inside this
// namespace the plain name finds this three-argument function first and hides the fixture's.
void issueCorrection(DataModule& data, int correction, const QString& reason) {
    fixture::issueCorrection(data, correction, reason, kToday);
}

// The column name is pasted into the SQL, so an expression such as count(*) works as well. Only
// the document number is bound as a parameter.
QString columnOf(const QSqlDatabase& db, const QString& column, int document) {
    Query value = runStatement(db, QStringLiteral("select %1 from dok where iden = ?").arg(column),
                               {document});
    // A missing document reads "(brak)", which keeps it apart from a column that is empty or null.
    // Trimming lets expected values be written without padding.
    return value.next() ? value.value(0).toString().trimmed() : QStringLiteral("(brak)");
}

// Takes the sign off first, because integer division drops it for amounts under one zloty: -3 /
// 100 is 0, while this gives "-0.03". The grosze are padded to two digits, so -24600 gives
// "-246.00".
QString xmlAmount(qint64 grosze) {
    const qint64 value = grosze < 0 ? -grosze : grosze;
    return QStringLiteral("%1%2.%3")
        .arg(grosze < 0 ? "-" : "")
        .arg(value / 100)
        .arg(value % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

// The data tables keep these types in QVariant, which needs them declared as metatypes. The macro
// has to stand at global scope, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(std::vector<LineSpec>)

class CorrectionsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Runs after each data row, so the next row gets a new program and nothing from the last one
    // carries over.
    void cleanup() { test_.reset(); }
    void differencesAsTheVatActComputesThem_data();
    void differencesAsTheVatActComputesThem();
    void onlyIssuedInvoicesAreCorrected_data();
    void onlyIssuedInvoicesAreCorrected();
    void issuedInItsOwnSeriesWithReasonAndChange();
    void correctionOfACorrectionStartsFromItsState();
    void staleCorrectionIsNotIssued();
    void correctedInvoiceNamedByItsKsefNumber();
    void correctionThroughTheWindows_data();
    void correctionThroughTheWindows();
    void abandonedCorrectionLeavesNoTrace();
    void correctionIsNotTypedIntoANewDocument();

private:
    // The reference belongs to the running program and is valid only between init() and cleanup().
    DataModule& data() { return test_->program().data(); }
    QSqlDatabase db() { return data().ZConnbazavx.db(); }
    std::unique_ptr<TestProgram> test_;
};

// Qt Test calls this before each data row. The client and the firm are written after start(),
// since db() reaches the database through the running program.
void CorrectionsTest::init() {
    test_ = std::make_unique<TestProgram>();
    test_->clock.fixed = QDateTime(kToday, QTime(10, 30));
    test_->installTemplates();
    test_->start();
    insertClient(db(), QStringLiteral("ul. Prosta 1"));
    // Puts the corrections' counter at a known value, so that the first correction issued in a
    // test is 1/K/2026.
    runSql(db(), QStringLiteral("update nr set nrkor = 1"));
    setFirm(db());
}

// Expected figures are in grosze. In `rates` a rate whose totals did not change still has its row,
// with zeros. The change runs on the draft after it was started, before any figures are taken.
void CorrectionsTest::differencesAsTheVatActComputesThem_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<std::vector<LineSpec>>("invoiceLines");
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("changedLines");
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<qint64>("due");
    QTest::addColumn<bool>("buyerChanged");

    // The invoice has 10 at 100.00 with 23%: 100000 net and 23000 VAT. With 8 left it is 80000 and
    // 18400, so the differences are -20000 and -4600, together -24600 to give back.
    QTest::newRow("quantity reduced: a refund")
        << "Faktura VAT" << kInvoiceLines << Change([](const QSqlDatabase& db, int k) {
               setLine(db, k, "Cement portlandzki",
                       {"Cement portlandzki", "8.000", "100.00", "23"});
           })
        << 1 << QStringList{"23: -20000/-4600/-24600", "8: 0/0/0"} << qint64(-24600) << false;
    QTest::newRow("price raised: to pay")
        << "Faktura VAT" << kInvoiceLines << Change([](const QSqlDatabase& db, int k) {
               setLine(db, k, "Cement portlandzki",
                       {"Cement portlandzki", "10.000", "120.00", "23"});
           })
        << 1 << QStringList{"23: 20000/4600/24600", "8: 0/0/0"} << qint64(24600) << false;
    // One changed line moves two rates: 23% loses its whole 123000 gross and 8% gains 108000 on
    // top of the 5400 it had. The two add up to -15000, a refund although the net is unchanged.
    QTest::newRow("rate 23 -> 8") << "Faktura VAT" << kInvoiceLines
                                  << Change([](const QSqlDatabase& db, int k) {
                                         setLine(db, k, "Cement portlandzki",
                                                 {"Cement portlandzki", "10.000", "100.00", "8"});
                                     })
                                  << 1
                                  << QStringList{"23: -100000/-23000/-123000",
                                                 "8: 100000/8000/108000"}
                                  << qint64(-15000) << false;
    // The removed line was the only one at 8%, yet the rate keeps its row: its difference is
    // nothing minus 5000 net and 400 VAT.
    QTest::newRow("line removed")
        << "Faktura VAT" << kInvoiceLines << Change([](const QSqlDatabase& db, int k) {
               runStatement(db, "delete from zestaw where lp = ? and nazwa = 'Montaż okien'", {k});
           })
        << 1 << QStringList{"23: 0/0/0", "8: -5000/-400/-5400"} << qint64(-5400) << false;
    // An added line has no state before, so it counts as a changed line but adds no StanPrzed
    // entry to the exported file.
    QTest::newRow("line added") << "Faktura VAT" << kInvoiceLines
                                << Change([](const QSqlDatabase& db, int k) {
                                       insertLine(db, k, {"Transport", "2.000", "25.00", "23"});
                                   })
                                << 1 << QStringList{"23: 5000/1150/6150", "8: 0/0/0"}
                                << qint64(6150) << false;
    // Updates the client's record, not the draft: an unissued correction takes its buyer from
    // there, while the invoice keeps the address it was issued with. There is one client in the
    // database, so no condition is needed.
    QTest::newRow("buyer's address corrected, no amounts")
        << "Faktura VAT" << kInvoiceLines << Change([](const QSqlDatabase& db, int) {
               runStatement(db, "update kontrachent set ulica = 'ul. Krzywa 2'");
           })
        << 0 << QStringList{"23: 0/0/0", "8: 0/0/0"} << qint64(0) << true;
    // 0,03 + 0,03 at 23% pay 0,01 VAT on the rate's sum, and so does 0,03
    // alone: no VAT changes, though each line's own VAT was 0,01.
    QTest::newRow("VAT per rate, not per line")
        << "Faktura VAT"
        << std::vector<LineSpec>{{"Podkładka A", "1.000", "0.03", "23"},
                                 {"Podkładka B", "1.000", "0.03", "23"}}
        << Change([](const QSqlDatabase& db, int k) {
               // The invoice has 6 net and 1 VAT, 7 gross; with one washer left it has 3 and 1, 4
               // gross. Subtracting the lines' own amounts would give -4, the totals per rate give
               // -3.
               runStatement(db, "delete from zestaw where lp = ? and nazwa = 'Podkładka B'", {k});
           })
        << 1 << QStringList{"23: -3/0/-3"} << qint64(-3) << false;
    QTest::newRow("margin invoice: the amount due is its gross")
        << "Faktura VAT Marża" << kInvoiceLines << Change([](const QSqlDatabase& db, int k) {
               setLine(db, k, "Cement portlandzki",
                       {"Cement portlandzki", "9.000", "100.00", "23"});
           })
        << 1 << QStringList{"23: -10000/-2300/-12300", "8: 0/0/0"} << qint64(-12300) << false;
}

// Each correction against its invoice: the lines it changes, per rate the
// difference of the two states' totals, the amount to pay or refund.
void CorrectionsTest::differencesAsTheVatActComputesThem() {
    QFETCH(QString, type);
    QFETCH(std::vector<LineSpec>, invoiceLines);
    QFETCH(Change, change);
    QFETCH(int, changedLines);
    QFETCH(QStringList, rates);
    QFETCH(qint64, due);
    QFETCH(bool, buyerChanged);
    // `true` inserts the invoice as already issued, which start() insists on.
    const int invoice = insertDocument(db(), type, "7/2026", true, invoiceLines);
    const int draft = correction::start(db(), invoice, kToday).document;
    // Checked before the change, so that a draft which failed to copy the invoice's lines is not
    // mistaken for a wrong difference.
    QCOMPARE(correction::stateOf(db(), draft).lines.size(), invoiceLines.size());
    change(db(), draft);

    // Copied out by value before the issue, so the checks on the exported file below compare it
    // with what the draft showed.
    const correction::Difference difference = *issuing::figuresOf(db(), draft).correction;
    QCOMPARE(int(difference.lines.size()), changedLines);
    QCOMPARE(ratesOf(difference), rates);
    QCOMPARE(difference.due, due);
    QCOMPARE(difference.buyerChanged, buyerChanged);
    // The amount due is the difference of the two states' amounts due.
    QCOMPARE(difference.after.due - difference.before.due, due);

    // Issued and exported: a KOR file the schema takes, P_15 the difference,
    // each changed line before (StanPrzed) and after.
    issueCorrection(data(), draft, QStringLiteral("Zwrot towaru"));
    ksef::Stored stored;
    // A refusal would otherwise leave the test as an uncaught exception; here its message becomes
    // the failure text.
    try {
        stored = ksef::exportDocument(db(), draft, QDateTime(kToday, QTime(12, 0), Qt::UTC));
    } catch (const UserError& error) {
        QFAIL(qPrintable(error.message()));
    }
    verifyWithXmllint(stored.file);
    const QString xml = QString::fromUtf8(stored.file);
    QVERIFY(xml.contains("<RodzajFaktury>KOR</RodzajFaktury>"));
    QVERIFY(xml.contains("<NrFaKorygowanej>7/2026</NrFaKorygowanej>"));
    // This invoice was never exported and has no KSeF number, so the file marks it as issued
    // outside KSeF instead of naming one.
    QVERIFY(xml.contains("<NrKSeFN>1</NrKSeFN>"));
    QVERIFY(xml.contains(QStringLiteral("<P_15>%1</P_15>").arg(xmlAmount(due))));
    // The buyer's earlier data is in the file exactly when the buyer changed: it must be missing
    // from the other rows.
    QCOMPARE(xml.contains("<Podmiot2K>"), buyerChanged);
    // Counted from the changes that have a state before: 1 for an altered or removed line, 0 for
    // an added one and 0 when only the address changed.
    QCOMPARE(
        int(xml.count("<StanPrzed>1</StanPrzed>")),
        int(std::count_if(difference.lines.begin(), difference.lines.end(),
                          [](const correction::LineChange& c) { return c.before.has_value(); })));
}

// `said` is the part of the refusal that tells the reasons apart. Apart from the draft the
// documents are issued, so it is their type that rules them out.
void CorrectionsTest::onlyIssuedInvoicesAreCorrected_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("issued");
    QTest::addColumn<QString>("said");
    QTest::newRow("draft") << "Faktura VAT" << false << "nie jest jeszcze wystawiona";
    QTest::newRow("pro-forma") << "Faktura VAT pro-forma" << true << "pro-forma";
    QTest::newRow("bill") << "Rachunek" << true << "Rachunek";
    QTest::newRow("summary") << "Zestawienie" << true << "nie jest fakturą";
}

void CorrectionsTest::onlyIssuedInvoicesAreCorrected() {
    QFETCH(QString, type);
    QFETCH(bool, issued);
    QFETCH(QString, said);
    const int document = insertDocument(db(), type, "3/2026", issued, kInvoiceLines);
    try {
        correction::start(db(), document, kToday);
        // QFAIL returns from the test and throws nothing, so a start that wrongly succeeds cannot
        // end up in the catch below.
        QFAIL("started");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(said), qPrintable(error.message()));
    }
    // The refused document is still there, and the count over the whole table then shows that no
    // draft was left beside it.
    QCOMPARE(columnOf(db(), "count(*)", document), QStringLiteral("1"));
    Query count = runStatement(db(), "select count(*) from dok");
    count.next();
    QCOMPARE(count.value(0).toInt(), 1);
}

// Issued from its own counter in its own series; refused without a reason
// and when it changes nothing, with no number taken.
void CorrectionsTest::issuedInItsOwnSeriesWithReasonAndChange() {
    const int invoice = insertDocument(db(), "Faktura VAT", "7/2026", true, kInvoiceLines);
    const int draft = correction::start(db(), invoice, kToday).document;
    // start() gives back the open draft of the same state instead of making a second one, so
    // pressing "Koryguj" twice does not split the work.
    QCOMPARE(correction::start(db(), invoice, kToday).document, draft); // the unfinished one again

    // The draft still equals the invoice here. The line is changed only afterwards, so that the
    // next refusals have the reason and the date as their sole cause.
    QVERIFY_THROWS_EXCEPTION(DbError, issueCorrection(data(), draft, "Zwrot towaru"));
    // The module's qdok is shared by the attempts, so what a refused one left pending is dropped
    // before the next. The same follows each refusal below.
    data().qdok.cancelUpdates();
    setLine(db(), draft, "Cement portlandzki", {"Cement portlandzki", "8.000", "100.00", "23"});
    try {
        // Blanks alone do not count as a reason.
        issueCorrection(data(), draft, "  ");
        QFAIL("issued without a reason");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains("Przyczyna korekty"), qPrintable(error.message()));
    }
    data().qdok.cancelUpdates();
    // Dated before the invoice it corrects.
    runSql(db(), "update dok set dataw = '2026-11-29' where iden = ?", {draft});
    try {
        issueCorrection(data(), draft, "Zwrot towaru");
        QFAIL("issued before the invoice");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains("wcześniejsza niż data wystawienia korygowanej faktury "
                                          "7/2026 (30.11.2026)"),
                 qPrintable(error.message()));
    }
    data().qdok.cancelUpdates();
    // Dated the day of the invoice: that is no earlier.
    runSql(db(), "update dok set dataw = '2026-11-30' where iden = ?", {draft});
    // Three refusals have passed by now, and the draft is still unissued.
    QCOMPARE(columnOf(db(), "wystawiony", draft), QStringLiteral("0"));
    // Reads both counters as one text, "corrections invoices", so that a single comparison shows
    // which of them moved.
    const auto counters = [this] {
        Query counter = runStatement(db(), "select nrkor || ' ' || nrfak from nr");
        counter.next();
        return counter.value(0).toString();
    };
    // The invoices' counter has no value set in this test, so it is read here and only its staying
    // the same is checked.
    const QString invoiceCounter = counters().section(QLatin1Char(' '), 1);
    QCOMPARE(counters(), QStringLiteral("1 ") + invoiceCounter);

    issueCorrection(data(), draft, "Zwrot towaru");
    QCOMPARE(columnOf(db(), "nr", draft), QStringLiteral("1/K/2026"));
    // Its own counter moved on; the invoices' stayed where it was.
    QCOMPARE(counters(), QStringLiteral("2 ") + invoiceCounter);
    QCOMPARE(columnOf(db(), "wystawiony", draft), QStringLiteral("1"));
    // Issuing copies the buyer into the document itself. The check after the client's move relies
    // on this copy: without it the new street would show up as a change of buyer.
    QCOMPARE(columnOf(db(), "nab_ulica", draft), QStringLiteral("ul. Prosta 1"));
    // Printed again after the client moved: the same correction, buyer as issued.
    runSql(db(), "update kontrachent set ulica = 'ul. Nowa 5'");
    QVERIFY(!issuing::figuresOf(db(), draft).correction->buyerChanged);
    // The VAT summary and the amount printed: the differences.
    Query printed = runStatement(db(), "select vat, wartn, kwvat, wartb from vaty order by vat");
    // The rates are sorted as text, which puts "23" before "8". The figures are differences, not
    // the totals after the correction: 2 fewer at 100.00 is -200.00 net and -46.00 VAT.
    QStringList rows;
    while (printed.next())
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(printed.value(0).toString(), printed.value(1).toString(),
                         printed.value(2).toString(), printed.value(3).toString());
    QCOMPARE(rows, (QStringList{"23 -200.00 -46.00 -246.00", "8 0.00 0.00 0.00"}));
}

// A second correction starts from the first one's state, whatever document
// of the chain it is started on.
void CorrectionsTest::correctionOfACorrectionStartsFromItsState() {
    const int invoice = insertDocument(db(), "Faktura VAT", "7/2026", true, kInvoiceLines);
    const int first = correction::start(db(), invoice, kToday).document;
    setLine(db(), first, "Cement portlandzki", {"Cement portlandzki", "8.000", "100.00", "23"});
    issueCorrection(data(), first, "Zwrot towaru");

    // The second round gets the unfinished draft of the first round back, and so does the start
    // after the loop. Its `korygowany` points at the first correction, while originalOf() goes
    // back along the chain to the invoice.
    for (const int startedOn : {invoice, first}) {
        const int second = correction::start(db(), startedOn, kToday).document;
        QCOMPARE(columnOf(db(), "korygowany", second), QString::number(first));
        QCOMPARE(correction::originalOf(db(), second), invoice);
        const correction::State state = correction::stateOf(db(), second);
        // In thousandths: the 8.000 left by the first correction, not the invoice's 10.000.
        QCOMPARE(state.lines.front().quantity, 8000);
    }
    const int second = correction::start(db(), invoice, kToday).document;
    setLine(db(), second, "Cement portlandzki", {"Cement portlandzki", "6.000", "100.00", "23"});
    issueCorrection(data(), second, "Zwrot towaru");
    QCOMPARE(columnOf(db(), "nr", second), QStringLiteral("2/K/2026"));
    // The register marks the invoice with its latest correction.
    QCOMPARE(columnOf(db(), "skorygowana", invoice), QStringLiteral("2/K/2026"));
    // The invoice's current state is now the second correction, which is where a third one would
    // begin.
    QCOMPARE(correction::currentStateOf(db(), invoice), second);
    // From 8 down to 6 is 2 x 100.00 plus 23%, hence -246.00. Measured against the invoice's 10 it
    // would be -492.00.
    Query printed = runStatement(db(), "select wartb from vaty where vat = '23'");
    printed.next();
    QCOMPARE(printed.value(0).toString(), QStringLiteral("-246.00"));
}

// Two corrections started on one state: once one is issued, the other
// corrects a state that is gone and is refused, with no number taken.
void CorrectionsTest::staleCorrectionIsNotIssued() {
    // Two open drafts on one state cannot come from start() alone, since it returns the unfinished
    // one. The first draft's type is changed for a moment so that start() does not find it, then
    // put back.
    const int invoice = insertDocument(db(), "Faktura VAT", "7/2026", true, kInvoiceLines);
    const int first = correction::start(db(), invoice, kToday).document;
    // A second draft on the same state, as another desk would start it.
    runSql(db(), "update dok set typ = 'x' where iden = ?", {first});
    const int second = correction::start(db(), invoice, kToday).document;
    runSql(db(), "update dok set typ = ? where iden = ?", {correction::type(), first});
    // Guards the setup: with one and the same draft the test would prove nothing about two rivals.
    QVERIFY(second != first);
    for (const int draft : {first, second})
        setLine(db(), draft, "Cement portlandzki", {"Cement portlandzki", "9.000", "100.00", "23"});
    issueCorrection(data(), first, "Rabat");
    try {
        issueCorrection(data(), second, "Rabat");
        QFAIL("issued on a state that is gone");
    } catch (const UserError& error) {
        // The refusal names the correction that replaced the state, which tells the user what to
        // start from.
        QVERIFY2(error.message().contains("1/K/2026"), qPrintable(error.message()));
    }
    data().qdok.cancelUpdates();
    QCOMPARE(columnOf(db(), "wystawiony", second), QStringLiteral("0"));
    Query counter = runStatement(db(), "select nrkor from nr");
    counter.next();
    // The counter went from 1 to 2 for the first draft alone.
    QCOMPARE(counter.value(0).toInt(), 2);
}

// An invoice sent to KSeF is named by its KSeF number in the correction's
// file; until the number is typed in, the correction is not exported.
void CorrectionsTest::correctedInvoiceNamedByItsKsefNumber() {
    const int invoice = insertDocument(db(), "Faktura VAT", "7/2026", true, kInvoiceLines);
    const QDateTime now(kToday, QTime(12, 0), Qt::UTC);
    // The exported file is not needed here. What matters is that the invoice now counts as sent
    // and has no number yet, unlike the one in the differences test.
    ksef::exportDocument(db(), invoice, now);
    const int draft = correction::start(db(), invoice, kToday).document;
    setLine(db(), draft, "Cement portlandzki", {"Cement portlandzki", "8.000", "100.00", "23"});
    issueCorrection(data(), draft, "Zwrot towaru");
    try {
        ksef::exportDocument(db(), draft, now);
        QFAIL("exported before the invoice had its KSeF number");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains("nie ma jeszcze numeru KSeF"),
                 qPrintable(error.message()));
    }
    // A refused export must store nothing, or the file without the number could later be taken for
    // the exported one.
    QVERIFY(!ksef::storedFor(db(), draft));
    const QString number = QStringLiteral("5265877635-20250729-01004014E040-00");
    ksef::setKsefNumber(db(), invoice, number);
    // The same issued correction exports once the invoice has its number; nothing has to be issued
    // again.
    const QString xml = QString::fromUtf8(ksef::exportDocument(db(), draft, now).file);
    QVERIFY(
        xml.contains(QStringLiteral("<NrKSeFFaKorygowanej>%1</NrKSeFFaKorygowanej>").arg(number)));
    // The two ways of naming the invoice exclude each other: with a KSeF number the file must not
    // also say there is none.
    QVERIFY(!xml.contains("NrKSeFN"));
}

namespace {

// The register in invoice mode: "Koryguj" on its first document, then the
// editor's step.
void correctFirstInvoice(TestProgram& test, std::function<void(DocumentEditor&)> inEditor) {
    // Steps are queued first and run later, one for each window in the order the windows open. The
    // casts are unchecked, so that order has to match the script.
    test.modal.then([](QDialog& dialog) {
        auto& reg = static_cast<DocumentRegister&>(dialog);
        // If the register also lists an earlier correction, it does not matter which of the two
        // comes first: start() reaches the same state from either.
        reg.ui()->DBAdvGrid1->selectRow(0);
        clickAndSettle(reg.ui()->AdvGlowButton10);
    });
    test.modal.then(
        [inEditor](QDialog& dialog) { inEditor(static_cast<DocumentEditor&>(dialog)); });
}

void openInvoiceRegister(TestProgram& test) {
    // This click sets off the whole script. A step left over means an expected window never
    // opened. QVERIFY2 returns from this helper only, so the calling test goes on with the failure
    // recorded.
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton3);
    QVERIFY2(test.modal.steps.empty(), "every scripted window was shown");
}

QString printedText(TestProgram& test) {
    return printedText(test, QStringLiteral("korekta.pdf"));
}

using EditorAct = std::function<void(TestProgram&, DocumentEditor&)>;
// What happened before "Koryguj": to the database, or through the core.
using Before = std::function<void(DataModule&, int invoice)>;

// The line window on the editor's line `row`: `fill` acts in it, then it is
// saved. Shown next, before the preview.
EditorAct inLineWindow(int row, std::function<void(LineWindow&)> fill) {
    // By the time this runs, the preview's step is already waiting in the queue. The line window
    // opens before it, so its step goes to the front, and it must be there before the click that
    // opens the window. `fill` is captured by value because it is used long after this function
    // returned.
    return [row, fill](TestProgram& test, DocumentEditor& editor) {
        editor.ui()->DBAdvGrid1->selectRow(row);
        test.modal.steps.push_front([fill](QDialog& dialog) {
            auto& line = static_cast<LineWindow&>(dialog);
            fill(line);
            line.ui()->AdvGlowButton2->click();
        });
        editor.ui()->AdvGlowButton2->click();
    };
}

// Goes through key events instead of setting the text, so the field handles the change as it would
// a user's typing.
void retype(DBEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    typeText(field, text);
}

// A new quantity, "Przelicz".
std::function<void(LineWindow&)> quantity(const QString& typed) {
    return [typed](LineWindow& line) {
        retype(line.ui()->DBEdit2, typed);
        line.ui()->BitBtn1->click();
    };
}

} // namespace

// Declared here and not with the others because both aliases are defined in the namespace just
// above.
Q_DECLARE_METATYPE(EditorAct)
Q_DECLARE_METATYPE(Before)

void CorrectionsTest::correctionThroughTheWindows_data() {
    // The last entry of `printed` has to be the amount due, "Do zapłaty: ..." or "Do zwrotu: ...":
    // the test takes amount and sign from it. `before` runs ahead of "Koryguj", `act` inside the
    // open editor.
    QTest::addColumn<QString>("type");
    QTest::addColumn<Before>("before");
    QTest::addColumn<EditorAct>("act");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("printed");
    const Before nothing = [](DataModule&, int) {};
    QTest::newRow("quantity reduced")
        << "Faktura VAT" << nothing << inLineWindow(0, quantity("8")) << "1/K/2026"
        << QStringList{"przed 10 szt. 100,00 1 000,00 23% 230,00 1 230,00",
                       "po 8 szt. 100,00 800,00 23% 184,00 984,00",
                       "różnica -2 -200,00 -46,00 -246,00", "23% -200,00 -46,00 -246,00",
                       "Do zwrotu: 246,00 zł"};
    // Saved without "Przelicz": the amounts follow the new price anyway.
    QTest::newRow("price raised") << "Faktura VAT" << nothing
                                  << inLineWindow(0,
                                                  [](LineWindow& line) {
                                                      // A correction must let the price be edited, so this
                                                      // is checked before typing into the field.
                                                      QVERIFY(line.ui()->DBEdit7->isEnabled());
                                                      retype(line.ui()->DBEdit7,
                                                             QStringLiteral("120,00"));
                                                  })
                                  << "1/K/2026"
                                  << QStringList{"po 10 szt. 120,00 1 200,00 23% 276,00 1 476,00",
                                                 "różnica 0 200,00 46,00 246,00",
                                                 "Do zapłaty: 246,00 zł"};
    QTest::newRow("rate 23 -> 8")
        << "Faktura VAT" << nothing
        << inLineWindow(0,
                        [](LineWindow& line) {
                            // Makes sure the window opened on the 23% line, so that the switch to
                            // 8 is a real change.
                            QCOMPARE(line.ui()->AdvComboBox1->currentText(), QStringLiteral("23"));
                            line.ui()->AdvComboBox1->setCurrentText(QStringLiteral("8"));
                            line.ui()->BitBtn1->click();
                        })
        << "1/K/2026"
        << QStringList{"po 10 szt. 100,00 1 000,00 8% 80,00 1 080,00",
                       "23% -1 000,00 -230,00 -1 230,00", "8% 1 000,00 80,00 1 080,00",
                       "Do zwrotu: 150,00 zł"};
    // Removing a line opens no line window, so nothing is pushed onto the script. The invoice's
    // second line, 5 at 10.00 with 8%, leaves a refund of 54,00.
    QTest::newRow("line removed") << "Faktura VAT" << nothing
                                  << EditorAct([](TestProgram&, DocumentEditor& editor) {
                                         editor.ui()->DBAdvGrid1->selectRow(1);
                                         editor.ui()->AdvGlowButton3->click();
                                     })
                                  << "1/K/2026"
                                  << QStringList{"przed 5 szt. 10,00 50,00 8% 4,00 54,00",
                                                 "różnica -5 -50,00 -4,00 -54,00",
                                                 "8% -50,00 -4,00 -54,00", "Do zwrotu: 54,00 zł"};
    // The product list, one product, the line window: 2 of it.
    QTest::newRow("line added") << "Faktura VAT" << Before([](DataModule& data, int) {
        runStatement(data.ZConnbazavx.db(),
                     "insert into produkty (id, nazwa, jednostka, cenan, vat) values (1, "
                     "'Transport', 'szt.', 25, '23%')");
    }) << EditorAct([](TestProgram& test, DocumentEditor& editor) {
        // The step pushed to the front last runs first, so the two are queued in reverse: the line
        // window here, then the product list that opens before it.
        test.modal.steps.push_front([](QDialog& dialog) {
            auto& line = static_cast<LineWindow&>(dialog);
            quantity("2")(line);
            line.ui()->AdvGlowButton2->click();
        });
        ProductList& list = test.program().productList();
        // Uses the program's own product list instead of the dialog passed in. The list outlives
        // the step, so holding a reference is enough.
        test.modal.steps.push_front([&list](QDialog&) {
            list.ui()->Edit1->setText(QStringLiteral("Transport"));
            list.ui()->AdvGlowButton5->click();
            list.ui()->AdvGlowButton6->click();
        });
        editor.ui()->AdvGlowButton1->click();
    }) << "1/K/2026"
                                << QStringList{"po 2 szt. 25,00 50,00 23% 11,50 61,50",
                                               "różnica 2 50,00 11,50 61,50",
                                               "Do zapłaty: 61,50 zł"};
    // The client's record corrected before the correction: nothing else.
    QTest::newRow("buyer's address corrected")
        << "Faktura VAT" << Before([](DataModule& data, int) {
               runStatement(data.ZConnbazavx.db(), "update kontrachent set ulica = 'ul. Krzywa 2'");
           })
        << EditorAct([](TestProgram&, DocumentEditor&) {}) << "1/K/2026"
        << QStringList{"ul. Krzywa 2",
                       "Dane nabywcy przed korektą: Budmax Sp. z o.o., ul. Prosta 1, 00-950 "
                       "Warszawa, NIP: 5260250274",
                       "Do zapłaty: 0,00 zł"};
    // With the margin procedure the printed lines show gross amounts only: 10 x 100,00 with 23% is
    // 1 230,00, and 9 of them are 1 107,00.
    QTest::newRow("margin invoice")
        << "Faktura VAT Marża" << nothing << inLineWindow(0, quantity("9")) << "1/K/2026"
        << QStringList{"przed 10 szt. 1 230,00", "po 9 szt. 1 107,00", "różnica -1 -123,00",
                       "procedura marży", "Do zwrotu: 123,00 zł"};
    // A second correction: from the first one's state.
    QTest::newRow("correction of a correction")
        << "Faktura VAT" << Before([](DataModule& data, int invoice) {
               // The first correction is made and issued through the core, so the windows show
               // just the second one, which has to start at 8 and take number 2.
               const QSqlDatabase db = data.ZConnbazavx.db();
               const int first = correction::start(db, invoice, kToday).document;
               setLine(db, first, "Cement portlandzki",
                       {"Cement portlandzki", "8.000", "100.00", "23"});
               issueCorrection(data, first, "Zwrot towaru");
           })
        << inLineWindow(0, quantity("6")) << "2/K/2026"
        << QStringList{"przed 8 szt. 100,00 800,00 23% 184,00 984,00",
                       "po 6 szt. 100,00 600,00 23% 138,00 738,00", "Do zwrotu: 246,00 zł"};
}

// "Koryguj" in the register, a change in the editor, the reason, "Drukuj":
// the printout says what is corrected, each change before and after, the
// differences per rate and the amount to refund, and the register goes on.
void CorrectionsTest::correctionThroughTheWindows() {
    QFETCH(QString, type);
    QFETCH(Before, before);
    QFETCH(EditorAct, act);
    QFETCH(QString, number);
    QFETCH(QStringList, printed);
    const int invoice = insertDocument(db(), type, "7/2026", true, kInvoiceLines);
    before(data(), invoice);
    TestProgram& test = *test_;
    // Capturing by reference is fine here: the script runs inside openInvoiceRegister(), while
    // these locals still exist.
    correctFirstInvoice(test, [&](DocumentEditor& editor) {
        // The type comes fixed from "Koryguj" and cannot be switched. The number is already shown
        // on the draft, though the counter moves only with the issue.
        QCOMPARE(editor.ui()->AdvComboBox1->currentText(), correction::type());
        QVERIFY(!editor.ui()->AdvComboBox1->isEnabled());
        QCOMPARE(editor.ui()->DBEdit1->text(), number);
        QVERIFY(editor.ui()->Label23->text().contains("7/2026"));
        act(test, editor);
        editor.ui()->AdvComboBox3->setCurrentText(QStringLiteral("Zwrot towaru"));
        // The click issues and prints, so the change and the reason have to be in place before it.
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
    test.modal.then([](QDialog& preview) { preview.close(); });
    openInvoiceRegister(test);
    // No message may appear on the way. The condition in the second argument keeps front() from
    // being called on an empty list.
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    const QString text = printedText(test);
    for (const QString& expected :
         QStringList{"FAKTURA KORYGUJĄCA " + number, "Korekta faktury 7/2026 z dnia 30.11.2026",
                     "Przyczyna korekty: Zwrot towaru"} +
             printed)
        QVERIFY2(text.contains(expected), qPrintable(expected + "\n---\n" + text));
    // Field 2 between spaces: "Do zwrotu: 246,00 zł" gives "246,00". Thousands are printed with a
    // space, so an amount due of 1 000,00 or more would be cut to "1"; the rows stay below that.
    QString amount = printed.last().section(' ', 2, 2);
    // The words are for the amount without a sign, also on a refund: "246,00" is parsed to 24600
    // grosze and spelled out.
    QVERIFY2(text.contains("Słownie: " + KwotaSlownie(*parseDecimal(amount)->unitsAt(2))),
             qPrintable(text));
    const int issued = correction::currentStateOf(db(), invoice);
    QCOMPARE(columnOf(db(), "nr", issued), number);

    // Its e-invoice: valid, P_15 the amount to pay (or, below zero, refund).
    const QByteArray file =
        ksef::exportDocument(db(), issued, QDateTime(kToday, QTime(12, 0), Qt::UTC)).file;
    verifyWithXmllint(file);
    const QString due = printed.last().section(' ', 2, 2).replace(',', '.');
    // The printout puts the direction into words and the file puts it into the sign: "Do zwrotu:
    // 246,00 zł" becomes -246.00. An amount of zero is printed as to pay and gets no minus.
    const QString sign = printed.last().startsWith("Do zwrotu") ? "-" : "";
    QVERIFY2(QString::fromUtf8(file).contains("<P_15>" + sign + due + "</P_15>"), file.constData());
}

// "Anuluj" on a correction just started leaves nothing; "Drukuj" without a
// reason says what is missing and takes no number.
void CorrectionsTest::abandonedCorrectionLeavesNoTrace() {
    insertDocument(db(), "Faktura VAT", "7/2026", true, kInvoiceLines);
    TestProgram& test = *test_;
    correctFirstInvoice(test, [&test](DocumentEditor& editor) {
        editor.ui()->DBAdvGrid1->selectRow(1);
        // Removes a line first, so that the draft does change something and the missing reason is
        // all that stands in the way.
        editor.ui()->AdvGlowButton3->click();
        clickAndSettle(editor.ui()->AdvGlowButton8); // no reason: refused
        // No answer is queued yet, so the question is settled by going back to the document and
        // the editor must still be open.
        editor.ui()->AdvGlowButton6->click();        // "Anuluj", then "Wróć do dokumentu"
        QVERIFY(editor.isVisible());
        // The answer has to be queued before the second click, which asks its question at once.
        test.messages.answers << QStringLiteral("Porzuć dokument");
        editor.ui()->AdvGlowButton6->click();
    });
    openInvoiceRegister(test);
    // Two cancels, two questions; the single message is the refusal to print.
    QCOMPARE(test.messages.questions.size(), size_t(2));
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains("Przyczyna korekty"),
             qPrintable(test.messages.shown.front().text));
    // Reads documents, lines and the counter together. The draft's own lines have to go with it:
    // orphaned rows would raise the second count above the invoice's.
    Query left = runStatement(db(), "select count(*), (select count(*) from zestaw), "
                                    "(select nrkor from nr) from dok");
    left.next();
    QCOMPARE(left.value(0).toInt(), 1);
    QCOMPARE(left.value(1).toInt(), int(kInvoiceLines.size()));
    QCOMPARE(left.value(2).toInt(), 1);
}

// A correction starts from the invoice it corrects, never from the type box.
void CorrectionsTest::correctionIsNotTypedIntoANewDocument() {
    TestProgram& test = *test_;
    test.modal.then([](QDialog& dialog) {
        clickAndSettle(static_cast<DocumentRegister&>(dialog).ui()->AdvGlowButton1);
    });
    test.modal.then([](QDialog& dialog) {
        auto& editor = static_cast<DocumentEditor&>(dialog);
        // The choice is turned down at once: the box shows the former type again and one message
        // points to "Koryguj".
        editor.ui()->AdvComboBox1->setCurrentText(correction::type());
        QCOMPARE(editor.ui()->AdvComboBox1->currentText(), QStringLiteral("Faktura VAT"));
        editor.ui()->AdvGlowButton6->click();
    });
    openInvoiceRegister(test);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY(test.messages.shown.front().text.contains("„Koryguj”"));
}

// Supplies main() with an application object, which the windows need. The class is defined in this
// source file, so its generated moc code has to be included after it.
QTEST_MAIN(CorrectionsTest)
#include "tst_corrections.moc"

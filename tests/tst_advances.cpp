// A construction job paid in parts: an order, its advance invoices and the
// invoice that settles it, worked to the grosz as the VAT act computes them
// (each figure of the table below was worked out by hand), refused where the
// law or the order forbids them, and written into FA(3) as ZAL and ROZ.

#include "support/documentfixture.h"
#include "support/localksef.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/data/engine.h"
#include "core/data/query.h"
#include "core/documents/correction.h"
#include "core/documents/documentlists.h"
#include "core/documents/issuing.h"
#include "core/documents/ksefexport.h"
#include "core/documents/orders.h"
#include "core/documents/owed.h"
#include "core/errors.h"
#include "core/ksef/sending.h"
#include "core/money/amountinwords.h"
#include "core/report/renderer.h"
#include "core/report/reportcomponent.h"
#include "ui_editor.h"
#include "ui_mainwindow.h"
#include "ui_orderregister.h"
#include "ui_register.h"
#include "windows/documents/advancedialog.h"
#include "windows/documents/editor.h"
#include "windows/documents/orderregister.h"
#include "windows/documents/register.h"
#include "windows/kit/moneyedit.h"
#include "windows/main/mainwindow.h"

#include <QDateEdit>
#include <QProcess>

#include <QTest>
#include <QXmlStreamReader>

#include <functional>

namespace {

using namespace fixture;

const QDate kToday(2026, 12, 16);
const QDateTime kNow(kToday, QTime(12, 0), Qt::UTC);

struct AdvanceSpec {
    qint64 amount; // grosze
    QDate received;
};

// Per rate with a value, "rate: net/VAT/gross" in grosze.
QStringList ratesOf(const totals::Totals& totals) {
    QStringList rows;
    for (const totals::RateRow& row : totals.rows)
        if (row.net != 0 || row.vat != 0 || row.gross != 0)
            rows << QStringLiteral("%1: %2/%3/%4")
                        .arg(row.rate)
                        .arg(row.net)
                        .arg(row.vat)
                        .arg(row.gross);
    return rows;
}

// The rows of the VAT summary as a printout shows them: "23% 223,72 51,45 275,17".
QStringList printedRows(const totals::Totals& totals) {
    QStringList rows;
    for (const totals::RateRow& row : totals.rows)
        if (row.net != 0 || row.vat != 0 || row.gross != 0)
            rows << plain(QStringLiteral("%1% %2 %3 %4")
                              .arg(row.rate, formatGrosze(row.net), formatGrosze(row.vat),
                                   formatGrosze(row.gross)));
    return rows;
}

QString messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserError& error) {
        return error.message();
    }
    return QString();
}

QString xmlAmount(qint64 grosze) {
    const qint64 value = grosze < 0 ? -grosze : grosze;
    return QStringLiteral("%1%2.%3")
        .arg(grosze < 0 ? "-" : "")
        .arg(value / 100)
        .arg(value % 100, 2, 10, QLatin1Char('0'));
}

// The texts of the elements named `name` in a file, in their order.
QStringList texts(const QByteArray& xml, const QString& name) {
    QXmlStreamReader reader(xml);
    QStringList found;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            found << reader.readElementText(QXmlStreamReader::IncludeChildElements);
    return found;
}

// A number KSeF gave an invoice of the seller on 16 December 2026 (its last
// two characters the CRC-8 of the rest).
const QString kKsefNumber = QStringLiteral("1111111111-20261216-0100C0FFEE01-6F");

} // namespace

namespace {

// The register's cell of the first order.
QString cell(OrderRegister& orders, int column) {
    return plain(orders.ui()->grid->model()->index(0, column).data().toString());
}

// "Drukuj" in the editor, and the preview closed.
void printInEditor(TestProgram& test, std::function<void(DocumentEditor&)> check) {
    test.modal.then([&test, check](QDialog& dialog) {
        auto& editor = static_cast<DocumentEditor&>(dialog);
        check(editor);
        test.modal.steps.push_front([](QDialog& preview) { preview.close(); });
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
}

void expectAll(const QString& text, const QStringList& expected) {
    for (const QString& each : expected)
        QVERIFY2(text.contains(each), qPrintable(each + "\n---\n" + text));
}

} // namespace

Q_DECLARE_METATYPE(std::vector<LineSpec>)
Q_DECLARE_METATYPE(std::vector<AdvanceSpec>)

class AdvancesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { test_.reset(); }
    void jobSettledToTheGrosz_data();
    void jobSettledToTheGrosz();
    void advanceRefused_data();
    void advanceRefused();
    void advanceStatesTheOrderAsItStandsAtItsIssue();
    void ordersNumberedApartAndKeptWhileInvoicesNameThem();
    void orderTakenOverFromASummary();
    void eInvoicesNameTheOrderAndTheAdvances();
    void jobThroughTheWindowsPrintsWhatItCharges();
    void advanceCorrected_data();
    void advanceCorrected();
    void finalInvoiceCorrected();
    void advanceGivenBackThroughTheWindows();
    void finalInvoiceNamesWhatKsefNumberedItsAdvances();

private:
    QSqlDatabase db() { return test_->program().data().ZConnbazavx.db(); }
    int order(const std::vector<LineSpec>& lines);
    int issueAdvance(int order, qint64 amount, const QDate& received);
    int issueFinal(int order);
    int correct(int invoice, qint64 advance, const std::function<void(int)>& change = {});
    QString reprinted(int document);
    QString sentToKsef(LocalKsef& server, int document);
    std::unique_ptr<TestProgram> test_;
};

void AdvancesTest::init() {
    test_ = std::make_unique<TestProgram>();
    test_->clock.fixed = QDateTime(kToday, QTime(10, 30));
    test_->installTemplates();
    test_->start();
    insertClient(db(), QStringLiteral("ul. Prosta 1"));
    runStatement(db(), QStringLiteral("update nr set nrfak = 1, nrfak9 = 0"));
    setFirm(db());
}

// An order of the fixture's client, numbered by its print.
int AdvancesTest::order(const std::vector<LineSpec>& lines) {
    const int key = insertDocument(db(), orders::orderType(), QString(), false, lines);
    issuing::storePrint(db(), key, {orders::orderType(), QStringLiteral("NRZLEC"), false, kToday});
    return key;
}

int AdvancesTest::issueAdvance(int order, qint64 amount, const QDate& received) {
    const int advance = orders::startAdvance(db(), order, amount, received, kToday);
    issuing::storePrint(db(), advance,
                        {orders::advanceType(), QStringLiteral("NRFAK"), true, kToday});
    return advance;
}

int AdvancesTest::issueFinal(int order) {
    const int final = orders::startFinal(db(), order, kToday);
    issuing::storePrint(db(), final, {orders::finalType(), QStringLiteral("NRFAK"), true, kToday});
    return final;
}

// A correction of `invoice` (an advance: put at `advance`), its lines
// changed by `change`, issued.
int AdvancesTest::correct(int invoice, qint64 advance, const std::function<void(int)>& change) {
    const int draft = correction::start(db(), invoice, kToday).document;
    runStatement(
        db(), QStringLiteral("update dok set przyczyna = ?, zaliczka = ? where iden = ?"),
        {QStringLiteral("Zwrot zaliczki"), QString::number(advance / 100.0, 'f', 2), draft});
    if (change)
        change(draft);
    issuing::storePrint(db(), draft, {correction::type(), QStringLiteral("NRKOR"), true, kToday});
    return draft;
}

// Sent to the tests' KSeF, which validates the file against the schema
// and numbers it: the number it gave, empty when it refused.
QString AdvancesTest::sentToKsef(LocalKsef& server, int document) {
    ksef::Sending sending(db(), server.settings(), QStringLiteral("token-testowy-firmy"));
    const ksef::SendReport report = sending.send({document});
    if (report.countOf(ksef::SendStatus::Accepted) != 1)
        return QString();
    return ksef::sendStateOf(db(), document)->ksefNumber;
}

// The printout of a stored document as "Drukuj" in its editor makes it
// again (the original), read back from its PDF.
QString AdvancesTest::reprinted(int document) {
    TestProgram& test = *test_;
    DataModule& data = test.program().data();
    data.qdok.requery(documentlists::documentByKey(document));
    data.qdok.edit();
    DocumentEditor& editor = test.program().documentEditor();
    editor.prepareEdit(false);
    test.messages.answers << QStringLiteral("Oryginał");
    test.modal.then([](QDialog& dialog) {
        clickAndSettle(static_cast<DocumentEditor&>(dialog).ui()->AdvGlowButton8);
    });
    test.modal.then([](QDialog& preview) { preview.close(); });
    editor.showModal();
    return printedText(test, QStringLiteral("wydruk.pdf"));
}

void AdvancesTest::jobSettledToTheGrosz_data() {
    QTest::addColumn<std::vector<LineSpec>>("lines");
    QTest::addColumn<std::vector<AdvanceSpec>>("advances");
    QTest::addColumn<QList<QStringList>>("advanceRates");
    QTest::addColumn<QStringList>("finalRates"); // empty: the last advance settles
    QTest::addColumn<qint64>("finalDue");

    // 10 000,00 net at 23 %: 12 300,00. 4 920,00 holds 920,00 of tax
    // (4 920 x 23 / 123), 3 690,00 holds 690,00; 3 690,00 are left.
    QTest::newRow("one rate") << std::vector<LineSpec>{{"Stan surowy", "1.000", "10000.00", "23"}}
                              << std::vector<AdvanceSpec>{{492000, QDate(2026, 11, 20)},
                                                          {369000, QDate(2026, 12, 10)}}
                              << QList<QStringList>{{"23: 400000/92000/492000"},
                                                    {"23: 300000/69000/369000"}}
                              << QStringList{"23: 300000/69000/369000"} << qint64(369000);

    // 3 333,33 at 23 % (tax 766,67: 4 100,00) and 10 000,00 at 8 % (tax
    // 800,00: 10 800,00), 14 900,00 in all. Of 1 000,00 the 23 % share is
    // 1 000 x 4 100 / 14 900 = 275,1677 -> 275,17 (tax 51,4545 -> 51,45),
    // and 8 % takes the rest, 724,83 (tax 53,6911 -> 53,69). Of 2 500,00:
    // 687,9195 -> 687,92 (128,6364 -> 128,64) and 1 812,08 (134,2281 ->
    // 134,23). Of 3 333,33: 917,2255 -> 917,23 (171,5143 -> 171,51) and
    // 2 416,10 (178,9704 -> 178,97). What is left per rate is the whole
    // less the three: at 23 % 3 333,33 - 1 528,72 = 1 804,61 net and
    // 766,67 - 351,60 = 415,07 tax (not 23 % of 1 804,61, which is 415,06:
    // the rounding of the advances bites); 8 % 5 413,88 and 433,11.
    QTest::newRow("23 % and 8 %, three advances whose rounding bites")
        << std::vector<LineSpec>{{"Materiały budowlane", "1.000", "3333.33", "23"},
                                 {"Roboty budowlane (budownictwo mieszkaniowe)", "1.000",
                                  "10000.00", "8"}}
        << std::vector<AdvanceSpec>{{100000, QDate(2026, 10, 1)},
                                    {250000, QDate(2026, 11, 2)},
                                    {333333, QDate(2026, 12, 16)}}
        << QList<QStringList>{{"23: 22372/5145/27517", "8: 67114/5369/72483"},
                              {"23: 55928/12864/68792", "8: 167785/13423/181208"},
                              {"23: 74572/17151/91723", "8: 223713/17897/241610"}}
        << QStringList{"23: 180461/41507/221968", "8: 541388/43311/584699"} << qint64(806667);

    // 5 000,00 at 23 %: 6 150,00, paid by 2 000,00 and 4 150,00; the
    // second pays the rest and settles the order itself.
    QTest::newRow("advances cover the whole price")
        << std::vector<LineSpec>{{"Dach", "1.000", "5000.00", "23"}}
        << std::vector<AdvanceSpec>{{200000, QDate(2026, 11, 5)}, {415000, QDate(2026, 12, 1)}}
        << QList<QStringList>{{"23: 162602/37398/200000"}, {"23: 337398/77602/415000"}}
        << QStringList{} << qint64(0);
}

void AdvancesTest::jobSettledToTheGrosz() {
    QFETCH(std::vector<LineSpec>, lines);
    QFETCH(std::vector<AdvanceSpec>, advances);
    QFETCH(QList<QStringList>, advanceRates);
    QFETCH(QStringList, finalRates);
    QFETCH(qint64, finalDue);

    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    const int job = order(lines);
    std::vector<int> issued;
    QStringList numbered; // by KSeF
    for (size_t i = 0; i < advances.size(); ++i) {
        const int advance = issueAdvance(job, advances[i].amount, advances[i].received);
        issued.push_back(advance);
        const issuing::Figures figures = issuing::storedFigures(db(), advance);
        QCOMPARE(ratesOf(figures.totals), advanceRates[int(i)]);
        QCOMPARE(figures.totals.due, advances[i].amount);
        // The printout says the same, to the grosz.
        expectAll(reprinted(advance),
                  printedRows(figures.totals)
                      << plain(QStringLiteral("Otrzymana zaliczka: %1 zł")
                                   .arg(formatGrosze(advances[i].amount)))
                      << QStringLiteral("Słownie: ") + KwotaSlownie(advances[i].amount));
        // Each advance's e-invoice states it as its printout does.
        const QByteArray file = ksef::exportDocument(db(), advance, kNow).file;
        QCOMPARE(texts(file, "RodzajFaktury"), QStringList{"ZAL"});
        QCOMPARE(texts(file, "P_15").value(0), QString::number(advances[i].amount / 100.0, 'f', 2));
        // The day received goes as P_6 when it is not the day of issue.
        QCOMPARE(texts(file, "P_6").value(0), advances[i].received == kToday
                                                  ? QString()
                                                  : advances[i].received.toString(Qt::ISODate));
        numbered << sentToKsef(server, advance);
        QVERIFY2(!numbered.last().isEmpty(), "KSeF took the advance invoice");
    }
    const orders::Standing standing = orders::standingOf(db(), job);
    QCOMPARE(standing.advances.size(), advances.size());
    if (finalRates.isEmpty()) {
        QCOMPARE(standing.state, orders::State::Settled);
        QCOMPARE(standing.settledBy, issued.back());
        QCOMPARE(standing.remaining(), 0);
        QVERIFY(
            messageOf([&] { orders::startFinal(db(), job, kToday); }).contains("jest rozliczone"));
        // The settling advance names the earlier ones (art. 106f ust. 4).
        const QByteArray file = ksef::storedFor(db(), issued.back())->file;
        QCOMPARE(texts(file, "NrKSeFFaZaliczkowej"), numbered.mid(0, numbered.size() - 1));
        return;
    }
    QCOMPARE(standing.state, orders::State::Open);
    const int final = issueFinal(job);
    const issuing::Figures figures = issuing::storedFigures(db(), final);
    QCOMPARE(ratesOf(figures.totals), finalRates);
    QCOMPARE(figures.totals.due, finalDue);
    expectAll(reprinted(final),
              printedRows(figures.totals)
                  << plain(QStringLiteral("Do zapłaty: %1 zł").arg(formatGrosze(finalDue)))
                  << QStringLiteral("Słownie: ") + KwotaSlownie(finalDue));
    QCOMPARE(orders::standingOf(db(), job).state, orders::State::Settled);
    QCOMPARE(orders::standingOf(db(), job).settledBy, final);

    const QByteArray file = ksef::exportDocument(db(), final, kNow).file;
    QCOMPARE(texts(file, "RodzajFaktury"), QStringList{"ROZ"});
    QCOMPARE(texts(file, "P_15").value(0), QString::number(finalDue / 100.0, 'f', 2));
    QCOMPARE(texts(file, "FaWiersz").size(), int(lines.size()));
    QCOMPARE(texts(file, "NrKSeFFaZaliczkowej"), numbered);
    QVERIFY(!sentToKsef(server, final).isEmpty());
    QCOMPARE(server.accepted(), int(advances.size()) + 1);
}

void AdvancesTest::advanceRefused_data() {
    QTest::addColumn<std::function<void(AdvancesTest&, int)>>("before");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QDate>("received");
    QTest::addColumn<QString>("message");

    using Before = std::function<void(AdvancesTest&, int)>;
    const Before nothing = [](AdvancesTest&, int) {};
    // The order is worth 12 300,00.
    QTest::newRow("larger than the order")
        << nothing << qint64(1230001) << QDate(2026, 12, 1) << "przekracza to, co pozostało";
    QTest::newRow("larger than what remains") << Before([](AdvancesTest& test, int job) {
        test.issueAdvance(job, 1000000, QDate(2026, 12, 1));
    }) << qint64(230001) << QDate(2026, 12, 2) << "pozostało do zapłaty ze zlecenia";
    QTest::newRow("nothing") << nothing << qint64(0) << QDate(2026, 12, 1)
                             << "musi być większa od zera";
    QTest::newRow("received after the issue")
        << nothing << qint64(100000) << QDate(2026, 12, 17) << "jest późniejsza niż data";
    QTest::newRow("cancelled order")
        << Before([](AdvancesTest& test, int job) { orders::cancel(test.db(), job); })
        << qint64(100000) << QDate(2026, 12, 1) << "jest anulowane";
    QTest::newRow("settled order") << Before([](AdvancesTest& test, int job) {
        test.issueAdvance(job, 100000, QDate(2026, 12, 1));
        test.issueFinal(job);
    }) << qint64(100000) << QDate(2026, 12, 1)
                                   << "jest rozliczone";
}

void AdvancesTest::advanceRefused() {
    QFETCH(std::function<void(AdvancesTest&, int)>, before);
    QFETCH(qint64, amount);
    QFETCH(QDate, received);
    QFETCH(QString, message);

    const int job = order({{"Stan surowy", "1.000", "10000.00", "23"}});
    before(*this, job);
    const auto invoices = [&] {
        Query count = runStatement(
            db(), QStringLiteral("select count(*) from dok where zlecenie = ?"), {job});
        return count.next() ? count.value(0).toInt() : -1;
    };
    const int invoicesBefore = invoices();
    const QString refused =
        messageOf([&] { orders::startAdvance(db(), job, amount, received, kToday); });
    QVERIFY2(refused.contains(message), qPrintable(refused));
    QCOMPARE(invoices(), invoicesBefore);
}

void AdvancesTest::advanceStatesTheOrderAsItStandsAtItsIssue() {
    const int job = order({{"Stan surowy", "1.000", "10000.00", "23"}});
    // Two drafts, each within the order's 12 300,00 alone, not together.
    const int advance = orders::startAdvance(db(), job, 123000, QDate(2026, 12, 1), kToday);
    const int large = orders::startAdvance(db(), job, 1220000, QDate(2026, 12, 1), kToday);
    // The order grows by a line at 8 % before the advance is issued.
    insertLine(db(), job, {"Ocieplenie", "1.000", "1000.00", "8"});
    const issuing::Figures figures = issuing::storePrint(
        db(), advance, {orders::advanceType(), QStringLiteral("NRFAK"), true, kToday});
    // 1 230,00 of 13 380,00: 23 % takes 1 230 x 12 300 / 13 380 =
    // 1 130,7175 -> 1 130,72 (tax 211,4380 -> 211,44); 8 % the rest, 99,28
    // (tax 7,3541 -> 7,35).
    QCOMPARE(ratesOf(figures.totals), (QStringList{"23: 91928/21144/113072", "8: 9193/735/9928"}));
    Query lines =
        runStatement(db(), QStringLiteral("select count(*) from zestaw where lp = ?"), {advance});
    QVERIFY(lines.next());
    QCOMPARE(lines.value(0).toInt(), 2);
    // 12 150,00 remain: the second draft is refused at its issue and stays a draft.
    const QString refused = messageOf([&] {
        issuing::storePrint(db(), large,
                            {orders::advanceType(), QStringLiteral("NRFAK"), true, kToday});
    });
    QVERIFY2(refused.contains("przekracza to, co pozostało"), qPrintable(refused));
    Query draft = runStatement(
        db(), QStringLiteral("select wystawiony, nr from dok where iden = ?"), {large});
    QVERIFY(draft.next());
    QCOMPARE(draft.value(0).toInt(), 0);
    const orders::Standing standing = orders::standingOf(db(), job);
    QCOMPARE(standing.value.due, 1338000);
    QCOMPARE(standing.remaining(), 1338000 - 123000);
    QCOMPARE(standing.state, orders::State::Open);
}

void AdvancesTest::ordersNumberedApartAndKeptWhileInvoicesNameThem() {
    runStatement(db(), QStringLiteral("update nr set nrzlec = 7"));
    const int job = order({{"Stan surowy", "1.000", "10000.00", "23"}});
    Query number = runStatement(db(), QStringLiteral("select nr from dok where iden = ?"), {job});
    QVERIFY(number.next());
    QCOMPARE(number.value(0).toString().trimmed(), QStringLiteral("7/Z/2026"));
    const int advance = issueAdvance(job, 100000, QDate(2026, 12, 1));
    Query advanceNumber =
        runStatement(db(), QStringLiteral("select nr from dok where iden = ?"), {advance});
    QVERIFY(advanceNumber.next());
    QCOMPARE(advanceNumber.value(0).toString().trimmed(), QStringLiteral("1/2026"));

    QVERIFY(messageOf([&] { issuing::deleteDraft(db(), job); }).contains("nie można usunąć"));
    QVERIFY(messageOf([&] { orders::cancel(db(), job); }).contains("nie można anulować"));
    const int empty = order({{"Dach", "1.000", "100.00", "23"}});
    orders::cancel(db(), empty);
    QCOMPARE(orders::standingOf(db(), empty).state, orders::State::Cancelled);
    orders::reopen(db(), empty);
    QCOMPARE(orders::standingOf(db(), empty).state, orders::State::Open);
    issuing::deleteDraft(db(), empty);
}

// A cost estimate agreed becomes the order in one step: its lines and its
// buyer, the order's own number offered.
void AdvancesTest::orderTakenOverFromASummary() {
    const int summary = insertDocument(db(), QStringLiteral("Zestawienie"),
                                       QStringLiteral("3/2026"), false, kInvoiceLines);
    const int job = orders::orderOfSummary(db(), summary, kToday);
    const orders::Standing standing = orders::standingOf(db(), job);
    QCOMPARE(standing.value.due, 128400); // 1 000,00 at 23 % and 50,00 at 8 %
    QCOMPARE(standing.number, QStringLiteral("1/Z/2026"));
    QCOMPARE(standing.state, orders::State::Open);
    Query buyer =
        runStatement(db(), QStringLiteral("select idklienta from dok where iden = ?"), {job});
    QVERIFY(buyer.next());
    QCOMPARE(buyer.value(0).toInt(), clientKey(db()));
    const QString refused = messageOf([&] { orders::orderOfSummary(db(), job, kToday); });
    QVERIFY2(refused.contains("Zaznacz zestawienie"), qPrintable(refused));

    // Another order printed meanwhile takes 1/Z/2026; the first advance on
    // this one gives it the next number rather than the one it was offered.
    const int other = order({{"Dach", "1.000", "100.00", "23"}});
    QCOMPARE(orders::standingOf(db(), other).number, QStringLiteral("1/Z/2026"));
    issueAdvance(job, 10000, QDate(2026, 12, 1));
    QCOMPARE(orders::standingOf(db(), job).number, QStringLiteral("2/Z/2026"));
}

void AdvancesTest::eInvoicesNameTheOrderAndTheAdvances() {
    const int job = order({{"Materiały budowlane", "1.000", "3333.33", "23"},
                           {"Roboty budowlane", "1.000", "10000.00", "8"}});
    const int first = issueAdvance(job, 100000, QDate(2026, 11, 2));
    const int second = issueAdvance(job, 250000, QDate(2026, 12, 2));

    const QByteArray advanceFile = ksef::exportDocument(db(), first, kNow).file;
    QCOMPARE(texts(advanceFile, "WartoscZamowienia"), QStringList{"14900.00"});
    QCOMPARE(texts(advanceFile, "P_7Z"), (QStringList{"Materiały budowlane", "Roboty budowlane"}));
    QCOMPARE(texts(advanceFile, "P_11VatZ"), (QStringList{"766.67", "800.00"}));
    QCOMPARE(texts(advanceFile, "P_13_1"), QStringList{"223.72"});
    QCOMPARE(texts(advanceFile, "P_14_2"), QStringList{"53.69"});
    QCOMPARE(texts(advanceFile, "DataZaplaty"), QStringList{"2026-11-02"});
    QVERIFY(texts(advanceFile, "FaWiersz").isEmpty());

    // The first advance went to KSeF and has no number yet: the final
    // invoice cannot name it.
    const int final = issueFinal(job);
    const QString waiting = messageOf([&] { ksef::exportDocument(db(), final, kNow); });
    QVERIFY2(waiting.contains("nie ma jeszcze numeru KSeF"), qPrintable(waiting));
    ksef::setKsefNumber(db(), first, kKsefNumber);
    const QByteArray file = ksef::exportDocument(db(), final, kNow).file;
    QCOMPARE(texts(file, "NrKSeFFaZaliczkowej"), QStringList{kKsefNumber});
    Query secondNumber =
        runStatement(db(), QStringLiteral("select nr from dok where iden = ?"), {second});
    QVERIFY(secondNumber.next());
    QCOMPARE(texts(file, "NrFaZaliczkowej"),
             QStringList{secondNumber.value(0).toString().trimmed()});
    QCOMPARE(texts(file, "NrKSeFZN"), QStringList{"1"});
    // The work at its full values; per rate what the advances left.
    QCOMPARE(texts(file, "P_11"), (QStringList{"3333.33", "10000.00"}));
    QCOMPARE(texts(file, "P_13_1"), QStringList{"2550.33"});
    QCOMPARE(texts(file, "P_15"), QStringList{"11400.00"});
}

// The office's way: "Zlecenia", the order, "Faktura zaliczkowa…" with the
// amount and the day it came, "Drukuj"; later "Faktura rozliczeniowa",
// "Drukuj". Each printout read back from its PDF says to the grosz what
// the core charged, and the register shows the job's money.
void AdvancesTest::jobThroughTheWindowsPrintsWhatItCharges() {
    const int job = order({{"Materiały budowlane", "1.000", "3333.33", "23"},
                           {"Roboty budowlane", "1.000", "10000.00", "8"}});
    TestProgram& test = *test_;
    QStringList seen;
    test.modal.then([&](QDialog& dialog) {
        auto& orders = static_cast<OrderRegister&>(dialog);
        orders.ui()->grid->selectRow(0);
        seen << cell(orders, 3) + " / " + cell(orders, 4) + " / " + cell(orders, 5);
        test.modal.then([](QDialog& dialog) {
            auto& advance = static_cast<AdvanceDialog&>(dialog);
            advance.amountField()->setText(QStringLiteral("1000,00"));
            advance.receivedField()->setDate(QDate(2026, 11, 2));
            advance.accept();
        });
        printInEditor(test, [](DocumentEditor& editor) {
            QCOMPARE(editor.ui()->AdvComboBox1->currentText(), orders::advanceType());
            QVERIFY(!editor.ui()->AdvComboBox1->isEnabled());
            QVERIFY(!editor.ui()->AdvGlowButton1->isEnabled()); // the order's lines
            QCOMPARE(editor.ui()->Label3->text(), QStringLiteral("Data otrzymania zaliczki"));
            QVERIFY(plain(editor.ui()->orderNote->text()).contains("Zaliczka 1 000,00 zł"));
        });
        clickAndSettle(orders.ui()->advanceButton);
        seen << cell(orders, 3) + " / " + cell(orders, 4) + " / " + cell(orders, 5);
    });
    clickAndSettle(test.program().mainWindow().ui()->ordersButton);
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    QCOMPARE(seen,
             (QStringList{"14 900,00 / 0,00 / 14 900,00", "14 900,00 / 1 000,00 / 13 900,00"}));
    const QString advance = printedText(test, QStringLiteral("zaliczka.pdf"));
    expectAll(advance,
              QStringList{"Faktura zaliczkowa 1/2026", "Data otrzymania zaliczki",
                          "Materiały budowlane", "Zaliczka 1 000,00 zł otrzymana 02.11.2026",
                          "o wartości brutto 14 900,00 zł", "Otrzymana zaliczka: 1 000,00 zł",
                          QStringLiteral("Słownie: ") + KwotaSlownie(qint64(100000)),
                          "223,72 51,45 275,17", "671,14 53,69 724,83"});

    // The advance is owed by nobody: it was paid before it was issued.
    const int advanceKey = orders::standingOf(db(), job).advances.at(0).document;
    const owed::Figures owedNow = owed::figuresOf(db(), {advanceKey}, kToday).at(advanceKey);
    QCOMPARE(owedNow.gross, std::optional<Grosze>(100000));
    QCOMPARE(owedNow.toPay, std::optional<Grosze>(0));

    test.modal.then([&](QDialog& dialog) {
        auto& orders = static_cast<OrderRegister&>(dialog);
        orders.ui()->grid->selectRow(0);
        printInEditor(test, [](DocumentEditor& editor) {
            QCOMPARE(editor.ui()->AdvComboBox1->currentText(), orders::finalType());
            QVERIFY(editor.ui()->orderNote->text().contains("1/2026"));
        });
        clickAndSettle(orders.ui()->finalButton);
        seen << cell(orders, 6);
    });
    clickAndSettle(test.program().mainWindow().ui()->ordersButton);
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    QCOMPARE(seen.last(), QStringLiteral("rozliczone"));
    const QString final = printedText(test, QStringLiteral("rozliczenie.pdf"));
    // 23 %: 3 333,33 - 223,72 net, 766,67 - 51,45 tax; 8 %: 10 000,00 -
    // 671,14 and 800,00 - 53,69; 13 900,00 due.
    expectAll(final, QStringList{"Faktura rozliczeniowa 2/2026", "Rozliczone faktury zaliczkowe:",
                                 "1/2026 z dnia 16.12.2026: 1 000,00 zł, w tym VAT 105,14 zł",
                                 "Razem zaliczki: 1 000,00 zł, w tym VAT 105,14 zł",
                                 "3 109,61 715,22 3 824,83", "9 328,86 746,31 10 075,17",
                                 "Do zapłaty: 13 900,00 zł",
                                 QStringLiteral("Słownie: ") + KwotaSlownie(qint64(1390000))});
    const int finalKey = orders::standingOf(db(), job).settledBy;
    const owed::Figures finalOwed = owed::figuresOf(db(), {finalKey}, kToday).at(finalKey);
    QCOMPARE(finalOwed.toPay, std::optional<Grosze>(1390000));
}

// Through KSeF's contract (the tests' local server, which validates every
// file against the schema): two advances sent and numbered, then the final
// invoice, whose file names them by the numbers KSeF gave.
void AdvancesTest::finalInvoiceNamesWhatKsefNumberedItsAdvances() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    const int job = order({{"Materiały budowlane", "1.000", "3333.33", "23"},
                           {"Roboty budowlane", "1.000", "10000.00", "8"}});
    const int first = issueAdvance(job, 100000, QDate(2026, 11, 2));
    const int second = issueAdvance(job, 250000, QDate(2026, 12, 2));
    const auto send = [&](const QList<int>& documents) {
        ksef::Sending sending(db(), server.settings(), QStringLiteral("token-testowy-firmy"));
        return sending.send(documents);
    };
    const ksef::SendReport advances = send({first, second});
    QCOMPARE(advances.countOf(ksef::SendStatus::Accepted), 2);
    const int final = issueFinal(job);
    const ksef::SendReport settled = send({final});
    QCOMPARE(settled.countOf(ksef::SendStatus::Accepted), 1);
    QCOMPARE(server.accepted(), 3);

    QStringList numbers;
    for (const int advance : {first, second})
        numbers << ksef::sendStateOf(db(), advance)->ksefNumber;
    QCOMPARE(numbers.filter(QStringLiteral("1111111111-")).size(), 2);
    const QByteArray file = ksef::storedFor(db(), final)->file;
    QCOMPARE(texts(file, "RodzajFaktury"), QStringList{"ROZ"});
    QCOMPARE(texts(file, "NrKSeFFaZaliczkowej"), numbers);
    QVERIFY(texts(file, "NrKSeFZN").isEmpty());
    QCOMPARE(texts(file, "P_15"), QStringList{"11400.00"});
}

using LineChange = std::function<void(const QSqlDatabase&, int)>;
Q_DECLARE_METATYPE(LineChange)

void AdvancesTest::advanceCorrected_data() {
    QTest::addColumn<std::vector<LineSpec>>("lines");
    QTest::addColumn<qint64>("advance");   // the first advance, then corrected
    QTest::addColumn<qint64>("corrected"); // what it stands at after
    QTest::addColumn<LineChange>("change");
    QTest::addColumn<QStringList>("rates"); // what the correction changes
    QTest::addColumn<bool>("openAfter");    // the order open after it
    QTest::addColumn<QStringList>("finalRates");
    QTest::addColumn<qint64>("finalDue");

    const LineChange none;
    // 12 300,00 at 23 %. 4 920,00 (tax 920,00) cut to 2 460,00 (tax
    // 460,00): 2 460,00 go back, 460,00 of tax with them. The final
    // invoice deducts 2 460,00 / 460,00 and charges 9 840,00.
    QTest::newRow("part of an advance given back")
        << std::vector<LineSpec>{{"Stan surowy", "1.000", "10000.00", "23"}} << qint64(492000)
        << qint64(246000) << none << QStringList{"23: -200000/-46000/-246000"} << true
        << QStringList{"23: 800000/184000/984000"} << qint64(984000);
    // All of it given back: the final invoice charges the whole.
    QTest::newRow("an advance returned")
        << std::vector<LineSpec>{{"Stan surowy", "1.000", "10000.00", "23"}} << qint64(492000)
        << qint64(0) << none << QStringList{"23: -400000/-92000/-492000"} << true
        << QStringList{"23: 1000000/230000/1230000"} << qint64(1230000);
    // The advance paid the whole (and settled the order); part of it goes
    // back, and the order is open again for its final invoice.
    QTest::newRow("the settling advance cut: the order opens again")
        << std::vector<LineSpec>{{"Stan surowy", "1.000", "10000.00", "23"}} << qint64(1230000)
        << qint64(1000000) << none << QStringList{"23: -186992/-43008/-230000"} << true
        << QStringList{"23: 186992/43008/230000"} << qint64(230000);
    // The order grows by work at 8 % (1 080,00), on the order and on the
    // advance's correction: the same 1 000,00 now falls 1 000 x 12 300 /
    // 13 380 = 919,28 to 23 % (tax 171,90; it was 1 000,00 with 186,99) and
    // 80,72 to 8 % (tax 5,98); nothing is paid or returned. The final
    // invoice: 23 % 10 000,00 - 747,38 and 2 300,00 - 171,90; 8 % 1 000,00
    // - 74,74 and 80,00 - 5,98.
    QTest::newRow("the order's value changed")
        << std::vector<LineSpec>{{"Stan surowy", "1.000", "10000.00", "23"}} << qint64(100000)
        << qint64(100000) << LineChange([](const QSqlDatabase& db, int draft) {
               insertLine(db, draft, {"Ocieplenie", "1.000", "1000.00", "8"});
               Query order = runStatement(
                   db, QStringLiteral("select zlecenie from dok where iden = ?"), {draft});
               order.next();
               insertLine(db, order.value(0).toInt(), {"Ocieplenie", "1.000", "1000.00", "8"});
           })
        << QStringList{"23: -6563/-1509/-8072", "8: 7474/598/8072"} << true
        << QStringList{"23: 925262/212810/1138072", "8: 92526/7402/99928"} << qint64(1238000);
}

void AdvancesTest::advanceCorrected() {
    QFETCH(std::vector<LineSpec>, lines);
    QFETCH(qint64, advance);
    QFETCH(qint64, corrected);
    QFETCH(LineChange, change);
    QFETCH(QStringList, rates);
    QFETCH(bool, openAfter);
    QFETCH(QStringList, finalRates);
    QFETCH(qint64, finalDue);

    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    const int job = order(lines);
    const int first = issueAdvance(job, advance, QDate(2026, 11, 2));
    const QString firstNumber = sentToKsef(server, first);
    QVERIFY(!firstNumber.isEmpty());
    const int correction = correct(first, corrected, [&](int draft) {
        if (change)
            change(db(), draft);
    });
    const issuing::Figures figures = issuing::storedFigures(db(), correction);
    QCOMPARE(ratesOf(figures.totals), rates);
    QCOMPARE(figures.totals.due, corrected - advance);
    const orders::Standing standing = orders::standingOf(db(), job);
    QCOMPARE(standing.state == orders::State::Open, openAfter);
    QCOMPARE(standing.advanced(), corrected);

    // KOR_ZAL: no lines of its own, the order before and after.
    const QByteArray file = ksef::exportDocument(db(), correction, kNow).file;
    QCOMPARE(texts(file, "RodzajFaktury"), QStringList{"KOR_ZAL"});
    QCOMPARE(texts(file, "P_15"), QStringList{xmlAmount(corrected - advance)});
    QVERIFY(texts(file, "FaWiersz").isEmpty());
    if (change) {
        // The order's line added, its value after.
        QCOMPARE(texts(file, "P_7Z"), QStringList{"Ocieplenie"});
        QCOMPARE(texts(file, "WartoscZamowienia"), QStringList{"13380.00"});
    } else {
        // Every line of the order before and after: its value stays.
        QCOMPARE(texts(file, "StanPrzedZ"), QStringList{"1"});
        QCOMPARE(texts(file, "P_7Z"), (QStringList{"Stan surowy", "Stan surowy"}));
    }

    QVERIFY(!sentToKsef(server, correction).isEmpty());

    // The final invoice deducts the advance as corrected, and names it by
    // the number KSeF gave the advance invoice itself.
    const int final = issueFinal(job);
    const issuing::Figures settled = issuing::storedFigures(db(), final);
    QCOMPARE(ratesOf(settled.totals), finalRates);
    QCOMPARE(settled.totals.due, finalDue);
    expectAll(reprinted(final), printedRows(settled.totals));
    QVERIFY(!sentToKsef(server, final).isEmpty());
    QCOMPARE(texts(ksef::storedFor(db(), final)->file, "NrKSeFFaZaliczkowej"),
             QStringList{firstNumber});
}

// A final invoice corrected (KOR_ROZ) changes its whole; the advances it
// deducted stay, and what is owed follows the change.
void AdvancesTest::finalInvoiceCorrected() {
    const int job = order({{"Stan surowy", "1.000", "10000.00", "23"}});
    issueAdvance(job, 492000, QDate(2026, 11, 2));
    const int final = issueFinal(job);
    const int correction = correct(final, 0, [&](int draft) {
        runStatement(db(),
                     QStringLiteral("update zestaw set cenan = 9000, wartn = 9000, kwvat = "
                                    "2070, cenab = 11070 where lp = ?"),
                     {draft});
    });
    const issuing::Figures figures = issuing::storedFigures(db(), correction);
    QCOMPARE(ratesOf(figures.totals), QStringList{"23: -100000/-23000/-123000"});
    const QByteArray file = ksef::exportDocument(db(), correction, kNow).file;
    QCOMPARE(texts(file, "RodzajFaktury"), QStringList{"KOR_ROZ"});
    QCOMPARE(texts(file, "P_15"), QStringList{"-1230.00"});
    QCOMPARE(texts(file, "StanPrzed"), QStringList{"1"});
    const owed::Figures owedNow = owed::figuresOf(db(), {final}, kToday).at(final);
    QCOMPARE(owedNow.toPay, std::optional<Grosze>(738000 - 123000));
    const owed::Figures ofCorrection = owed::figuresOf(db(), {correction}, kToday).at(correction);
    QCOMPARE(ofCorrection.gross, std::optional<Grosze>(-123000));
}

// "Koryguj" on an advance invoice: the editor asks for the amount it
// stands at after the correction; 0,00 gives all of it back.
void AdvancesTest::advanceGivenBackThroughTheWindows() {
    const int job = order({{"Stan surowy", "1.000", "10000.00", "23"}});
    const int advance = issueAdvance(job, 492000, QDate(2026, 11, 2));
    TestProgram& test = *test_;
    bool amountShown = false;
    test.modal.then([&](QDialog& dialog) {
        auto& invoices = static_cast<DocumentRegister&>(dialog);
        invoices.ui()->DBAdvGrid1->selectRow(0);
        printInEditor(test, [&](DocumentEditor& editor) {
            amountShown = editor.ui()->advanceAmount->isVisible();
            DBEdit* amount = editor.ui()->advanceAmount;
            amount->setFocus();
            amount->selectAll();
            QTest::keyClick(amount, Qt::Key_Backspace);
            typeText(amount, QStringLiteral("0"));
            QTest::keyClick(amount, Qt::Key_Tab);
            editor.ui()->AdvComboBox3->setCurrentText(QStringLiteral("Zwrot zaliczki"));
        });
        clickAndSettle(invoices.ui()->AdvGlowButton10);
    });
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton3);
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    QVERIFY(amountShown);
    const int correction = correction::currentStateOf(db(), advance);
    QVERIFY(correction != advance);
    QCOMPARE(issuing::storedFigures(db(), correction).totals.due, -492000);
    QCOMPARE(orders::standingOf(db(), job).advanced(), 0);
    expectAll(printedText(test, QStringLiteral("zwrot.pdf")),
              QStringList{"Korekta faktury 1/2026", "Do zwrotu: 4 920,00 zł",
                          "-4 000,00 -920,00 -4 920,00"});
}

QTEST_MAIN(AdvancesTest)
#include "tst_advances.moc"

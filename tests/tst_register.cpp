// What the register tells about each document and about a list of them:
// whom it was for, what it is worth, what is still owed and since when,
// where it stands with KSeF; a month or any days; the sum of what is shown.

#include "support/documentfixture.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/data/statement.h"
#include "core/documents/correction.h"
#include "core/documents/owed.h"
#include "ui_mainwindow.h"
#include "ui_register.h"
#include "windows/documents/register.h"
#include "windows/main/mainwindow.h"

#include <QDeadlineTimer>
#include <QSqlQuery>
#include <QTest>

namespace {

using namespace fixture;

const QDate kToday(2026, 12, 16);

struct Expected {
    const char* number;
    const char* buyer;
    const char* gross;
    const char* paid;
    const char* toPay;
    const char* payment;
    const char* ksef;
};

// Each document's figures as the register shows them, by its number.
const std::vector<Expected> kExpected{
    // number        buyer                    gross        paid        to pay      payment
    {"1/2026", "Budmax Sp. z o.o.", "1 284,00", "284,00", "1 000,00", "po terminie (15 dni)",
     "nie wysłana"},
    {"2/2026", "Budmax Sp. z o.o.", "1 284,00", "1 284,00", "0,00", "zapłacona", "nie wysłana"},
    {"3/2026", "Budmax Sp. z o.o.", "1 284,00", "0,00", "1 284,00", "do zapłaty", "nie wysłana"},
    {"4/2026", "Budmax Sp. z o.o.", "1 284,00", "0,00", "1 284,00", "po terminie (1 dzień)",
     "nie wysłana"},
    {"5/2026", "Budmax Sp. z o.o.", "1 284,00", "1 300,00", "-16,00", "nadpłata", "nie wysłana"},
    // Corrected down by 615,00: owed as it stands after the correction.
    {"6/2026", "Budmax Sp. z o.o.", "1 284,00", "0,00", "669,00", "do zapłaty", "nie wysłana"},
    {"1/K/2026", "Budmax Sp. z o.o.", "-615,00", "", "", "", "nie wysłana"},
    {"PRO/1", "Budmax Sp. z o.o.", "1 284,00", "", "", "", ""},
    // A margin invoice is due its lines' gross.
    {"M/1", "Budmax Sp. z o.o.", "1 230,00", "0,00", "1 230,00", "do zapłaty", "nie wysłana"},
    // Per rate 0,06 net and 0,01 tax, though no line has any tax.
    {"8/2026", "Budmax Sp. z o.o.", "0,07", "0,00", "0,07", "do zapłaty", "nie wysłana"},
    {"9/2026", "Budmax Sp. z o.o.", "1 284,00", "0,00", "1 284,00", "do zapłaty",
     "5260250274-20261130-0123456789AB-CD"},
    {"10/2026", "Budmax Sp. z o.o.", "1 284,00", "0,00", "1 284,00", "do zapłaty",
     "wyeksportowana, nie wysłana"},
    // A draft is the client's as the client's record stands now, and owed by nobody.
    {"11/2026", "Budmax Polska S.A.", "1 284,00", "", "", "", ""},
    // Its line has no amounts yet.
    {"12/2026", "Budmax Polska S.A.", "", "", "", "", ""},
};

void setPayment(const QSqlDatabase& db, int document, const char* paid, const QDate& due) {
    runStatement(db, QStringLiteral("update dok set zapalaconogot = ?, termin = ? where iden = ?"),
                 {QString::fromLatin1(paid),
                  due.isValid() ? QVariant(QDateTime(due, QTime(0, 0))) : QVariant(), document});
}

} // namespace

class RegisterTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { test_.reset(); }
    void eachDocumentShowsWhatIsOwed();
    void sumIsTheSameWhateverThePage();
    void registerListsAPeriodAndItsSum();

private:
    DataModule& data() { return test_->program().data(); }
    QSqlDatabase db() { return data().ZConnbazavx.db(); }
    // The documents of kExpected, their keys by number.
    QMap<QString, int> insertDocuments();
    std::unique_ptr<TestProgram> test_;
};

void RegisterTest::init() {
    test_ = std::make_unique<TestProgram>();
    test_->clock.fixed = QDateTime(kToday, QTime(10, 30));
    test_->start();
    insertClient(db(), QStringLiteral("ul. Prosta 1"));
}

QMap<QString, int> RegisterTest::insertDocuments() {
    QMap<QString, int> keys;
    const auto invoice = [&](const char* number, const char* paid, const QDate& due) {
        const int document = insertDocument(db(), "Faktura VAT", number, true, kInvoiceLines);
        setPayment(db(), document, paid, due);
        keys.insert(QString::fromLatin1(number), document);
        return document;
    };
    invoice("1/2026", "284.00", QDate(2026, 12, 1));
    invoice("2/2026", "1284.00", QDate(2026, 12, 1));
    invoice("3/2026", "0", kToday.addDays(1));
    invoice("4/2026", "0", kToday.addDays(-1));
    invoice("5/2026", "1300.00", QDate(2026, 12, 1));
    const int corrected = invoice("6/2026", "0", kToday);
    const correction::Started draft = correction::start(db(), corrected, kToday);
    runStatement(
        db(),
        QStringLiteral("update zestaw set ilosc = 5, wartn = 500, kwvat = 115, cenab = 615 where "
                       "lp = ? and nazwa = 'Cement portlandzki'"),
        {draft.document});
    issueCorrection(data(), draft.document, QStringLiteral("Zwrot towaru"), kToday);
    keys.insert(QStringLiteral("1/K/2026"), draft.document);
    keys.insert(QStringLiteral("PRO/1"),
                insertDocument(db(), "Faktura VAT pro-forma", "PRO/1", true, kInvoiceLines));
    keys.insert(QStringLiteral("M/1"), insertDocument(db(), "Faktura VAT Marża", "M/1", true,
                                                      {{"Wycieczka", "1.000", "1000.00", "23"}}));
    keys.insert(QStringLiteral("8/2026"), insertDocument(db(), "Faktura VAT", "8/2026", true,
                                                         {{"Śruba", "1.000", "0.02", "23"},
                                                          {"Nakrętka", "1.000", "0.02", "23"},
                                                          {"Podkładka", "1.000", "0.02", "23"}}));
    const int sent = invoice("9/2026", "0", QDate());
    runStatement(db(), QStringLiteral("insert into ksef (iden, nrksef) values (?, ?)"),
                 {sent, QStringLiteral("5260250274-20261130-0123456789AB-CD")});
    const int exported = invoice("10/2026", "0", QDate());
    runStatement(db(), QStringLiteral("insert into ksef (iden, plik) values (?, ?)"),
                 {exported, QByteArray("<Faktura/>")});
    // The client renamed after its invoices were issued.
    runStatement(db(), QStringLiteral("update kontrachent set klient = 'Budmax Polska S.A.'"));
    keys.insert(QStringLiteral("11/2026"),
                insertDocument(db(), "Faktura VAT", "11/2026", false, kInvoiceLines));
    const int unfinished = insertDocument(db(), "Faktura VAT", "12/2026", false, {});
    runStatement(
        db(),
        QStringLiteral("insert into zestaw (id, lp, nazwa, vat) values (gen_id(G$_ID, 1), ?, "
                       "'Bez kwot', '23')"),
        {unfinished});
    keys.insert(QStringLiteral("12/2026"), unfinished);
    return keys;
}

// Every kind of document against what a bookkeeper would write by hand.
void RegisterTest::eachDocumentShowsWhatIsOwed() {
    const QMap<QString, int> keys = insertDocuments();
    const auto figures = owed::figuresOf(db(), std::vector<int>(keys.begin(), keys.end()), kToday);
    const auto amount = [](std::optional<Grosze> grosze) {
        return grosze ? formatGrosze(*grosze) : QString();
    };
    for (const Expected& expected : kExpected) {
        const QString number = QString::fromLatin1(expected.number);
        const owed::Figures& shown = figures.at(keys.value(number));
        const QStringList actual{shown.buyer,
                                 amount(shown.gross),
                                 shown.claim ? formatGrosze(shown.paid) : QString(),
                                 amount(shown.toPay),
                                 shown.paymentText(),
                                 shown.ksef};
        const QStringList wanted{QString::fromUtf8(expected.buyer),
                                 QString::fromUtf8(expected.gross).replace(' ', QChar(0xa0)),
                                 QString::fromUtf8(expected.paid).replace(' ', QChar(0xa0)),
                                 QString::fromUtf8(expected.toPay).replace(' ', QChar(0xa0)),
                                 QString::fromUtf8(expected.payment),
                                 QString::fromUtf8(expected.ksef)};
        QVERIFY2(actual == wanted, qPrintable(number + ": " + actual.join(" | ") +
                                              "\n wanted: " + wanted.join(" | ")));
    }
    // A key no longer stored has no figures; a repeated key is read once.
    QVERIFY(owed::figuresOf(db(), {999999, keys.value("1/2026"), keys.value("1/2026")}, kToday)
                .size() == 1);
}

// The sum of a list read one page at a time is the sum read at once, and
// it is what the documents add up to.
void RegisterTest::sumIsTheSameWhateverThePage() {
    insertDocuments();
    QList<QStringList> sums;
    for (const int page : {1, 2, 5, owed::kSummingPage}) {
        owed::Summing summing(db(), QStringLiteral("typ <> :rodzaj"),
                              {{QStringLiteral("rodzaj"), QStringLiteral("Zestawienie")}}, kToday,
                              page);
        while (summing.step()) {
        }
        QVERIFY(summing.done());
        const owed::Sum& sum = summing.sum();
        sums << QStringList{QString::number(sum.documents), formatGrosze(sum.gross),
                            formatGrosze(sum.paid),         formatGrosze(sum.toPay),
                            QString::number(sum.overdue),   formatGrosze(sum.overdueToPay)};
    }
    // Issued invoices and bills with the correction's -615,00; the
    // pro-forma and the drafts are owed by nobody. Paid: 284 + 1284 + 1300.
    // Overdue: 1/2026 and 4/2026.
    const QStringList expected{"14",
                               QStringLiteral("10 887,07").replace(' ', QChar(0xa0)),
                               QStringLiteral("2 868,00").replace(' ', QChar(0xa0)),
                               QStringLiteral("8 019,07").replace(' ', QChar(0xa0)),
                               "2",
                               QStringLiteral("2 284,00").replace(' ', QChar(0xa0))};
    for (const QStringList& sum : sums)
        QCOMPARE(sum, expected);
}

// The register through its window: the columns, the overdue marked, a
// month, the month before, any days, a search within them, and the sum of
// what is listed each time.
void RegisterTest::registerListsAPeriodAndItsSum() {
    const QMap<QString, int> keys = insertDocuments();
    runStatement(db(), QStringLiteral(
                           "update dok set dataw = '2026-12-10' where nr in ('1/2026', '3/2026')"));
    TestProgram& test = *test_;
    test.modal.then([&](QDialog& dialog) {
        auto& reg = static_cast<DocumentRegister&>(dialog);
        auto* ui = reg.ui();
        DBGrid* grid = ui->DBAdvGrid1;
        const auto column = [&](const QString& title) {
            for (int at = 0; at < grid->model()->columnCount(); ++at)
                if (grid->model()->headerData(at, Qt::Horizontal).toString() == title)
                    return at;
            return -1;
        };
        const auto rowOf = [&](const QString& number) {
            for (int row = 0; row < grid->model()->rowCount(); ++row)
                if (grid->model()->index(row, column("Numer")).data().toString() == number)
                    return row;
            return -1;
        };
        const auto cell = [&](const QString& number, const QString& title) {
            return grid->model()->index(rowOf(number), column(title)).data().toString();
        };
        // The sum once it is added up (given up on after five seconds).
        const auto summed = [&] {
            QDeadlineTimer deadline(5000);
            while (ui->Label6->text().startsWith(QStringLiteral("Liczę")) && !deadline.hasExpired())
                QTest::qWait(10);
            return ui->Label6->text();
        };
        const QString nbsp(QChar(0xa0));

        QCOMPARE(cell("1/2026", "Nabywca"), QStringLiteral("Budmax Sp. z o.o."));
        QCOMPARE(cell("1/2026", "Do zapłaty"), "1" + nbsp + "000,00");
        QCOMPARE(cell("1/2026", "Płatność"), QStringLiteral("po terminie (15 dni)"));
        QCOMPARE(cell("9/2026", "KSeF"), QStringLiteral("5260250274-20261130-0123456789AB-CD"));
        const QModelIndex overdue = grid->model()->index(rowOf("1/2026"), column("Numer"));
        const QModelIndex paid = grid->model()->index(rowOf("2/2026"), column("Numer"));
        QVERIFY(overdue.data(Qt::ForegroundRole).isValid());
        QVERIFY(!paid.data(Qt::ForegroundRole).isValid());
        QCOMPARE(grid->model()->rowCount(), 14);
        QVERIFY2(summed().startsWith("Dokumenty: 14 · brutto 10" + nbsp + "887,07 zł"),
                 qPrintable(ui->Label6->text()));

        // "Bieżący miesiąc": two invoices and the correction, made today.
        ui->AdvComboBox1->setCurrentIndex(1);
        QCOMPARE(grid->model()->rowCount(), 3);
        QVERIFY2(summed() == "Dokumenty: 3 · brutto 1" + nbsp +
                                 "953,00 zł · zapłacono 284,00 zł · "
                                 "do zapłaty 2" +
                                 nbsp + "284,00 zł · po terminie: 1 (1" + nbsp + "000,00 zł)",
                 qPrintable(ui->Label6->text()));
        QVERIFY(!ui->AdvDateTimePicker1->isEnabled());

        ui->AdvComboBox1->setCurrentIndex(2); // "Poprzedni miesiąc": the 30th of November
        QCOMPARE(grid->model()->rowCount(), 11);
        QVERIFY(summed().startsWith(QStringLiteral("Dokumenty: 11 ")));

        ui->AdvComboBox1->setCurrentIndex(3); // from the 1st to the 10th of December
        QVERIFY(ui->AdvDateTimePicker1->isEnabled());
        ui->AdvDateTimePicker1->setDate(QDate(2026, 12, 1));
        ui->AdvDateTimePicker2->setDate(QDate(2026, 12, 9));
        QCOMPARE(grid->model()->rowCount(), 0);
        QVERIFY(summed().startsWith(QStringLiteral("Dokumenty: 0 ")));
        ui->AdvDateTimePicker2->setDate(QDate(2026, 12, 10)); // the last day counts whole
        QCOMPARE(grid->model()->rowCount(), 2);

        // A search by number within the days chosen.
        typeText(ui->Edit1, QStringLiteral("3/"));
        QCOMPARE(grid->model()->rowCount(), 1);
        QVERIFY(summed().startsWith(QStringLiteral("Dokumenty: 1 ")));
        ui->Edit1->clear();
        ui->AdvComboBox1->setCurrentIndex(0);
        // Found by number: every document with one (the list fills as they are found).
        QTRY_COMPARE(grid->model()->rowCount(), 14);
    });
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton3);
    QVERIFY2(test.modal.steps.empty(), "every scripted window was shown");
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    Q_UNUSED(keys);
}

QTEST_MAIN(RegisterTest)
#include "tst_register.moc"

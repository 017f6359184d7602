// E-invoices in FA(3): documents of every kind the program issues become
// files that the official schema accepts (checked by xmllint, without
// network, as well as by the program); what cannot be sent is refused with
// its reason and nothing is stored; the stored file is kept, not made again;
// its hash and verification address agree with an independent computation.

#include "support/testprogram.h"

#include "core/documents/einvoice.h"
#include "core/documents/ksefexport.h"
#include "core/documents/parties.h"
#include "core/money/money.h"
#include "core/settings/ksefsettings.h"
#include "support/hostilexml.h"

#include "core/data/datamodule.h"
#include "core/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace {

struct TestLine {
    QString name;
    QString rate; // as stored: "23", "0", "zw.", "np." ...
    Grosze unitNet;
    Thousandths quantity;
    bool annex15 = false;
};

struct TestDocument {
    QString type = QStringLiteral("Faktura VAT");
    QString payment = QStringLiteral("przelewem");
    Grosze paidInCash = 0;
    QString buyerName = QStringLiteral("Wspólnota Mieszkaniowa Słoneczna 5");
    QString buyerNip = QStringLiteral("123-456-32-18");
    QString buyerCountry; // empty: Poland
    std::vector<TestLine> lines;
    bool printed = true;
};

const QDateTime kNow(QDate(2026, 3, 16), QTime(9, 30), Qt::UTC);

void exec(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(db);
    if (!query.prepare(statement))
        qFatal("%s", qPrintable(query.lastError().text()));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        qFatal("%s", qPrintable(query.lastError().text()));
}

void setFirm(const QSqlDatabase& db, const QString& name = QStringLiteral("Instalbud Jan Nowak"),
             const QString& basis = QStringLiteral("art. 43 ust. 1 pkt 29 lit. c ustawy o VAT")) {
    exec(db,
         "update dane set klient = ?, ulica = 'ul. Kwiatowa 12 lok. 3', kod = '30-001', "
         "miasto = 'Kraków', nip = '111-111-11-11', regon = '123456785', "
         "bank = 'Bank Przykładowy S.A.', nrrach = '57 1140 2004 0000 3002 0123 4567', "
         "email = 'biuro@instalbud.example', telefon = '+48 12 345 67 89', podstawazw = ?",
         {name, basis.isEmpty() ? QVariant() : QVariant(basis)});
}

// Stores a document as a print leaves it: its lines with their amounts.
int addDocument(const QSqlDatabase& db, const TestDocument& document) {
    static int key = 0;
    ++key;
    exec(db,
         "insert into kontrachent (idk, klient, ulica, kod, miasto, nip, kraj) values (?, ?, "
         "'ul. Słoneczna 5', '31-200', 'Kraków', ?, ?)",
         {key, document.buyerName, document.buyerNip.isEmpty() ? QVariant() : document.buyerNip,
          document.buyerCountry.isEmpty() ? QVariant() : document.buyerCountry});
    exec(db,
         "insert into dok (iden, nr, typ, dataw, datas, termin, sposobzapl, miejscew, "
         "zapalaconogot, idklienta, wystawiony) values (?, ?, ?, '2026-03-16', '2026-03-13', "
         "'2026-03-30', ?, 'Kraków', ?, ?, ?)",
         {key, QStringLiteral("FV/%1/03/2026").arg(key), document.type, document.payment,
          decimalText(document.paidInCash), key, document.printed ? 1 : 0});
    if (document.printed)
        for (const QString& statement : parties::keepAsIssuedStatements())
            exec(db, statement, {key});
    int lineKey = key * 1000;
    for (const TestLine& line : document.lines) {
        const int percent = line.rate.toInt();
        const LineAmounts amounts = lineAmounts(line.unitNet, line.quantity, percent);
        exec(db,
             "insert into zestaw (id, lp, nazwa, jednostka, ilosc, cenan, vat, wartn, kwvat, "
             "cenab, zal15) values (?, ?, ?, 'szt.', ?, ?, ?, ?, ?, ?, ?)",
             {++lineKey, key, line.name, QString::number(line.quantity / 1000.0, 'f', 3),
              decimalText(line.unitNet), line.rate, decimalText(amounts.net),
              decimalText(amounts.vat), decimalText(amounts.gross), line.annex15 ? 1 : 0});
    }
    return key;
}

const std::vector<TestLine> kMixedRates = {
    {"Filtr wody FX-200", "23", 12550, 2000},   {"Montaż instalacji wodnej", "8", 120000, 1000},
    {"Eksport rur", "0", 5000, 3500},           {"Szkolenie zawodowe", "zw.", 7500, 4000},
    {"Usługa poza krajem", "np.", 10000, 1000},
};

// The program's own check and xmllint's, which reads the bundled schema
// and nothing from the network.
void verifyValid(const QByteArray& file) {
    // The amount due is what the sums by rate and their tax add up to.
    QXmlStreamReader xml(file);
    Grosze sums = 0;
    Grosze due = -1;
    static const QRegularExpression sum(QStringLiteral("^P_1[34]_\\d+(_\\d+)?$"));
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        if (sum.match(name).hasMatch())
            sums += *parseGrosze(xml.readElementText());
        else if (name == QLatin1String("P_15"))
            due = *parseGrosze(xml.readElementText());
    }
    QCOMPARE(due, sums);
    const auto refusal = einvoice::checkSchema(file);
    QVERIFY2(!refusal, refusal ? qPrintable(refusal->message) : "");
    verifyWithXmllint(file);
}

} // namespace

Q_DECLARE_METATYPE(TestDocument)

class EInvoiceTest : public QObject {
    Q_OBJECT
private slots:
    void aDamagedOrHostileStoredFileIsReadWithoutFailing();
    void exportedFilesValidate_data();
    void exportedFilesValidate();
    void refusedWithTheirReason_data();
    void refusedWithTheirReason();
    void overlongNameRefused();
    void storedFileIsKept();
    void numberOfAnotherExportRefused();
    void sameFileWhateverTheClock_data();
    void sameFileWhateverTheClock();
    void hashAndAddressAgreeWithIndependentComputation();
    void nipCheckDigit_data();
    void nipCheckDigit();
};

void EInvoiceTest::exportedFilesValidate_data() {
    QTest::addColumn<TestDocument>("document");
    QTest::addColumn<QStringList>("contains");
    TestDocument mixed;
    mixed.lines = kMixedRates;
    QTest::newRow("23/8/0/zw/np, transfer")
        << mixed
        << QStringList{"<P_13_1>251.00</P_13_1>",
                       "<P_14_1>57.73</P_14_1>",
                       "<P_12>0 KR</P_12>",
                       "<P_12>zw</P_12>",
                       "<P_12>np I</P_12>",
                       "<P_13_6_1>175.00</P_13_6_1>",
                       "<P_19>1</P_19>",
                       "<FormaPlatnosci>6</FormaPlatnosci>",
                       "<NrRB>57114020040000300201234567</NrRB>",
                       "<P_6>2026-03-13</P_6>",
                       "<NIP>1234563218</NIP>"};
    TestDocument margin;
    margin.type = "Faktura VAT Marża";
    margin.lines = {{"Kocioł gazowy używany", "23", 200000, 1000},
                    {"Grzejnik używany", "23", 25000, 2000}};
    QTest::newRow("margin") << margin
                            << QStringList{"<P_PMarzy_3_1>1</P_PMarzy_3_1>", "<P_13_11>", "<P_9B>",
                                           "<P_11A>"};
    // Three lines whose gross values add up to a grosz more than their
    // net sum's tax would give: the margin invoice is due what its lines say.
    TestDocument marginGrosz = margin;
    marginGrosz.lines = {{"Koparka używana", "23", 100000, 1000},
                         {"Łyżka", "23", 7, 1000},
                         {"Zęby", "23", 7, 1000},
                         {"Sworzeń", "23", 7, 1000}};
    QTest::newRow("margin: due is the lines' gross")
        << marginGrosz << QStringList{"<P_13_11>1230.27</P_13_11>", "<P_15>1230.27</P_15>"};
    TestDocument oldRates;
    oldRates.lines = {{"Okna 23", "23", 10000, 1000},
                      {"Okna 22", "22", 10000, 1000},
                      {"Usługa 8", "8", 10000, 1000},
                      {"Usługa 7", "7", 10000, 1000}};
    QTest::newRow("23 and 22, 8 and 7: one group each")
        << oldRates
        << QStringList{"<P_13_1>200.00</P_13_1>", "<P_14_1>45.00</P_14_1>",
                       "<P_13_2>200.00</P_13_2>", "<P_14_2>15.00</P_14_2>", "<P_15>460.00</P_15>"};
    TestDocument split;
    split.lines = {{"Stal zbrojeniowa", "23", 1300000, 1000, true},
                   {"Transport", "23", 10000, 1000}};
    QTest::newRow("annex 15 over 15 000 zł: split payment")
        << split
        << QStringList{"<P_18A>1</P_18A>", "<P_12>23</P_12>\n      <P_12_Zal_15>1</P_12_Zal_15>"};
    TestDocument small = split;
    small.lines[0].unitNet = 1200000; // 14 883,00 zł due
    QTest::newRow("annex 15 under 15 000 zł: no split payment")
        << small << QStringList{"<P_18A>2</P_18A>", "!P_12_Zal_15"};
    // The act says "over" 15 000 zł: exactly 15 000,00 zł due carries no mark.
    TestDocument exactly = split;
    exactly.lines = {{"Stal zbrojeniowa", "23", 1219512, 1000, true}};
    QTest::newRow("annex 15, exactly 15 000,00 zł: no split payment")
        << exactly << QStringList{"<P_15>15000.00</P_15>", "<P_18A>2</P_18A>", "!P_12_Zal_15"};
    TestDocument aGroszOver = exactly;
    aGroszOver.lines[0].unitNet = 1219513;
    QTest::newRow("annex 15, 15 000,01 zł: split payment")
        << aGroszOver << QStringList{"<P_15>15000.01</P_15>", "<P_18A>1</P_18A>"};
    TestDocument large = split;
    large.lines[0].annex15 = false;
    QTest::newRow("over 15 000 zł without annex 15: no split payment")
        << large << QStringList{"<P_18A>2</P_18A>", "!P_12_Zal_15"};
    TestDocument cash;
    cash.payment = "gotówką";
    cash.lines = {{"Cement", "23", 10000, 1000}};
    cash.paidInCash = 12300;
    QTest::newRow("paid in cash") << cash
                                  << QStringList{"<Zaplacono>1</Zaplacono>",
                                                 "<FormaPlatnosci>1</FormaPlatnosci>"};
    TestDocument part = cash;
    part.paidInCash = 5000;
    part.payment = "przelewem";
    QTest::newRow("paid in part") << part
                                  << QStringList{"<ZnacznikZaplatyCzesciowej>1<",
                                                 "<KwotaZaplatyCzesciowej>50.00<"};
    TestDocument consumer = cash;
    consumer.paidInCash = 0;
    consumer.buyerNip.clear();
    consumer.payment = "kompensata";
    QTest::newRow("buyer without NIP, other payment")
        << consumer
        << QStringList{"<BrakID>1</BrakID>", "<OpisPlatnosci>kompensata</OpisPlatnosci>"};
    TestDocument abroad = cash;
    abroad.lines = {{"Stal do Niemiec", "0 WDT", 10000, 1000},
                    {"Stal do Norwegii", "0 EX", 20000, 1000},
                    {"Projekt dla firmy z Czech", "np UE", 30000, 1000}};
    QTest::newRow("intra-EU supply, export, service to the EU")
        << abroad
        << QStringList{"<P_12>0 WDT</P_12>",
                       "<P_12>0 EX</P_12>",
                       "<P_12>np II</P_12>",
                       "<P_13_6_2>100.00</P_13_6_2>",
                       "<P_13_6_3>200.00</P_13_6_3>",
                       "<P_13_9>300.00</P_13_9>",
                       "<P_18>1</P_18>",
                       "<P_15>600.00</P_15>"};
    TestDocument german = cash;
    german.buyerCountry = "DE";
    german.buyerNip = "DE 123 456 789";
    QTest::newRow("buyer in the EU")
        << german
        << QStringList{"<KodUE>DE</KodUE>", "<NrVatUE>123456789</NrVatUE>",
                       "<KodKraju>DE</KodKraju>", "!<NIP>123456789"};
    TestDocument greek = german;
    greek.buyerCountry = "gr";
    greek.buyerNip = "EL094259216";
    QTest::newRow("buyer in Greece: EL")
        << greek
        << QStringList{"<KodUE>EL</KodUE>", "<NrVatUE>094259216</NrVatUE>",
                       "<KodKraju>GR</KodKraju>"};
    TestDocument ukrainian = german;
    ukrainian.buyerCountry = "UA";
    ukrainian.buyerNip = "1234567890";
    QTest::newRow("buyer outside the EU")
        << ukrainian << QStringList{"<KodKraju>UA</KodKraju>\n      <NrID>1234567890</NrID>"};
    TestDocument odd = cash;
    odd.buyerName = "Kowalski & Syn <Bud> \"Dach\" 'Ściana' 🧱";
    odd.lines = {{"Rura <PCV> & złączka \"T\" 🧱", "23", 999, 3000}};
    QTest::newRow("names to escape")
        << odd
        << QStringList{"Kowalski &amp; Syn &lt;Bud&gt; &quot;Dach&quot; 'Ściana' 🧱",
                       "<P_7>Rura &lt;PCV&gt; &amp; złączka &quot;T&quot; 🧱</P_7>"};
}

void EInvoiceTest::exportedFilesValidate() {
    QFETCH(TestDocument, document);
    QFETCH(QStringList, contains);
    TestProgram fixture;
    const QSqlDatabase db = fixture.start().data().ZConnbazavx.db();
    setFirm(db);
    const int key = addDocument(db, document);
    const ksef::Stored stored = ksef::exportDocument(db, key, kNow);
    verifyValid(stored.file);
    const QString text = QString::fromUtf8(stored.file);
    // "!text": the file must not hold it.
    for (const QString& part : contains)
        if (part.startsWith(QLatin1Char('!')))
            QVERIFY2(!text.contains(part.mid(1)), qPrintable(part + "\n" + text));
        else
            QVERIFY2(text.contains(part), qPrintable(part + "\n" + text));
    QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(text.contains("<KodFormularza kodSystemowy=\"FA (3)\" wersjaSchemy=\"1-0E\">FA<"));
    QVERIFY(text.contains("xmlns=\"http://crd.gov.pl/wzor/2025/06/25/13775/\""));
}

void EInvoiceTest::refusedWithTheirReason_data() {
    QTest::addColumn<TestDocument>("document");
    QTest::addColumn<QString>("firmName");
    QTest::addColumn<QString>("basis");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("message");
    TestDocument good;
    good.lines = {{"Cement", "23", 10000, 1000}};
    const QString firm = "Instalbud Jan Nowak";
    const QString basis = "art. 113 ust. 1 ustawy o VAT";

    // Issued on 16 March: a minute before midnight of the 15th in Poland it
    // is still the 15th, whatever the desk's clock.
    QTest::newRow("issued after today, in Polish time")
        << good << firm << basis << QDateTime(QDate(2026, 3, 15), QTime(22, 59), Qt::UTC)
        << "jest późniejsza niż dzisiejsza (2026-03-15)";
    TestDocument badNip = good;
    badNip.buyerNip = "547-123-45-68";
    QTest::newRow("buyer NIP check digit")
        << badNip << firm << basis << kNow << "NIP nabywcy jest niepoprawny: 547-123-45-68";
    TestDocument letters = good;
    letters.buyerNip = "ABCDEFGHIJ";
    QTest::newRow("buyer NIP of letters")
        << letters << firm << basis << kNow << "NIP nabywcy jest niepoprawny: ABCDEFGHIJ";
    QTest::newRow("no firm name") << good << "" << basis << kNow << "Brak nazwy firmy";
    TestDocument exempt = good;
    exempt.lines = {{"Szkolenie", "zw.", 10000, 1000}};
    QTest::newRow("exempt line, no basis")
        << exempt << firm << "" << kNow << "wpisz podstawę prawną zwolnienia";
    TestDocument proForma = good;
    proForma.type = "Faktura VAT pro-forma";
    QTest::newRow("pro-forma") << proForma << firm << basis << kNow << "nie jest fakturą VAT";
    TestDocument bill = good;
    bill.type = "Rachunek";
    QTest::newRow("bill") << bill << firm << basis << kNow << "nie jest fakturą VAT";
    TestDocument unprinted = good;
    unprinted.printed = false;
    QTest::newRow("never printed")
        << unprinted << firm << basis << kNow << "jeszcze nie wystawiono";
    TestDocument threePercent = good;
    threePercent.lines = {{"Stara stawka", "3", 100, 1000}};
    QTest::newRow("rate FA(3) does not take")
        << threePercent << firm << basis << kNow << "ma stawkę VAT „3”";
    QTest::newRow("clock before September 2025")
        << good << firm << basis << QDateTime(QDate(2025, 8, 31), QTime(23, 0), Qt::UTC)
        << "wcześniejsze niż 1 września 2025";
}

void EInvoiceTest::refusedWithTheirReason() {
    QFETCH(TestDocument, document);
    QFETCH(QString, firmName);
    QFETCH(QString, basis);
    QFETCH(QDateTime, now);
    QFETCH(QString, message);
    TestProgram fixture;
    const QSqlDatabase db = fixture.start().data().ZConnbazavx.db();
    setFirm(db, firmName, basis);
    const int key = addDocument(db, document);
    try {
        ksef::exportDocument(db, key, now);
        QFAIL("exported");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    QVERIFY(!ksef::storedFor(db, key));
}

// The database holds 500 characters of a name; a longer one, from wherever
// it came, is refused whole rather than cut.
void EInvoiceTest::overlongNameRefused() {
    einvoice::Document document;
    document.type = "Faktura VAT";
    document.number = "FV/1/2026";
    document.seller = {"1111111111", "", "Instalbud", "ul. Kwiatowa 1", "30-001", "Kraków", "", ""};
    document.buyer = einvoice::Party{"", "", "Jan Kowalski", "", "", "Kraków", "", ""};
    document.lines = {{QString(10000, QLatin1Char('x')), "szt.", 1000, 100, 100, 123, "23"}};
    totals::Totals totals = totals::totalsOf({{"x", "23", 100, 23, 123}});
    const auto refusal = einvoice::checkRules(document, totals, kNow);
    QVERIFY(refusal);
    QVERIFY2(refusal->message.contains("ma 10000 znaków, a e-faktura przyjmuje najwyżej 512"),
             qPrintable(refusal->message));
}

// Exported again, an unchanged document gives the very same bytes; a
// changed one a new file, until KSeF has numbered it.
void EInvoiceTest::storedFileIsKept() {
    TestProgram fixture;
    const QSqlDatabase db = fixture.start().data().ZConnbazavx.db();
    setFirm(db);
    TestDocument document;
    document.lines = kMixedRates;
    const int key = addDocument(db, document);
    const ksef::Stored first = ksef::exportDocument(db, key, kNow);
    const ksef::Stored again = ksef::exportDocument(db, key, kNow.addDays(3));
    QCOMPARE(again.file, first.file);
    QCOMPARE(again.hash, first.hash);
    QCOMPARE(ksef::storedFor(db, key)->file, first.file);

    exec(db, "update zestaw set nazwa = 'Filtr wody FX-300' where lp = ? and nazwa like 'Filtr%'",
         {key});
    const ksef::Stored changed = ksef::exportDocument(db, key, kNow.addDays(3));
    QVERIFY(changed.file != first.file);
    QVERIFY(changed.file.contains("FX-300"));

    QVERIFY_THROWS_EXCEPTION(DbError, ksef::setKsefNumber(db, key, "1111111111-20260316-ABC"));
    QVERIFY_THROWS_EXCEPTION(DbError,
                             ksef::setKsefNumber(db, key, "5265877635-20250729-01004014E040-01"));
    ksef::setKsefNumber(db, key, "5265877635-20250729-01004014E040-00");
    QCOMPARE(ksef::codeLabel(*ksef::storedFor(db, key)), "5265877635-20250729-01004014E040-00");
    exec(db, "update zestaw set nazwa = 'Filtr wody FX-400' where lp = ? and nazwa like 'Filtr%'",
         {key});
    QVERIFY_THROWS_EXCEPTION(DbError, ksef::exportDocument(db, key, kNow.addDays(5)));
    QCOMPARE(ksef::storedFor(db, key)->file, changed.file);

    QTemporaryDir folder;
    const QString path = ksef::writeFile(changed, "FV/1/03/2026", folder.path());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), changed.file);
    QVERIFY(path.endsWith("FA3_FV_1_03_2026.xml"));
}

// The worked example of the verification code, and sha256sum of a stored file.
// Two invoices of one kind under one number: KSeF takes the first only, so
// the program refuses the second before making its file. At 00:30 on the
// day of issue in Poland the first is not "from the future".
void EInvoiceTest::numberOfAnotherExportRefused() {
    TestProgram fixture;
    const QSqlDatabase db = fixture.start().data().ZConnbazavx.db();
    setFirm(db);
    TestDocument document;
    document.lines = kMixedRates;
    const int first = addDocument(db, document);
    document.type = "Faktura VAT Marża";
    const int second = addDocument(db, document);
    exec(db, "update dok set nr = 'FV/7/03/2026'");
    const QDateTime justAfterMidnight(QDate(2026, 3, 15), QTime(23, 30), Qt::UTC);
    ksef::exportDocument(db, first, justAfterMidnight);
    try {
        ksef::exportDocument(db, second, kNow);
        QFAIL("exported under a number KSeF already holds");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains("Numer FV/7/03/2026 ma już inna faktura wysłana do KSeF"),
                 qPrintable(error.message()));
    }
    QVERIFY(!ksef::storedFor(db, second));
    QCOMPARE(ksef::exportDocument(db, first, kNow).file, ksef::storedFor(db, first)->file);
}

void EInvoiceTest::sameFileWhateverTheClock_data() {
    QTest::addColumn<QDateTime>("exported");
    // Times on the desk's own clock (the suite runs in Warsaw and west of UTC).
    QTest::newRow("00:30 in winter") << QDateTime(QDate(2026, 1, 15), QTime(0, 30));
    QTest::newRow("00:30 in summer") << QDateTime(QDate(2026, 7, 15), QTime(0, 30));
    QTest::newRow("the night summer time begins")
        << QDateTime(QDate(2026, 3, 29), QTime(0, 30)).addSecs(3 * 3600);
    QTest::newRow("the night summer time ends")
        << QDateTime(QDate(2026, 10, 25), QTime(0, 30)).addSecs(2 * 3600);
    QTest::newRow("UTC midnight") << QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC);
}

// Made at any moment on any clock, the stored file is what the document
// gives: exported again it comes back byte for byte, its code prints, and
// once KSeF has numbered it the export still gives the same file.
void EInvoiceTest::sameFileWhateverTheClock() {
    QFETCH(QDateTime, exported);
    TestProgram fixture;
    const QSqlDatabase db = fixture.start().data().ZConnbazavx.db();
    setFirm(db);
    TestDocument document;
    document.lines = kMixedRates;
    const int key = addDocument(db, document);
    // Issued on the day of the export, as Poland counts days.
    exec(db, "update dok set dataw = ?, datas = ?",
         {exported.toTimeZone(QTimeZone(QByteArrayLiteral("Europe/Warsaw"))).date(),
          QDate(2026, 1, 2)});
    const ksef::Stored first = ksef::exportDocument(db, key, exported);
    const auto stored = ksef::storedFor(db, key);
    QVERIFY(stored);
    QCOMPARE(stored->created.toSecsSinceEpoch(), exported.toSecsSinceEpoch());
    QVERIFY(ksef::currentFor(db, key)); // the printout carries its code
    QCOMPARE(ksef::exportDocument(db, key, exported.addDays(40)).file, first.file);
    ksef::setKsefNumber(db, key, "5265877635-20250729-01004014E040-00");
    QCOMPARE(ksef::exportDocument(db, key, exported.addDays(41)).file, first.file);
    const QString stamp = exported.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    QVERIFY2(first.file.contains("<DataWytworzeniaFa>" + stamp.toLatin1()), qPrintable(stamp));
}

void EInvoiceTest::hashAndAddressAgreeWithIndependentComputation() {
    QFile sample(QStringLiteral(VX_SOURCE_DIR "/tests/data/fa3-sample-minimal.xml"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    QCOMPARE(einvoice::fileHash(bytes), "BFInRFI-obDUFbmljn0PEjeULaaefDEfWvrWWgjxDp8");
    QCOMPARE(einvoice::verificationUrl(bytes),
             "https://qr.ksef.mf.gov.pl/invoice/1111111111/16-03-2026/"
             "BFInRFI-obDUFbmljn0PEjeULaaefDEfWvrWWgjxDp8");

    TestProgram fixture;
    const QSqlDatabase db = fixture.start().data().ZConnbazavx.db();
    setFirm(db);
    TestDocument document;
    document.lines = kMixedRates;
    const ksef::Stored stored = ksef::exportDocument(db, addDocument(db, document), kNow);
    QProcess sha;
    sha.start("sha256sum");
    sha.write(stored.file);
    sha.closeWriteChannel();
    QVERIFY(sha.waitForFinished());
    const QByteArray digest = QByteArray::fromHex(sha.readAllStandardOutput().left(64));
    QString base64url = QString::fromLatin1(digest.toBase64());
    base64url.replace('+', '-').replace('/', '_').remove('=');
    QCOMPARE(stored.hash, base64url);
    QCOMPARE(ksef::verificationUrl(stored),
             "https://qr.ksef.mf.gov.pl/invoice/1111111111/16-03-2026/" + base64url);
    // An invoice of KSeF's test environment leads to that environment's page.
    ksef::Settings testing;
    testing.environment = ksef::Environment::Test;
    testing.save();
    QCOMPARE(ksef::verificationUrl(stored),
             "https://qr-test.ksef.mf.gov.pl/invoice/1111111111/16-03-2026/" + base64url);
}

void EInvoiceTest::nipCheckDigit_data() {
    QTest::addColumn<QString>("nip");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "1234563218" << true;
    QTest::newRow("dashes") << "123-456-32-18" << true;
    QTest::newRow("spaces and PL") << "PL 123 456 32 18" << true;
    QTest::newRow("wrong check digit") << "547-123-45-68" << false;
    QTest::newRow("letters") << "ABCDEFGHIJ" << false;
    QTest::newRow("nine digits") << "123456321" << false;
    QTest::newRow("eleven digits") << "12345632181" << false;
    QTest::newRow("empty") << "" << false;
}

void EInvoiceTest::nipCheckDigit() {
    QFETCH(QString, nip);
    QFETCH(bool, valid);
    QCOMPARE(einvoice::isValidNip(nip), valid);
}

// A stored e-invoice is read (its header, for the verification code and
// an offline deadline; its schema, before it goes) whatever was done to
// it: damaged at random (a seeded generator) or made hostile, it never
// fails the reader, no entity of it is expanded or followed, and a file
// that is no longer the invoice never passes the schema unchanged.
void EInvoiceTest::aDamagedOrHostileStoredFileIsReadWithoutFailing() {
    TestProgram fixture;
    const QSqlDatabase db = fixture.start().data().ZConnbazavx.db();
    setFirm(db);
    TestDocument document;
    document.lines = kMixedRates;
    const QByteArray file = ksef::exportDocument(db, addDocument(db, document), kNow).file;
    const einvoice::Header header = einvoice::headerOf(file);
    QVERIFY(!header.number.isEmpty() && header.issued.isValid());

    QRandomGenerator random(20261218);
    for (int round = 0; round < 300; ++round) {
        const QByteArray changed =
            damagedAtRandom(file, random, round, round % 2 ? "</Fa>" : "<P_2>");
        const einvoice::Header read = einvoice::headerOf(changed);
        einvoice::verificationUrl(changed);
        // What the header says comes from the file itself.
        QVERIFY(read.number.isEmpty() || changed.contains(read.number.toUtf8()));
        // The schema's check is the slow reader: every tenth round.
        if (round % 10 == 0 && !einvoice::checkSchema(changed))
            QVERIFY2(changed.size() >= file.size() - 1, qPrintable(QString::number(round)));
    }
    for (const auto& [what, hostile] : hostileXml()) {
        const einvoice::Header read = einvoice::headerOf(hostile);
        QVERIFY2(!read.number.contains(QStringLiteral("root:")), qPrintable(what));
        QVERIFY2(einvoice::checkSchema(hostile).has_value(), qPrintable(what));
    }
}

QTEST_MAIN(EInvoiceTest)
#include "tst_einvoice.moc"

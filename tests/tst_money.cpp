// Roundings, display formats and the amount in Polish words.

#include "core/documents/advances.h"
#include "core/money/amountinwords.h"
#include "core/money/money.h"

#include <QTest>

#include <stdexcept>

// Pins the money arithmetic to fixed expected values, from a single rounded division up to the
// settlement of advances on a final invoice. Qt Test pairs a function with the _data function of
// the same name plus that suffix: the latter fills a table, and the former runs once for each row
// and fetches its columns by name. Amounts are whole grosze and quantities whole thousandths, so
// expected results are compared exactly, with no tolerance. The object holds no fields; the state
// that could leak from one test to the next is the process-wide default QLocale. The advance tests
// build an order with orderOf, pass it through advances::split and, for the final invoice, on to
// advances::settle.
class MoneyTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test row, failed ones included. amountInWords and
    // sameWordsWhateverTheLocale change the default locale, and without the reset later tests
    // would run under whichever one was set last.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void roundsHalfAwayFromZero_data();
    void roundsHalfAwayFromZero();
    void lineAmountsRoundEachOnTheirOwn_data();
    void lineAmountsRoundEachOnTheirOwn();
    void amountsBeyondWhatPrintsAreRefused();
    void convertsNetAndGross();
    void readsTypedAmountsExactly_data();
    void readsTypedAmountsExactly();
    void decimalsAreExact_data();
    void decimalsAreExact();
    void decimalsReadAndRound();
    void displayFormats_data();
    void displayFormats();
    void templatesMayUseOnlySensibleFormats();

    void amountInWords_data();
    void amountInWords();
    void sameWordsWhateverTheLocale();
    void refusesWhatItCannotSpell_data();
    void refusesWhatItCannotSpell();
    void splitsAtSeparator();
    void advancesSplitOverTheOrdersRates_data();
    void advancesSplitOverTheOrdersRates();
    void finalInvoiceChargesWhatAdvancesLeft();
};

// The first three rows divide thousandths by 10 to get hundredths: 125 / 10 is 12.5 and must give
// 13. The negative half shows that the direction is away from zero and not upwards: -12.5 gives
// -13. 1249 / 100 is 12.49 and stays at 12.
void MoneyTest::roundsHalfAwayFromZero_data() {
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    QTest::addColumn<qint64>("rounded");
    QTest::newRow("0,125 -> 0,13") << qint64(125) << qint64(10) << qint64(13);
    QTest::newRow("0,375 -> 0,38") << qint64(375) << qint64(10) << qint64(38);
    QTest::newRow("0,575 -> 0,58") << qint64(575) << qint64(10) << qint64(58);
    QTest::newRow("below the half") << qint64(1249) << qint64(100) << qint64(12);
    QTest::newRow("negative half") << qint64(-125) << qint64(10) << qint64(-13);
    QTest::newRow("whole") << qint64(700) << qint64(100) << qint64(7);
}

void MoneyTest::roundsHalfAwayFromZero() {
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(qint64, rounded);
    QCOMPARE(divideRounded(numerator, denominator), rounded);
}

// Net is price times quantity over 1000, rounded; VAT is then taken from that rounded net and
// rounded by itself; gross is the sum of the two. A change that computed gross straight from the
// unrounded product could break net + VAT = gross.
void MoneyTest::lineAmountsRoundEachOnTheirOwn_data() {
    QTest::addColumn<Grosze>("price");
    QTest::addColumn<Thousandths>("quantity");
    QTest::addColumn<int>("rate");
    QTest::addColumn<Grosze>("net");
    QTest::addColumn<Grosze>("vat");
    QTest::addColumn<Grosze>("gross");
    QTest::newRow("100,00 at 8%") << Grosze(10000) << Thousandths(1000) << 8 << Grosze(10000)
                                  << Grosze(800) << Grosze(10800);
    // 250 * 23 / 100 is 57.5, an exact half, so VAT is 58 and gross 308.
    QTest::newRow("2,50 at 23%: VAT 0,575 -> 0,58")
        << Grosze(250) << Thousandths(1000) << 23 << Grosze(250) << Grosze(58) << Grosze(308);
    QTest::newRow("10,05 at 23%, quantity 3")
        << Grosze(1005) << Thousandths(3000) << 23 << Grosze(3015) << Grosze(693) << Grosze(3708);
    QTest::newRow("12,50 at 8%, quantity 2,5")
        << Grosze(1250) << Thousandths(2500) << 8 << Grosze(3125) << Grosze(250) << Grosze(3375);
    QTest::newRow("exempt") << Grosze(5000) << Thousandths(1000) << 0 << Grosze(5000) << Grosze(0)
                            << Grosze(5000);
    // 999999 * 1234567 / 1000 is 1234565765.433, so net is 1234565765. 23% of that is
    // 283950125.95, which rounds to 283950126.
    QTest::newRow("9 999,99 x 1 234,567 at 23%")
        << Grosze(999999) << Thousandths(1234567) << 23 << Grosze(1234565765) << Grosze(283950126)
        << Grosze(1518515891);
    // 1 * 333 / 1000 is 0.333 and rounds to nothing, so VAT and gross are zero too. A line worth
    // zero is a valid result, not an error.
    QTest::newRow("a third of a grosz each")
        << Grosze(1) << Thousandths(333) << 23 << Grosze(0) << Grosze(0) << Grosze(0);
}

void MoneyTest::lineAmountsRoundEachOnTheirOwn() {
    QFETCH(Grosze, price);
    QFETCH(Thousandths, quantity);
    QFETCH(int, rate);
    const LineAmounts line = lineAmounts(price, quantity, rate);
    // QTEST fetches the expected value from the named column itself, which is why only the three
    // inputs are fetched above.
    QTEST(line.net, "net");
    QTEST(line.vat, "vat");
    QTEST(line.gross, "gross");
}

// The limit applies to the result, not just to the inputs: the largest price is accepted with
// quantity 1000 (one piece) and refused with 2000. The second case multiplies two numbers near
// 10^11, about 10^22, which is past the range of a qint64, so the refusal must not depend on a
// product that has already wrapped.
void MoneyTest::amountsBeyondWhatPrintsAreRefused() {
    QVERIFY_THROWS_EXCEPTION(std::range_error, lineAmounts(kLargestGrosze, 2000, 0));
    QVERIFY_THROWS_EXCEPTION(std::range_error, lineAmounts(kLargestGrosze, kLargestGrosze, 23));
    QCOMPARE(lineAmounts(kLargestGrosze, 1000, 0).net, kLargestGrosze);
}

// Going back from gross divides by 100 + rate: 10000 * 100 / 108 is 9259.26, so net is 9259. At
// rate 0 both amounts are equal.
void MoneyTest::convertsNetAndGross() {
    QCOMPARE(grossFromNet(250, 23), Grosze(308));
    QCOMPARE(grossFromNet(10000, 23), Grosze(12300));
    QCOMPARE(netFromGross(10000, 8), Grosze(9259));
    QCOMPARE(netFromGross(5000, 0), Grosze(5000));
}

// -1 can stand for a refusal because negative input is itself refused; even if "-1" were read, it
// would give -1000 and the row would fail.
void MoneyTest::readsTypedAmountsExactly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("thousandths"); // -1: refused
    QTest::newRow("grouped, comma") << "1 234,567" << qint64(1234567);
    QTest::newRow("point") << "2.5" << qint64(2500);
    QTest::newRow("whole") << "3" << qint64(3000);
    QTest::newRow("letters") << "abc" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("two separators") << "1,2,3" << qint64(-1);
    QTest::newRow("negative") << "-1" << qint64(-1);
    QTest::newRow("exponent") << "1e400" << qint64(-1);
    // Excess decimals are refused and not rounded, so a typed value is never changed silently.
    QTest::newRow("four decimals") << "1,2345" << qint64(-1);
    // In thousandths this is 10^16, which still fits a qint64, so the refusal comes from the limit
    // on amounts and not from overflow.
    QTest::newRow("beyond the largest") << "10000000000000" << qint64(-1);
}

void MoneyTest::readsTypedAmountsExactly() {
    QFETCH(QString, typed);
    QFETCH(qint64, thousandths);
    const auto read = parseThousandths(typed);
    QCOMPARE(read.value_or(-1), thousandths);
    QCOMPARE(parseGrosze(QStringLiteral("1 234,50")).value_or(-1), Grosze(123450));
    // Three decimals are one too many for grosze. The comma is read as the decimal separator, so
    // "1,234" must not turn into 1234 either.
    QVERIFY(!parseGrosze(QStringLiteral("1,234")));
}

// Numbers as the database holds them, where a binary fraction would be off
// by a little (0,1 + 0,2), or lose grosze (beyond 15 digits).
void MoneyTest::decimalsAreExact_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("sum"); // empty: does not fit
    QTest::newRow("0,1 + 0,2") << "0,1"
                               << "0,2"
                               << "0.3";
    // The sum keeps the larger number of places of the two operands, trailing zeros included,
    // hence ".00" here. It also goes past kLargestGrosze: Decimal addition is not bound by the
    // limit on amounts.
    QTest::newRow("the largest amount and a grosz") << "999 999 999,99"
                                                    << "0,01"
                                                    << "1000000000.00";
    QTest::newRow("places differ") << "1,5"
                                   << "0.25"
                                   << "1.75";
    QTest::newRow("sign") << "-10,05"
                          << "3"
                          << "-7.05";
    // The sum has 10^18 units at one place, which is 19 digits. That still fits 64 bits, so add
    // accepts it although parseDecimal takes no number that long.
    QTest::newRow("18 digits") << "99999999999999999,9"
                               << "0,1"
                               << "100000000000000000.0";
    // Adding needs a common number of places. Bringing 999999999999999999 to one place would take
    // 9999999999999999990 units, more than a qint64 can hold, so add returns no value.
    QTest::newRow("places beyond 64 bits") << "999999999999999999"
                                           << "0,5"
                                           << "";
}

void MoneyTest::decimalsAreExact() {
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, sum);
    const auto a = parseDecimal(left);
    const auto b = parseDecimal(right);
    // Both operands must parse in every row; otherwise a refused operand could pass for a sum that
    // does not fit.
    QVERIFY(a && b);
    const auto added = add(*a, *b);
    QCOMPARE(added ? added->text() : QString(), sum);
}

void MoneyTest::decimalsReadAndRound() {
    // Turns a refusal into the word "none", so accepted and refused input can be compared the same
    // way.
    const auto read = [](const char* text) {
        const auto value = parseDecimal(QString::fromUtf8(text));
        return value ? value->text() : QStringLiteral("none");
    };
    QCOMPARE(read("1 234,50"), QStringLiteral("1234.50"));
    QCOMPARE(read("-0,5"), QStringLiteral("-0.5"));
    QCOMPARE(read(".5"), QStringLiteral("0.5"));
    // The last number has 19 digits. It would fit a qint64, yet it is refused: 18 digits is the
    // longest input these tests see accepted.
    for (const char* refused : {"", "-", "1e5", "1,2,3", "abc", "1234567890123456789"})
        QCOMPARE(read(refused), QStringLiteral("none"));
    // Fewer places round halves away from zero, as the VAT act rounds.
    QCOMPARE((Decimal{1005, 3}.unitsAt(2)), std::optional<qint64>(101));
    // Decimal{-1005, 3} is -1.005, which is -100.5 units at two places and goes to -101. The extra
    // parentheses are needed because the preprocessor would otherwise take the comma inside the
    // braces as a separator of macro arguments.
    QCOMPARE((Decimal{-1005, 3}.unitsAt(2)), std::optional<qint64>(-101));
    QCOMPARE((Decimal{1004, 3}.unitsAt(2)), std::optional<qint64>(100));
    QCOMPARE((Decimal{5, 0}.unitsAt(2)), std::optional<qint64>(500));
    // Two more places would need 9 * 10^19 units, so unitsAt returns an empty optional and not a
    // wrapped number.
    QVERIFY(!(Decimal{900000000000000000, 0}.unitsAt(2)));
    // Equal by value, whatever the places.
    QVERIFY((Decimal{30, 2} == Decimal{3, 1}));
    QVERIFY((Decimal{-1, 2} < Decimal{0, 0}));
    QVERIFY((Decimal{999999999999999999, 0} == Decimal{999999999999999999, 0}));
    QVERIFY((Decimal{1, 0} < Decimal{999999999999999999, 0}));
    // Bringing the left side to one place would overflow 64 bits, so the comparison has to order
    // such values without relying on that multiplication in a qint64.
    QVERIFY((Decimal{-999999999999999999, 0} < Decimal{1, 1}));
    // What a NUMERIC gives, and text from the engine, in grosze.
    QCOMPARE(scaledValue(QVariant::fromValue(Decimal{999999999999, 3}), 2), qint64(100000000000));
    QCOMPARE(scaledValue(QStringLiteral("0.30"), 2), qint64(30));
    // The conversion goes through QVariant, so it also checks that Decimal has a text conversion
    // QVariant can find. Zeros are filled in after the point: -5 at two places is -0.05, not -0.5.
    QCOMPARE(QVariant::fromValue(Decimal{-5, 2}).toString(), QStringLiteral("-0.05"));
}

void MoneyTest::displayFormats_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("shown");
    // Taken from QLocale and not typed in, so the expected texts use the same separator character
    // as the formatter and do not hide an invisible one in the source.
    const QString nbsp = QLocale(QLocale::Polish).groupSeparator();
    QTest::newRow("f plain") << "2.5"
                             << "%2.2f"
                             << "2,50";
    QTest::newRow("f no grouping") << "1234567.891"
                                   << "%2.2f"
                                   << "1234567,89";
    QTest::newRow("f negative") << "-12.5"
                                << "%2.2f"
                                << "-12,50";
    // The value rounds to zero and the sign has to go with it; otherwise a document would show
    // "-0,00".
    QTest::newRow("f negative zero") << "-0.001"
                                     << "%2.2f"
                                     << "0,00";
    QTest::newRow("f half a grosz up") << "0.125"
                                       << "%2.2f"
                                       << "0,13";
    QTest::newRow("n grouped") << "1234.5"
                               << "%2.2n"
                               << "1" + nbsp + "234,50";
    QTest::newRow("n millions") << "1234567"
                                << "%2.2n"
                                << "1" + nbsp + "234" + nbsp + "567,00";
    // Rounding has to come before grouping: 999.999 becomes 1000.00 and only then has a thousands
    // group to set apart.
    QTest::newRow("n rounds up into a group") << "999.999"
                                              << "%2.2n"
                                              << "1" + nbsp + "000,00";
    QTest::newRow("n negative") << "-1234.5"
                                << "%2.2n"
                                << "-1" + nbsp + "234,50";
    QTest::newRow("n below a thousand") << "999.5"
                                        << "%2.2n"
                                        << "999,50";
    QTest::newRow("n the largest amount") << "999999999.99"
                                          << "%2.2n"
                                          << "999" + nbsp + "999" + nbsp + "999,99";
    QTest::newRow("quantity with its decimals") << "1234.567"
                                                << "%n"
                                                << "1" + nbsp + "234,567";
    // Without a precision, the decimals of the value are kept but trailing zeros are dropped:
    // 2.500 shows as 2,5 and 3.000 as 3.
    QTest::newRow("quantity, one decimal") << "2.500"
                                           << "%n"
                                           << "2,5";
    QTest::newRow("whole quantity") << "3.000"
                                    << "%n"
                                    << "3";
    // The precision comes from the format string, so formatDisplay caps it at 15. isDisplayFormat
    // is stricter and refuses anything above 15 outright.
    QTest::newRow("absurd precision is held to 15 places") << "0.3"
                                                           << "%2.99f"
                                                           << "0,300000000000000";
    QTest::newRow("no format: the plain number") << "1234.50"
                                                 << "%d"
                                                 << "1234,5";
}

void MoneyTest::displayFormats() {
    QFETCH(QString, value);
    QFETCH(QString, format);
    QFETCH(QString, shown);
    // The optional is dereferenced unchecked, so each value in the table must be text that
    // parseDecimal accepts.
    QCOMPARE(formatDisplay(*parseDecimal(value), format, QLocale(QLocale::Polish)), shown);
    // formatGrosze must show the same text as "%2.2n" for the same amount. The row with 999.999,
    // which is not a whole number of grosze, is left out.
    if (format == QLatin1String("%2.2n") && !value.contains(QLatin1String(".999")))
        QCOMPARE(formatGrosze(*parseDecimal(value)->unitsAt(2), QLocale(QLocale::Polish)), shown);
}

// The table fixes the wording rules. Zero złoty gets no word, while zero grosze is spelled "zero".
// A leading single thousand, million or milliard drops "jeden" (100000 is "tysiąc"), but further
// down it stays (100100000 is "milion jeden tysiąc"). Groups of zeros are skipped: 100000500 is
// "milion pięć". Numbers ending in 2 to 4 take "tysiące" or "miliony", except 12 to 14, which take
// "tysięcy" or "milionów".
void MoneyTest::amountInWords_data() {
    QTest::addColumn<Grosze>("amount");
    QTest::addColumn<QString>("words");
    const struct {
        Grosze amount;
        const char* words;
    } table[] = {
        {0, "zł zero gr"},
        {50, "zł pięćdziesiąt gr"},
        {15, "zł piętnaście gr"},
        {30, "zł trzydzieści gr"},
        {100, "jeden zł zero gr"},
        {205, "dwa zł pięć gr"},
        {1210, "dwanaście zł dziesięć gr"},
        {2100, "dwadzieścia jeden zł zero gr"},
        {10000, "sto zł zero gr"},
        {100000, "tysiąc zł zero gr"},
        {123450, "tysiąc dwieście trzydzieści cztery zł pięćdziesiąt gr"},
        {1200000, "dwanaście tysięcy zł zero gr"},
        {2222222, "dwadzieścia dwa tysiące dwieście dwadzieścia dwa zł dwadzieścia dwa gr"},
        {10100000, "sto jeden tysięcy zł zero gr"},
        {100000500, "milion pięć zł zero gr"},
        {100100000, "milion jeden tysiąc zł zero gr"},
        {200000001, "dwa miliony zł jeden gr"},
        {200200200, "dwa miliony dwa tysiące dwa zł zero gr"},
        {500000000, "pięć milionów zł zero gr"},
        {11234567890, "sto dwanaście milionów trzysta czterdzieści pięć tysięcy sześćset "
                      "siedemdziesiąt osiem zł dziewięćdziesiąt gr"},
        {99999999999, "dziewięćset dziewięćdziesiąt dziewięć milionów dziewięćset "
                      "dziewięćdziesiąt dziewięć tysięcy dziewięćset dziewięćdziesiąt dziewięć "
                      "zł dziewięćdziesiąt dziewięć gr"},
        {100000000000, "miliard zł zero gr"},
        {100100000000, "miliard jeden milion zł zero gr"},
        {99999999999999,
         "dziewięćset dziewięćdziesiąt dziewięć miliardów dziewięćset dziewięćdziesiąt "
         "dziewięć milionów dziewięćset dziewięćdziesiąt dziewięć tysięcy dziewięćset "
         "dziewięćdziesiąt dziewięć zł dziewięćdziesiąt dziewięć gr"},
        {1400, "czternaście zł zero gr"},
        {11300, "sto trzynaście zł zero gr"},
        {309, "trzy zł dziewięć gr"},
        {2200000000, "dwadzieścia dwa miliony zł zero gr"},
        {1200000000, "dwanaście milionów zł zero gr"},
    };
    // Rows are named after their amount in grosze, so a failure shows which one it was. The words
    // hold Polish letters and are decoded as UTF-8.
    for (const auto& row : table)
        QTest::newRow(QByteArray::number(row.amount).constData())
            << row.amount << QString::fromUtf8(row.words);
}

void MoneyTest::amountInWords() {
    QFETCH(Grosze, amount);
    QFETCH(QString, words);
    QLocale::setDefault(QLocale(QLocale::Polish));
    QCOMPARE(KwotaSlownie(amount), words);
}

// Polish, English and German differ in their decimal and group separators, and 1234,50 has a place
// for both. The words must not change with them. The 7 checks that a single-digit number of grosze
// is not read as seventy.
void MoneyTest::sameWordsWhateverTheLocale() {
    for (const QLocale::Language language : {QLocale::Polish, QLocale::English, QLocale::German}) {
        QLocale::setDefault(QLocale(language));
        QCOMPARE(KwotaSlownie(Grosze(123450)),
                 QStringLiteral("tysiąc dwieście trzydzieści cztery zł pięćdziesiąt gr"));
        QCOMPARE(KwotaSlownie(Grosze(7)), QStringLiteral("zł siedem gr"));
    }
}

// -1 is a case of its own because its złoty part is zero after integer division and so carries no
// sign. The last amount is one grosz above the largest one that amountInWords spells.
void MoneyTest::refusesWhatItCannotSpell_data() {
    QTest::addColumn<Grosze>("amount");
    QTest::newRow("negative") << Grosze(-500);
    QTest::newRow("negative grosze") << Grosze(-1);
    QTest::newRow("a trillion") << Grosze(100000000000000);
}

void MoneyTest::refusesWhatItCannotSpell() {
    QFETCH(Grosze, amount);
    QVERIFY_THROWS_EXCEPTION(ConversionError, KwotaSlownie(amount));
}

// Rozdziel cuts at every separator, not only the first, and still returns two entries when there
// is none, so a caller can read the second one without checking the size.
void MoneyTest::splitsAtSeparator() {
    using slownie::Rozdziel;
    QCOMPARE(Rozdziel(QStringLiteral("15"), QStringLiteral(",")), (QStringList{"15", ""}));
    QCOMPARE(Rozdziel(QStringLiteral("12,5"), QStringLiteral(",")), (QStringList{"12", "5"}));
    QCOMPARE(Rozdziel(QStringLiteral("a,b,c"), QStringLiteral(",")), (QStringList{"a", "b", "c"}));
    // The second argument picks the Polish plural. 21 takes "tysięcy", since only a bare 1 is
    // singular; 104 ends in 4 and takes "miliony"; 112 ends in 2 but belongs to the teens and
    // takes "miliardów". A first argument of 13 has no name and gives a null string.
    QCOMPARE(slownie::NazwaGrupy(5, 21), QStringLiteral("tysięcy"));
    QCOMPARE(slownie::NazwaGrupy(8, 104), QStringLiteral("miliony"));
    QCOMPARE(slownie::NazwaGrupy(11, 112), QStringLiteral("miliardów"));
    QCOMPARE(slownie::NazwaGrupy(13, 5), QString());
}

// Accepted is a percent sign, an optional width and precision, then f or n, with a precision of at
// most 15. Flags such as the minus are refused. So is "%d", although formatDisplay still falls
// back to the plain number for it.
void MoneyTest::templatesMayUseOnlySensibleFormats() {
    for (const char* good : {"%2.2f", "%2.2n", "%.3n", "%n", "%f", "%10.15f"})
        QVERIFY2(isDisplayFormat(QString::fromLatin1(good)), good);
    for (const char* bad : {"%2.16f", "%2.999999999f", "%d", "2.2f", "%2.2x", "", "%-2.2f"})
        QVERIFY2(!isDisplayFormat(QString::fromLatin1(bad)), bad);
}

namespace {

// An order worth these gross values per rate, as its VAT summary adds them.
totals::Totals orderOf(const std::vector<std::pair<QString, Grosze>>& gross) {
    totals::Totals order;
    // Rows follow the order of summaryRates, whatever the order of the argument. A rate not given
    // still gets a row, and one that summaryRates does not know is ignored and adds nothing to
    // due. Net and VAT are not filled in here; a test that needs them sets them itself.
    for (const QString& rate : totals::summaryRates()) {
        order.rows.push_back({rate});
        for (const auto& [at, value] : gross)
            if (at == rate)
                order.rows.back().gross = value;
        order.due += order.rows.back().gross;
    }
    return order;
}

// Writes each share as "rate gross net VAT", so a whole split is compared at once and a mismatch
// is readable in the test output.
QStringList sharesText(const std::vector<advances::RateShare>& shares) {
    QStringList text;
    for (const advances::RateShare& share : shares)
        text << QStringLiteral("%1 %2 %3 %4")
                    .arg(share.rate, decimalText(share.gross), decimalText(share.net),
                         decimalText(share.vat));
    return text;
}

} // namespace

using Gross = std::vector<std::pair<QString, Grosze>>;
// Needed to use the type as a data column. The alias is there because the macro cannot take a type
// name that contains a comma.
Q_DECLARE_METATYPE(Gross)

// Each rate's share of an advance is in proportion to the order's gross at
// that rate; the last rate takes what rounding leaves, so the shares add up
// to the advance to the grosz (per rate: gross, net, VAT).
void MoneyTest::advancesSplitOverTheOrdersRates_data() {
    QTest::addColumn<Gross>("order");
    QTest::addColumn<Grosze>("advance");
    QTest::addColumn<QStringList>("shares");
    QTest::newRow("one rate") << Gross{{"23", 1230000}} << Grosze(500000)
                              << QStringList{"23 5000.00 4065.04 934.96"};
    // The first share is 1000000 * 1230000 / 2310000 = 532467.53, so 532468, and the last rate
    // takes the remaining 467532. Net comes from each share's own gross: 532468 * 100 / 123 is
    // 432900.81, so 432901, and VAT is the difference, 99567.
    QTest::newRow("23 % and 8 %") << Gross{{"23", 1230000}, {"8", 1080000}} << Grosze(1000000)
                                  << QStringList{"23 5324.68 4329.01 995.67",
                                                 "8 4675.32 4329.00 346.32"};
    // Each rate is due 2/3 of a grosz. The first two round up to 1 and use up the advance, which
    // leaves 0 for the last. Its row is still listed, because the order does have a value at that
    // rate.
    QTest::newRow("rounding would give a grosz too many: the last rate takes the rest")
        << Gross{{"23", 1}, {"8", 1}, {"5", 1}} << Grosze(2)
        << QStringList{"23 0.01 0.01 0.00", "8 0.01 0.01 0.00", "5 0.00 0.00 0.00"};
    QTest::newRow("an exempt part pays no tax")
        << Gross{{"23", 333333}, {"8", 333333}, {"zw.", 333334}} << Grosze(100000)
        << QStringList{"23 333.33 271.00 62.33", "8 333.33 308.64 24.69", "zw. 333.34 333.34 0.00"};
    QTest::newRow("an advance given back")
        << Gross{{"23", 1230000}, {"8", 1080000}} << Grosze(-100000)
        << QStringList{"23 -532.47 -432.90 -99.57", "8 -467.53 -432.90 -34.63"};
    // Advance times order gross is about 10^22 here, beyond 64 bits, so the proportion cannot be
    // computed with a plain qint64 product.
    QTest::newRow("the largest amount on the largest order: no overflow")
        << Gross{{"23", kLargestGrosze}} << kLargestGrosze
        << QStringList{"23 999999999.99 813008130.07 186991869.92"};
}

void MoneyTest::advancesSplitOverTheOrdersRates() {
    QFETCH(Gross, order);
    QFETCH(Grosze, advance);
    QFETCH(QStringList, shares);
    // orderOf makes a row for every summary rate, yet the expected lists name only those with a
    // value: split leaves out rates at which the order has nothing.
    const auto split = advances::split(orderOf(order), advance);
    QCOMPARE(sharesText(split), shares);
    // Two rules hold for every split, also a negative one: net and VAT make up the gross of each
    // share, and the shares together make up the advance.
    Grosze sum = 0;
    for (const advances::RateShare& share : split) {
        sum += share.gross;
        QCOMPARE(share.net + share.vat, share.gross);
    }
    QCOMPARE(sum, advance);
}

// The final invoice: per rate the whole less the advances' shares; the
// amount due the whole less the advances received. Two advances whose
// rounding differs still leave the order's tax charged exactly once.
void MoneyTest::finalInvoiceChargesWhatAdvancesLeft() {
    totals::Totals whole = orderOf({{"23", 1230000}, {"8", 1080000}});
    for (totals::RateRow& row : whole.rows)
        if (row.gross != 0) {
            // These are the exact taxes contained in the gross: 1230000 * 23 / 123 = 230000 and
            // 1080000 * 8 / 108 = 80000. They must be set before settling, because orderOf leaves
            // them out and the advances' taxes are subtracted from them.
            row.vat = row.rate == QLatin1String("23") ? 230000 : 80000;
            row.net = row.gross - row.vat;
        }
    const auto first = advances::split(whole, 1000000);
    const auto second = advances::split(whole, 333333);
    const advances::Settlement settled = advances::settle(whole, {first, second});
    QCOMPARE(settled.due, Grosze(2310000 - 1000000 - 333333));
    // Starting at zero means that a rate missing from the settlement counts as no tax, and the
    // totals below then fail.
    Grosze vat23 = 0, vat8 = 0;
    for (const advances::RateShare& row : settled.rates) {
        if (row.rate == QLatin1String("23"))
            vat23 = row.vat;
        if (row.rate == QLatin1String("8"))
            vat8 = row.vat;
        QCOMPARE(row.net + row.vat, row.gross);
    }
    // Index 0 is the 23% share and index 1 the 8% one, as split keeps the order of the summary
    // rows. For 23% the advances carry 99567 and 33189, which leaves 97244 for the final invoice.
    QCOMPARE(vat23 + first[0].vat + second[0].vat, Grosze(230000));
    QCOMPARE(vat8 + first[1].vat + second[1].vat, Grosze(80000));
    // An order worth nothing gives no proportion to divide by, so split throws instead of
    // returning shares.
    QVERIFY_THROWS_EXCEPTION(DbError, advances::split(orderOf({}), 100));
}

// Runs the tests without creating an application object, so nothing here may depend on one or on
// an event loop. The moc include after it is needed because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_APPLESS_MAIN(MoneyTest)
#include "tst_money.moc"

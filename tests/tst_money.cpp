// Roundings, display formats and the amount in Polish words.

#include "printing/kwotaslownie.h"
#include "printing/money.h"

#include <QTest>

class MoneyTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void roundsToCentsHalfToEven_data();
    void roundsToCentsHalfToEven();
    void lineAmountsRoundEachOnTheirOwn();
    void fourDecimalSumRoundsEveryPartialSum();
    void displayFormats_data();
    void displayFormats();

    void amountInWords_data();
    void amountInWords();
    void sameWordsWithDecimalPointOrComma();
    void refusesWhatItCannotSpell_data();
    void refusesWhatItCannotSpell();
    void splitsAtSeparator();
};

void MoneyTest::roundsToCentsHalfToEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("cents");
    QTest::newRow("0.125 half to even, down") << 0.125 << 0.12;
    QTest::newRow("0.375 half to even, up") << 0.375 << 0.38;
    QTest::newRow("0.575 is below the half in binary") << 2.5 * 23 / 100 << 0.57;
    QTest::newRow("3.075 is the half in binary") << 2.5 + 2.5 * 23 / 100 << 3.08;
    QTest::newRow("10.05 at 23%") << 10.05 * 23 / 100 << 2.31;
    QTest::newRow("negative half") << -0.125 << -0.12;
    QTest::newRow("whole") << 7.0 << 7.0;
}

void MoneyTest::roundsToCentsHalfToEven() {
    QFETCH(double, value);
    QFETCH(double, cents);
    QCOMPARE(roundToCents(value), cents);
}

void MoneyTest::lineAmountsRoundEachOnTheirOwn() {
    struct Case {
        double quantity, price, rate, net, vat, gross;
    };
    const Case cases[] = {
        {1, 100.00, 8, 100.00, 8.00, 108.00},
        {1, 2.50, 23, 2.50, 0.57, 3.08}, // a cent above net + VAT
        {3, 10.05, 23, 30.15, 6.93, 37.08},
        {2.5, 12.50, 8, 31.25, 2.50, 33.75},
        {1, 50.00, 0, 50.00, 0.00, 50.00},
    };
    for (const Case& c : cases) {
        const double net = c.quantity * c.price;
        QCOMPARE(roundToCents(net), c.net);
        QCOMPARE(roundToCents(net * c.rate / 100), c.vat);
        QCOMPARE(roundToCents(net + net * c.rate / 100), c.gross);
    }
}

void MoneyTest::fourDecimalSumRoundsEveryPartialSum() {
    FixedSum4 sum;
    for (double gross : {0.1, 0.2, 3.08, 1234.5, 0.03125, 0.09375})
        sum.add(gross);
    // 0.03125 -> 0.0312 and 0.09375 -> 0.0938 (exact halves go to even).
    QCOMPARE(sum.value(), 1238.005);
    FixedSum4 empty;
    QCOMPARE(empty.value(), 0.0);
}

void MoneyTest::displayFormats_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("shown");
    const QString nbsp = QLocale(QLocale::Polish).groupSeparator();
    QTest::newRow("f plain") << 2.5 << "%2.2f"
                             << "2,50";
    QTest::newRow("f no grouping") << 1234567.891 << "%2.2f"
                                   << "1234567,89";
    QTest::newRow("f negative") << -12.5 << "%2.2f"
                                << "-12,50";
    QTest::newRow("f negative zero") << -0.001 << "%2.2f"
                                     << "0,00";
    QTest::newRow("n grouped") << 1234.5 << "%2.2n"
                               << "1" + nbsp + "234,50";
    QTest::newRow("n millions") << 1234567.0 << "%2.2n"
                                << "1" + nbsp + "234" + nbsp + "567,00";
    QTest::newRow("n rounds up into a group") << 999.999 << "%2.2n"
                                              << "1" + nbsp + "000,00";
    QTest::newRow("n negative") << -1234.5 << "%2.2n"
                                << "-1" + nbsp + "234,50";
    QTest::newRow("n below a thousand") << 999.5 << "%2.2n"
                                        << "999,50";
}

void MoneyTest::displayFormats() {
    QFETCH(double, value);
    QFETCH(QString, format);
    QFETCH(QString, shown);
    QCOMPARE(formatDisplay(value, format, QLocale(QLocale::Polish)), shown);
    if (format == QLatin1String("%2.2f"))
        QCOMPARE(formatFixed2(value), shown);
    else
        QCOMPARE(formatNumber2(value, QLocale(QLocale::Polish)), shown);
}

void MoneyTest::amountInWords_data() {
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("words");
    const struct {
        double amount;
        const char* words;
    } table[] = {
        {0, "zł zero gr"},
        {0.5, "zł pięćdziesiąt gr"},
        {0.15, "zł piętnaście gr"},
        {1, "jeden zł zero gr"},
        {2.05, "dwa zł pięć gr"},
        {12.10, "dwanaście zł dziesięć gr"},
        {21, "dwadzieścia jeden zł zero gr"},
        {100, "sto zł zero gr"},
        {1000, "tysiąc zł zero gr"},
        {1234.50, "tysiąc dwieście trzydzieści cztery zł pięćdziesiąt gr"},
        {12000, "dwanaście tysięcy zł zero gr"},
        {22222.22, "dwadzieścia dwa tysiące dwieście dwadzieścia dwa zł dwadzieścia dwa gr"},
        {101000, "sto jeden tysięcy zł zero gr"},
        {1000005, "milion pięć zł zero gr"},
        {1001000, "milion jeden tysiąc zł zero gr"},
        {2000000.01, "dwa miliony zł jeden gr"},
        {2002002, "dwa miliony dwa tysiące dwa zł zero gr"},
        {5000000, "pięć milionów zł zero gr"},
        {112345678.90, "sto dwanaście milionów trzysta czterdzieści pięć tysięcy sześćset "
                       "siedemdziesiąt osiem zł dziewięćdziesiąt gr"},
        {1000000000, "miliard zł zero gr"},
        {1001000000, "miliard jeden milion zł zero gr"},
        {999999999999.99,
         "dziewięćset dziewięćdziesiąt dziewięć miliardów dziewięćset dziewięćdziesiąt "
         "dziewięć milionów dziewięćset dziewięćdziesiąt dziewięć tysięcy dziewięćset "
         "dziewięćdziesiąt dziewięć zł dziewięćdziesiąt dziewięć gr"},
        {3.129, "trzy zł dwanaście gr"},  // cut, not rounded
        {0.1 + 0.2, "zł trzydzieści gr"}, // 15 significant digits: 0,3
        {14, "czternaście zł zero gr"},
        {113, "sto trzynaście zł zero gr"},
        {3.09, "trzy zł dziewięć gr"},
        {22000000, "dwadzieścia dwa miliony zł zero gr"},
        {12000000, "dwanaście milionów zł zero gr"},
    };
    for (const auto& row : table)
        QTest::newRow(QByteArray::number(row.amount, 'f', 4).constData())
            << row.amount << QString::fromUtf8(row.words);
}

void MoneyTest::amountInWords() {
    QFETCH(double, amount);
    QFETCH(QString, words);
    QLocale::setDefault(QLocale(QLocale::Polish));
    QCOMPARE(KwotaSlownie(amount), words);
}

void MoneyTest::sameWordsWithDecimalPointOrComma() {
    for (const QLocale::Language language : {QLocale::Polish, QLocale::English, QLocale::German}) {
        QLocale::setDefault(QLocale(language));
        QCOMPARE(KwotaSlownie(1234.5),
                 QStringLiteral("tysiąc dwieście trzydzieści cztery zł pięćdziesiąt gr"));
        QCOMPARE(KwotaSlownie(0.07), QStringLiteral("zł siedem gr"));
    }
}

void MoneyTest::refusesWhatItCannotSpell_data() {
    QTest::addColumn<double>("amount");
    QTest::newRow("negative") << -5.0;
    QTest::newRow("negative grosze") << -0.01;
    QTest::newRow("a trillion") << 1e12;
    QTest::newRow("not a number") << std::nan("");
}

void MoneyTest::refusesWhatItCannotSpell() {
    QFETCH(double, amount);
    QVERIFY_THROWS_EXCEPTION(ConversionError, KwotaSlownie(amount));
}

void MoneyTest::splitsAtSeparator() {
    using slownie::Rozdziel;
    QCOMPARE(Rozdziel(QStringLiteral("15"), QStringLiteral(",")), (QStringList{"15", ""}));
    QCOMPARE(Rozdziel(QStringLiteral("12,5"), QStringLiteral(",")), (QStringList{"12", "5"}));
    QCOMPARE(Rozdziel(QStringLiteral("a,b,c"), QStringLiteral(",")), (QStringList{"a", "b", "c"}));
    QCOMPARE(slownie::NazwaGrupy(5, 21), QStringLiteral("tysięcy"));
    QCOMPARE(slownie::NazwaGrupy(8, 104), QStringLiteral("miliony"));
    QCOMPARE(slownie::NazwaGrupy(11, 112), QStringLiteral("miliardów"));
    QCOMPARE(slownie::NazwaGrupy(13, 5), QString());
}

QTEST_APPLESS_MAIN(MoneyTest)
#include "tst_money.moc"

// The shared datasets on a real database: current row, states, writes that
// touch exactly one row, keys, master and detail, re-query, reading on demand.

#include "support/testprogram.h"

#include "data/dberror.h"
#include "data/tform3.h"

#include <QSqlQuery>
#include <QTest>

namespace {

// A count through a separate connection: only what is committed is seen.
int committedCount(const QString& database, const QString& table, const QString& where = {}) {
    Connection other(QStringLiteral("observer"));
    other.setDatabase(database);
    other.open();
    QSqlQuery query(other.db());
    query.exec(QStringLiteral("select count(*) from %1 %2").arg(table, where));
    query.next();
    return query.value(0).toInt();
}

void addDocument(Dataset& qdok, const QString& type) {
    qdok.append();
    qdok.setValue(QStringLiteral("TYP"), type);
    qdok.post();
}

void addLine(Dataset& qzestaw, const QString& name) {
    qzestaw.append();
    qzestaw.setValue(QStringLiteral("NAZWA"), name);
    qzestaw.post();
}

QStringList column(Dataset& dataset, const QString& field) {
    QStringList values;
    for (dataset.first(); !dataset.eof(); dataset.next())
        values << dataset.text(field);
    return values;
}

} // namespace

class DatasetTest : public QObject {
    Q_OBJECT
private slots:
    void equalRowsAreUpdatedAndDeletedOneByOne();
    void savesAndDeletesAreCommittedAtOnce();
    void keysComeFromGeneratorsOnlyWhenEmpty();
    void newDocumentStartsWithZeroPaid();
    void detailFollowsMasterRow();
    void failedRequeryLeavesDatasetClosed();
    void failedSaveKeepsPendingRow();
    void editOnEmptyDatasetStartsNewRow();
    void cancelRestoresSavedValues();
    void typedTextIsBoundAsParameter_data();
    void typedTextIsBoundAsParameter();
    void numbersTypedAsTextAreCheckedOnEntry();
    void rowsAreReadAsNeeded();
    void fieldsIgnoreCaseAndEmptyIsNull();
};

void DatasetTest::equalRowsAreUpdatedAndDeletedOneByOne() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    Dataset& qjedn = data.qjedn;
    for (int i = 0; i < 2; ++i) {
        qjedn.append();
        qjedn.setValue(QStringLiteral("nazwa"), QStringLiteral("worek"));
        qjedn.post();
    }
    const int before = qjedn.recordCount();

    qjedn.close();
    qjedn.open();
    QVERIFY(column(qjedn, QStringLiteral("NAZWA")).count(QStringLiteral("worek")) == 2);
    for (qjedn.first(); qjedn.text(QStringLiteral("NAZWA")) != QStringLiteral("worek");)
        qjedn.next();
    qjedn.edit();
    qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("worek 25 kg"));
    qjedn.post();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'worek'"), 1);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'worek 25 kg'"),
             1);

    qjedn.remove();
    QCOMPARE(qjedn.recordCount(), before - 1);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'worek'"), 1);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa like 'worek%'"), 1);
}

void DatasetTest::savesAndDeletesAreCommittedAtOnce() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    data.qklienci.append();
    data.qklienci.setValue(QStringLiteral("KLIENT"), QStringLiteral("Żółć i Syn Sp. z o.o."));
    data.qklienci.post();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "kontrachent",
                            "where klient = 'Żółć i Syn Sp. z o.o.'"),
             1);
    QCOMPARE(data.qklienci.text(QStringLiteral("klient")), QStringLiteral("Żółć i Syn Sp. z o.o."));
    data.qklienci.remove();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "kontrachent"), 0);
    QVERIFY(data.qklienci.isEmpty());
}

void DatasetTest::keysComeFromGeneratorsOnlyWhenEmpty() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    data.tidp.append();
    data.tidp.post();
    const int first = data.tidp.value(QStringLiteral("IDP")).toInt();
    data.tidp.append();
    data.tidp.post();
    QCOMPARE(data.tidp.value(QStringLiteral("IDP")).toInt(), first + 1);

    data.qklienci.append();
    data.qklienci.setValue(QStringLiteral("IDK"), 500);
    data.qklienci.post();
    QCOMPARE(data.qklienci.value(QStringLiteral("IDK")).toInt(), 500);
    data.qklienci.append();
    data.qklienci.post();
    QCOMPARE(data.qklienci.value(QStringLiteral("IDK")).toInt(), 1);
}

void DatasetTest::newDocumentStartsWithZeroPaid() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    data.qdok.append();
    const QVariant paid = data.qdok.value(QStringLiteral("ZAPALACONOGOT"));
    QVERIFY(!paid.isNull());
    QCOMPARE(paid.toDouble(), 0.0);
    data.qdok.post();
    QVERIFY(data.qdok.value(QStringLiteral("IDEN")).toInt() > 0);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "dok", "where zapalaconogot = 0"), 1);
}

void DatasetTest::detailFollowsMasterRow() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    addDocument(data.qdok, QStringLiteral("Faktura VAT"));
    const int firstDocument = data.qdok.value(QStringLiteral("IDEN")).toInt();
    QVERIFY(data.qzestaw.isEmpty());
    addLine(data.qzestaw, QStringLiteral("Tynk gipsowy"));
    QCOMPARE(data.qzestaw.value(QStringLiteral("LP")).toInt(), firstDocument);
    addLine(data.qzestaw, QStringLiteral("Malowanie"));

    addDocument(data.qdok, QStringLiteral("Rachunek"));
    QVERIFY(data.qzestaw.isActive());
    QVERIFY(data.qzestaw.isEmpty());
    addLine(data.qzestaw, QStringLiteral("Wywóz gruzu"));

    data.qdok.first();
    QCOMPARE(column(data.qzestaw, QStringLiteral("NAZWA")),
             (QStringList{QStringLiteral("Tynk gipsowy"), QStringLiteral("Malowanie")}));
    data.qdok.next();
    QCOMPARE(column(data.qzestaw, QStringLiteral("NAZWA")),
             QStringList{QStringLiteral("Wywóz gruzu")});

    // Deleting a document leaves its lines stored but never shown again.
    data.qdok.first();
    data.qdok.remove();
    QCOMPARE(column(data.qzestaw, QStringLiteral("NAZWA")),
             QStringList{QStringLiteral("Wywóz gruzu")});
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "zestaw"), 3);
}

void DatasetTest::failedRequeryLeavesDatasetClosed() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    Dataset& qdok = data.qdok;
    qdok.close();
    qdok.sql().clear();
    qdok.sql() << QStringLiteral("select * from dok") << QStringLiteral(" where nieistniejaca=1");
    try {
        qdok.open();
        QFAIL("a query naming a missing column must fail");
    } catch (const DbError& error) {
        QVERIFY2(error.message().contains(QLatin1String("NIEISTNIEJACA")),
                 qPrintable(error.message()));
    }
    QVERIFY(!qdok.isActive());
    QVERIFY(!data.qzestaw.isActive());
    QVERIFY_THROWS_EXCEPTION(DbError, qdok.value(QStringLiteral("NR")));
}

void DatasetTest::failedSaveKeepsPendingRow() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    data.qjedn.append();
    data.qjedn.setValue(QStringLiteral("NAZWA"), QString(200, QLatin1Char('x')));
    QVERIFY_THROWS_EXCEPTION(DbError, data.qjedn.post());
    QCOMPARE(data.qjedn.state(), Dataset::State::Insert);
    data.qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("paleta"));
    data.qjedn.post();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'paleta'"), 1);
}

void DatasetTest::editOnEmptyDatasetStartsNewRow() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    QVERIFY(data.tfirma.isEmpty());
    data.tfirma.edit();
    QCOMPARE(data.tfirma.state(), Dataset::State::Insert);
    data.tfirma.setValue(QStringLiteral("KWOTA"), 123.45);
    data.tfirma.post();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "firma"), 1);
}

void DatasetTest::cancelRestoresSavedValues() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    Dataset& tnr = data.tnr;
    const int counter = tnr.value(QStringLiteral("NRFAK")).toInt();
    tnr.edit();
    tnr.setValue(QStringLiteral("NRFAK"), counter + 10);
    tnr.cancelUpdates();
    QCOMPARE(tnr.value(QStringLiteral("NRFAK")).toInt(), counter);

    const int units = data.qjedn.recordCount();
    data.qjedn.append();
    data.qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("porzucona"));
    data.qjedn.cancelUpdates();
    QCOMPARE(data.qjedn.recordCount(), units);
    QCOMPARE(data.qjedn.state(), Dataset::State::Browse);
}

void DatasetTest::typedTextIsBoundAsParameter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("apostrophe") << "o'b" << QStringList{"O'Brien Budowa"};
    QTest::newRow("polish letters, any case") << "żAK" << QStringList{"Łukasz Żak"};
    QTest::newRow("percent keeps its meaning")
        << "%" << QStringList{"Łukasz Żak", "O'Brien Budowa", "Obi 100% stal"};
    QTest::newRow("underscore keeps its meaning")
        << "O_" << QStringList{"O'Brien Budowa", "Obi 100% stal"};
    QTest::newRow("statement text stays text") << "'; delete from kontrachent; --" << QStringList{};
}

void DatasetTest::typedTextIsBoundAsParameter() {
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram test;
    TForm3& data = test.start().Form3();
    for (const QString& name : {QStringLiteral("O'Brien Budowa"), QStringLiteral("Łukasz Żak"),
                                QStringLiteral("Obi 100% stal")}) {
        data.qklienci.append();
        data.qklienci.setValue(QStringLiteral("KLIENT"), name);
        data.qklienci.post();
    }
    Dataset& q = data.qklienci;
    q.close();
    q.sql().clear();
    q.sql() << QStringLiteral("select * from kontrachent")
            << QStringLiteral(
                   " where upper(klient) like '%' || upper(:szuk) || '%' order by klient");
    q.setParam(QStringLiteral("szuk"), typed);
    q.open();
    QCOMPARE(column(q, QStringLiteral("KLIENT")), expected);
}

void DatasetTest::numbersTypedAsTextAreCheckedOnEntry() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    data.qzestaw.append();
    data.qzestaw.setValue(QStringLiteral("ILOSC"), QStringLiteral("1 234,5"));
    QCOMPARE(data.qzestaw.number(QStringLiteral("ILOSC")), 1234.5);
    try {
        data.qzestaw.setValue(QStringLiteral("ILOSC"), QStringLiteral("dwa"));
        QFAIL("text that is no number must be refused");
    } catch (const DbError& error) {
        QVERIFY(error.message().contains(QStringLiteral("„dwa” nie jest poprawną liczbą")));
    }
    QCOMPARE(data.qzestaw.number(QStringLiteral("ILOSC")), 1234.5);
}

void DatasetTest::rowsAreReadAsNeeded() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    Dataset& q = data.qprodukty;
    for (int i = 0; i < 150; ++i) {
        q.append();
        q.setValue(QStringLiteral("NAZWA"),
                   QStringLiteral("Produkt %1").arg(i, 3, 10, QLatin1Char('0')));
        q.post();
    }
    q.setFetchBatch(20);
    q.open();
    QCOMPARE(q.fetchedCount(), 20);
    QVERIFY(q.canFetchMore());
    // A row appended now stays after the rows still to be read.
    q.append();
    q.setValue(QStringLiteral("NAZWA"), QStringLiteral("AAA nowy"));
    q.post();
    QCOMPARE(q.recordCount(), 151);
    q.last();
    QCOMPARE(q.text(QStringLiteral("NAZWA")), QStringLiteral("AAA nowy"));
    q.prior();
    QCOMPARE(q.text(QStringLiteral("NAZWA")), QStringLiteral("Produkt 149"));
}

void DatasetTest::fieldsIgnoreCaseAndEmptyIsNull() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    data.qdok.append();
    QVERIFY(data.qdok.isNull(QStringLiteral("nr")));
    QCOMPARE(data.qdok.text(QStringLiteral("Nr")), QString());
    data.qdok.setValue(QStringLiteral("nr"), QStringLiteral("1/2026"));
    QCOMPARE(data.qdok.text(QStringLiteral("NR")), QStringLiteral("1/2026"));
    QVERIFY_THROWS_EXCEPTION(DbError, data.qdok.value(QStringLiteral("NIEMA")));
}

QTEST_MAIN(DatasetTest)
#include "tst_dataset.moc"

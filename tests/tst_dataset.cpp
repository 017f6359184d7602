// The shared datasets on a real database: current row, states, writes that
// touch exactly one row, keys, master and detail, re-query, reading on demand.

#include "support/reusedslot.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/statement.h"
#include "core/errors.h"
#include "windows/kit/dbgrid.h"

#include <QElapsedTimer>
#include <QFile>

#include <QSqlQuery>
#include <QTest>

namespace {

// A count through a separate connection: only what is committed is seen.
int committedCount(const QString& database, const QString& table, const QString& where = {}) {
    // The table name and the where clause are pasted into the statement as they come, so a text
    // value in a condition must already carry its SQL quotes.
    Connection other(QStringLiteral("observer"));
    other.setDatabase(database);
    other.open();
    QSqlQuery query(other.db());
    query.exec(QStringLiteral("select count(*) from %1 %2").arg(table, where));
    query.next();
    return query.value(0).toInt();
}

// Leaves the new document as the current row, so a caller can read its key from the dataset right
// away and lines added next belong to it.
void addDocument(Dataset& qdok, const QString& type) {
    qdok.append();
    qdok.setValue(QStringLiteral("TYP"), type);
    qdok.post();
}

// The line gets no document number here. It relies on the detail dataset to fill LP from the
// current document, so a document has to be added or selected first.
void addLine(Dataset& qzestaw, const QString& name) {
    qzestaw.append();
    qzestaw.setValue(QStringLiteral("NAZWA"), name);
    qzestaw.setValue(QStringLiteral("ILOSC"), 1);
    qzestaw.setValue(QStringLiteral("CENAN"), 10);
    qzestaw.setValue(QStringLiteral("VAT"), QStringLiteral("23"));
    qzestaw.post();
}

// Runs statements on the database through a connection of their own.
void runOn(const QString& database, const QStringList& statements) {
    // Used before the program is started, to put triggers and the like in place. A statement that
    // fails throws with its own text, so a test does not run on against a half prepared database.
    Connection other(QStringLiteral("setup"));
    other.setDatabase(database);
    other.open();
    QSqlQuery query(other.db());
    for (const QString& statement : statements)
        if (!query.exec(statement))
            throw std::runtime_error(statement.toStdString());
}

// Walks the whole dataset and leaves it at the end. A caller that needs a certain current row must
// move there after the call, not before it.
QStringList column(Dataset& dataset, const QString& field) {
    QStringList values;
    for (dataset.first(); !dataset.eof(); dataset.next())
        values << dataset.text(field);
    return values;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without the ending. Every test builds its own TestProgram, so a test must
// not count on rows left by another.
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
    void failedCommitIsReportedAndCanBeRetried();
    void fullDiskIsReportedAndSaveWorksOnceSpaceIsFree();
    void valuesAreStoredExactly();
    void amountsComeBackExactly();
    void cancelledNewRowLeavesGridAsBefore_data();
    void cancelledNewRowLeavesGridAsBefore();
    void failureWhileReadingFirstRowsClosesDataset();
    void numbersBeyondWhatPrintsExactlyAreRefused_data();
    void numbersBeyondWhatPrintsExactlyAreRefused();
    void editOnEmptyDatasetStartsNewRow();
    void cancelRestoresSavedValues();
    void typedTextIsBoundAsParameter_data();
    void typedTextIsBoundAsParameter();
    void numbersTypedAsTextAreCheckedOnEntry();
    void rowsAreReadAsNeeded();
    void fieldsIgnoreCaseAndEmptyIsNull();
    void anotherDesksChangeIsNeverOverwritten();
    void writesFindTheirRowByItsOwnKey();
    void aListedRowIsReadAgainByItsKeyOrRefused();
};

// Two rows with the same name can be told apart only by their key. The test changes one of them,
// then deletes it, and counts after both steps that its twin was left alone.
void DatasetTest::equalRowsAreUpdatedAndDeletedOneByOne() {
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& qjedn = data.qjedn;
    for (int i = 0; i < 2; ++i) {
        qjedn.append();
        qjedn.setValue(QStringLiteral("nazwa"), QStringLiteral("worek"));
        qjedn.post();
    }
    // Taken after both rows are in, so the delete further down must bring the count to exactly one
    // less.
    const int before = qjedn.recordCount();

    // Closing and opening again makes the rows come from the database and not from what the two
    // posts left in memory.
    qjedn.close();
    qjedn.open();
    QVERIFY(column(qjedn, QStringLiteral("NAZWA")).count(QStringLiteral("worek")) == 2);
    // The loop has no check for the end of the dataset. It stops only because the line above has
    // proved that two such rows exist.
    for (qjedn.first(); qjedn.text(QStringLiteral("NAZWA")) != QStringLiteral("worek");)
        qjedn.next();
    qjedn.edit();
    qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("worek 25 kg"));
    qjedn.post();
    // Of two rows named worek one must remain and one must carry the new name. An update that
    // searched by name would give 0 and 2.
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'worek'"), 1);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'worek 25 kg'"),
             1);

    // The row just renamed is still current after post, so this is the one deleted. With one worek
    // left and one row matching worek%, the renamed row is gone and the other stayed.
    qjedn.remove();
    QCOMPARE(qjedn.recordCount(), before - 1);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'worek'"), 1);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa like 'worek%'"), 1);
}

// The counts come from a second connection straight after each call, with nothing in between that
// could commit later. The Polish letters must also survive both the write and the comparison
// inside the engine.
void DatasetTest::savesAndDeletesAreCommittedAtOnce() {
    TestProgram test;
    DataModule& data = test.start().data();
    data.qklienci.append();
    data.qklienci.setValue(QStringLiteral("KLIENT"), QStringLiteral("Żółć i Syn Sp. z o.o."));
    data.qklienci.post();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "kontrachent",
                            "where klient = 'Żółć i Syn Sp. z o.o.'"),
             1);
    QCOMPARE(data.qklienci.text(QStringLiteral("klient")), QStringLiteral("Żółć i Syn Sp. z o.o."));
    data.qklienci.remove();
    // Counts the whole table without a condition, so the added client must have been its only row.
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "kontrachent"), 0);
    QVERIFY(data.qklienci.isEmpty());
}

// Covers both sources of a key: left empty, it is filled on saving; given by the caller, it is
// kept.
void DatasetTest::keysComeFromGeneratorsOnlyWhenEmpty() {
    TestProgram test;
    DataModule& data = test.start().data();
    data.tidp.append();
    data.tidp.post();
    // The key is read from the row without opening the dataset again, so post must bring the
    // generated value back into it.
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
    // The generated key is 1 although 500 is already stored. A key given by hand neither moves the
    // generator on nor serves as a highest value to count from.
    QCOMPARE(data.qklienci.value(QStringLiteral("IDK")).toInt(), 1);
}

void DatasetTest::newDocumentStartsWithZeroPaid() {
    TestProgram test;
    DataModule& data = test.start().data();
    data.qdok.append();
    // Read before post: the zero has to be in the row as soon as it is appended, not only once it
    // is stored.
    const QVariant paid = data.qdok.value(QStringLiteral("ZAPALACONOGOT"));
    QVERIFY(!paid.isNull());
    // An amount is optional here, so an empty field and a zero are different results. Only a real
    // zero passes.
    QCOMPARE(data.qdok.grosze(QStringLiteral("ZAPALACONOGOT")), std::optional<qint64>(0));
    data.qdok.post();
    QVERIFY(data.qdok.value(QStringLiteral("IDEN")).toInt() > 0);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "dok", "where zapalaconogot = 0"), 1);
}

void DatasetTest::detailFollowsMasterRow() {
    TestProgram test;
    DataModule& data = test.start().data();
    addDocument(data.qdok, QStringLiteral("Faktura VAT"));
    const int firstDocument = data.qdok.value(QStringLiteral("IDEN")).toInt();
    // The new document has become the current master row, and the detail must already show its
    // empty set of lines.
    QVERIFY(data.qzestaw.isEmpty());
    addLine(data.qzestaw, QStringLiteral("Tynk gipsowy"));
    // addLine sets no LP, so the equality shows that the detail took the key of the current
    // document by itself.
    QCOMPARE(data.qzestaw.value(QStringLiteral("LP")).toInt(), firstDocument);
    addLine(data.qzestaw, QStringLiteral("Malowanie"));

    addDocument(data.qdok, QStringLiteral("Rachunek"));
    // Both checks are needed: a detail that is open without rows is not the same as one that was
    // closed when the master moved.
    QVERIFY(data.qzestaw.isActive());
    QVERIFY(data.qzestaw.isEmpty());
    addLine(data.qzestaw, QStringLiteral("Wywóz gruzu"));

    // Only the master is moved. The detail must follow by itself and show the lines in the order
    // they were added.
    data.qdok.first();
    QCOMPARE(column(data.qzestaw, QStringLiteral("NAZWA")),
             (QStringList{QStringLiteral("Tynk gipsowy"), QStringLiteral("Malowanie")}));
    data.qdok.next();
    QCOMPARE(column(data.qzestaw, QStringLiteral("NAZWA")),
             QStringList{QStringLiteral("Wywóz gruzu")});

    // Deleting a document leaves its lines stored but never shown again.
    data.qdok.first();
    // The following document becomes current after the delete, so the detail has to switch to its
    // single line.
    data.qdok.remove();
    QCOMPARE(column(data.qzestaw, QStringLiteral("NAZWA")),
             QStringList{QStringLiteral("Wywóz gruzu")});
    // Two lines of the deleted document and one of the other are still in the table.
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "zestaw"), 3);
}

void DatasetTest::failedRequeryLeavesDatasetClosed() {
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& qdok = data.qdok;
    qdok.close();
    // The statement is kept as a list of lines that can be edited in place, so the old text has to
    // be cleared before new lines are added.
    qdok.sql().clear();
    qdok.sql() << QStringLiteral("select * from dok") << QStringLiteral(" where nieistniejaca=1");
    try {
        qdok.open();
        QFAIL("a query naming a missing column must fail");
    } catch (const UserError& error) {
        // The column is written in small letters in the query but looked for in capitals, because
        // the engine turns unquoted names into capitals before it reports them.
        QVERIFY2(error.message().contains(QLatin1String("NIEISTNIEJACA")),
                 qPrintable(error.message()));
    }
    QVERIFY(!qdok.isActive());
    // The detail has no master row to follow any more, so it must be closed together with its
    // master.
    QVERIFY(!data.qzestaw.isActive());
    // Reading a field of a closed dataset has to throw. An empty value could be taken for an empty
    // field.
    QVERIFY_THROWS_EXCEPTION(DbError, qdok.value(QStringLiteral("NR")));
}

void DatasetTest::failedSaveKeepsPendingRow() {
    TestProgram test;
    DataModule& data = test.start().data();
    data.qjedn.append();
    // The text is longer than the field can store, but setValue takes it. The error is expected
    // only from post, when the engine refuses the row.
    data.qjedn.setValue(QStringLiteral("NAZWA"), QString(200, QLatin1Char('x')));
    QVERIFY_THROWS_EXCEPTION(DbError, data.qjedn.post());
    // Still being in Insert means the same row can be corrected and posted again without a second
    // append.
    QCOMPARE(data.qjedn.state(), Dataset::State::Insert);
    data.qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("paleta"));
    data.qjedn.post();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki", "where nazwa = 'paleta'"), 1);
}

// A commit the engine refuses (as with a full disk) is an error, leaves the
// row pending and nothing stored; once the cause is gone the same post works
// at once, with no lock left behind by the failed attempt.
void DatasetTest::failedCommitIsReportedAndCanBeRetried() {
    // The trigger fires on commit and looks for a row named odmowa. The insert or update itself
    // therefore succeeds and only the commit that follows fails, which is the case this test
    // needs.
    TestProgram test;
    runOn(test.path("bazavx.gdb"),
          {QStringLiteral("create exception odmowa 'zatwierdzenie odrzucone'"),
           QStringLiteral("create trigger odmowa_zapisu on transaction commit as begin "
                          "if (exists(select 1 from jednostki where nazwa = 'odmowa')) then "
                          "exception odmowa; end")});
    DataModule& data = test.start().data();
    Dataset& qjedn = data.qjedn;
    const QString database = test.path("bazavx.gdb");
    // The database comes with units of its own, so later counts are compared with this number and
    // not with zero.
    const int units = committedCount(database, "jednostki");

    qjedn.append();
    qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("odmowa"));
    try {
        qjedn.post();
        QFAIL("a refused commit must be an error");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(QLatin1String("zatwierdzenie odrzucone")),
                 qPrintable(error.message()));
    }
    QCOMPARE(qjedn.state(), Dataset::State::Insert);
    // The insert had already been carried out when the commit was refused, so an unchanged count
    // shows that it was rolled back.
    QCOMPARE(committedCount(database, "jednostki"), units);

    // A lock left by the refused attempt would make the next save wait. The two second limit turns
    // such a wait into a failure of the test.
    QElapsedTimer retry;
    retry.start();
    qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("paleta"));
    qjedn.post();
    QVERIFY(retry.elapsed() < 2000);
    QCOMPARE(committedCount(database, "jednostki", "where nazwa = 'paleta'"), 1);

    // The same for a changed row and for a delete of a row the trigger refuses.
    qjedn.edit();
    qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("odmowa"));
    QVERIFY_THROWS_EXCEPTION(DbError, qjedn.post());
    // The state has to be Edit and not Insert: the next post must update the existing row instead
    // of adding another.
    QCOMPARE(qjedn.state(), Dataset::State::Edit);
    qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("paleta EUR"));
    qjedn.post();
    QCOMPARE(committedCount(database, "jednostki", "where nazwa = 'paleta EUR'"), 1);
    // One insert went through, and the later edit only renamed that row, so the table has grown by
    // one.
    QCOMPARE(committedCount(database, "jednostki"), units + 1);
}

// The program folder on a small filesystem that is then filled up: a save
// fails as what it is, keeps the row, and works at once when space is freed.
// Needs the right to mount (root); skipped elsewhere.
void DatasetTest::fullDiskIsReportedAndSaveWorksOnceSpaceIsFree() {
    // Starts without databases because the small filesystem is mounted over the folder, which
    // would hide files put there earlier. They are copied in after the mount.
    TestProgram test(TestProgram::Databases::None);
    // Declared after the TestProgram and so destroyed before it, which takes the filesystem away
    // while the folder still belongs to the test.
    SmallDisk disk(test.folder(), QStringLiteral("12m"));
    if (!disk.mounted())
        QSKIP("a small filesystem needs the right to mount");
    copyTemplateDatabase(QStringLiteral("bazavx.gdb"), test.path("bazavx.gdb"));
    copyTemplateDatabase(QStringLiteral("database.gdb"), test.path("database.gdb"));
    {
        DataModule& data = test.start().data();
        disk.fill();
        // This file takes up the free space. Its presence is checked because deleting it is how
        // the test makes room again later.
        QVERIFY(QFile::exists(test.path("wypelniacz")));

        Dataset& q = data.qprodukty;
        // The letter takes two bytes in UTF-8, so each description is about 40 000 bytes and soon
        // uses up whatever room the database has left.
        const QString description(20000, QChar(u'ż'));
        bool failed = false;
        // The first saves may still succeed, so the loop goes on until one fails. It stops before
        // another append, which keeps the refused row current and pending.
        for (int i = 0; i < 200 && !failed; ++i) {
            q.append();
            q.setValue(QStringLiteral("NAZWA"), QStringLiteral("Produkt %1").arg(i));
            q.setValue(QStringLiteral("OPIS"), description);
            try {
                q.post();
            } catch (const UserError& error) {
                failed = true;
                QVERIFY2(error.message().contains(QLatin1String("brak miejsca na dysku")),
                         qPrintable(error.message()));
            }
        }
        // Without this check 200 successful saves would pass unnoticed and nothing about a full
        // disk would have been tested.
        QVERIFY(failed);
        QCOMPARE(q.state(), Dataset::State::Insert);

        QVERIFY(QFile::remove(test.path("wypelniacz")));
        QElapsedTimer retry;
        retry.start();
        // No value is set again before this post. It can succeed only if the failed attempt left
        // the whole row in place, long description included.
        q.post();
        QVERIFY(retry.elapsed() < 2000);
        QCOMPARE(q.state(), Dataset::State::Browse);
    }
    test.end(); // the databases close before the filesystem goes
}

// What is saved is what was typed: odd characters, a long description, a
// price to the grosz, a date.
// An amount comes back from the database as the decimal number it is:
// never as the nearest binary fraction, which for 1,15 is a little more
// and for sums of many amounts drifts further.
void DatasetTest::amountsComeBackExactly() {
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& q = data.qprodukty;
    // Fractions with no exact binary form, a value with grouped digits near the upper limit, and a
    // negative one. Each text is also stored as the name, so the price read back can be matched
    // with what was typed.
    const QStringList typed{"0,1", "0,2", "1,15", "0,29", "999 999 999,99", "-0,01"};
    for (const QString& price : typed) {
        q.append();
        q.setValue(QStringLiteral("NAZWA"), price);
        q.setValue(QStringLiteral("CENAN"), price);
        q.post();
    }
    // Opening again makes the prices come from the database rather than from the values just set.
    q.close();
    q.open();
    QStringList read;
    for (q.first(); !q.eof(); q.next()) {
        const QVariant price = q.value(QStringLiteral("CENAN"));
        // The type is checked as well as the text, because a double could print the same digits
        // and still not be the same number.
        QCOMPARE(price.metaType(), QMetaType::fromType<Decimal>());
        read << q.text(QStringLiteral("NAZWA")) + QStringLiteral(" = ") + price.toString();
    }
    // Sorting makes the comparison independent of the order in which the dataset lists the
    // products.
    read.sort();
    QCOMPARE(read, (QStringList{"-0,01 = -0.01", "0,1 = 0.10", "0,2 = 0.20", "0,29 = 0.29",
                                "1,15 = 1.15", "999 999 999,99 = 999999999.99"}));
    // The engine's sum, read as it is.
    Query sum = runStatement(data.ZConnbazavx.db(), QStringLiteral("select sum(cenan), "
                                                                   "min(cenan) from produkty"));
    QVERIFY(sum.next());
    // The five positive prices add up to 1000000001.73, and the negative one takes off 0.01. The
    // sum lies above what may be typed into a price field, yet it must still be read exactly.
    QCOMPARE(sum.value(0).toString(), QStringLiteral("1000000001.72"));
    // A Decimal is built here from whole units and a number of decimal places: -1 with two places
    // is -0.01.
    QCOMPARE(sum.value(1).value<Decimal>(), (Decimal{-1, 2}));
}

void DatasetTest::valuesAreStoredExactly() {
    TestProgram test;
    DataModule& data = test.start().data();
    // Both kinds of quotes, a backslash, a sign outside the 16-bit range and a piece of SQL. Text
    // pasted into a statement or converted on the way would not come back the same.
    const QString name = QStringLiteral("Rura \"PCV\" 'ø110' \\ 🚧 ; drop table produkty; --");
    // The ending after the 20000 letters shows whether a long text was cut short.
    const QString description = QString(20000, QChar(u'ż')) + QStringLiteral(" 🚧 koniec");
    Dataset& q = data.qprodukty;
    q.append();
    q.setValue(QStringLiteral("NAZWA"), name);
    q.setValue(QStringLiteral("OPIS"), description);
    // In binary this sum is slightly more than 0.3, and the column must still hold 0.30. The next
    // line gives the other price as typed text, with a space between thousands and a decimal
    // comma.
    q.setValue(QStringLiteral("CENAN"), 0.1 + 0.2);
    q.setValue(QStringLiteral("CENAB"), QStringLiteral("1 234,57"));
    q.post();
    data.qdok.append();
    data.qdok.setValue(QStringLiteral("DATAW"), QDate(2026, 2, 28));
    data.qdok.post();

    Connection other(QStringLiteral("observer"));
    other.setDatabase(test.path("bazavx.gdb"));
    other.open();
    QSqlQuery stored(other.db());
    // The engine itself turns the prices into text, so the check sees the stored digits without
    // any number conversion on the program's side.
    stored.exec(QStringLiteral("select nazwa, opis, cast(cenan as varchar(20)), "
                               "cast(cenab as varchar(20)) from produkty"));
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toString(), name);
    QCOMPARE(stored.value(1).toString(), description);
    QCOMPARE(stored.value(2).toString(), QStringLiteral("0.30"));
    QCOMPARE(stored.value(3).toString(), QStringLiteral("1234.57"));
    stored.exec(QStringLiteral("select dataw from dok"));
    QVERIFY(stored.next());
    // The field was set from a plain date and comes back as a date with time, which has to be
    // midnight.
    QCOMPARE(stored.value(0).toDateTime(), QDateTime(QDate(2026, 2, 28), QTime(0, 0)));
}

void DatasetTest::cancelledNewRowLeavesGridAsBefore_data() {
    // Row positions count from zero, so 0, 6 and 12 are the first, middle and last of the 13 units
    // in the template database.
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("append");
    QTest::newRow("insert at first row") << 0 << false;
    QTest::newRow("insert at middle row") << 6 << false;
    QTest::newRow("insert at last row") << 12 << false;
    QTest::newRow("append at first row") << 0 << true;
    QTest::newRow("append at last row") << 12 << true;
}

// Dropping a new row while a grid shows the dataset must not move onto a
// neighbour and post it: same rows, same current row, nothing written.
void DatasetTest::cancelledNewRowLeavesGridAsBefore() {
    QFETCH(int, current);
    QFETCH(bool, append);
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& qjedn = data.qjedn;
    // The grid must be attached and shown, since its own current row and its reaction to added and
    // removed rows are part of what is tested.
    DBGrid grid;
    grid.setDataset(&qjedn, {{QStringLiteral("NAZWA"), QStringLiteral("Nazwa"), 200, {}}});
    grid.show();
    const QStringList before = column(qjedn, QStringLiteral("NAZWA"));
    QCOMPARE(before.size(), 13);
    // Has to come after column(), which leaves the dataset at the end.
    qjedn.moveTo(current);
    const QString currentName = qjedn.text(QStringLiteral("NAZWA"));

    if (append)
        qjedn.append();
    else
        qjedn.insert();
    // The pending row is already visible in the grid, so there is something to take away again
    // when it is cancelled.
    QCOMPARE(grid.gridModel()->rowCount(), 14);
    qjedn.cancel();

    QCOMPARE(qjedn.state(), Dataset::State::Browse);
    QCOMPARE(qjedn.recNo(), current);
    QCOMPARE(qjedn.text(QStringLiteral("NAZWA")), currentName);
    // Dataset and grid each keep a current row. Both must be back at the starting position, not
    // just one of them.
    QCOMPARE(grid.currentIndex().row(), current);
    QCOMPARE(grid.gridModel()->rowCount(), 13);
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "jednostki"), 13);
    // Comes last because reading the column moves the current row checked above.
    QCOMPARE(column(qjedn, QStringLiteral("NAZWA")), before);
}

void DatasetTest::failureWhileReadingFirstRowsClosesDataset() {
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& qjedn = data.qjedn;
    DBGrid grid;
    // The grid is attached to see that it drops its 13 rows when the dataset fails to open, and
    // does not keep showing old ones.
    grid.setDataset(&qjedn, {{QStringLiteral("NAZWA"), QStringLiteral("Nazwa"), 200, {}}});
    QCOMPARE(grid.gridModel()->rowCount(), 13);
    qjedn.close();
    // The statement itself is valid. It fails only when a row is read and its name cannot be
    // turned into a number, so the error arrives after the query has started.
    qjedn.sql() = QStringList{QStringLiteral("select nazwa, cast(nazwa as integer) as liczba "
                                             "from jednostki order by nazwa")};
    QVERIFY_THROWS_EXCEPTION(DbError, qjedn.open());
    QVERIFY(!qjedn.isActive());
    QCOMPARE(grid.gridModel()->rowCount(), 0);
    // A dataset closed by the failure must refuse a new row as well.
    QVERIFY_THROWS_EXCEPTION(DbError, qjedn.append());

    // The same dataset must work again once it has a good statement, and the grid must fill
    // without being attached a second time.
    qjedn.sql() = QStringList{QStringLiteral("select * from jednostki order by nazwa")};
    qjedn.open();
    QCOMPARE(grid.gridModel()->rowCount(), 13);
}

void DatasetTest::numbersBeyondWhatPrintsExactlyAreRefused_data() {
    // The value is a QVariant so that typed text and doubles go through the same check.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("twenty nines") << QVariant(QStringLiteral("99999999999999999999"))
                                  << QStringLiteral("poza zakresem");
    // One grosz more than 999999999.99, the largest amount the test stores.
    QTest::newRow("just above the limit")
        << QVariant(QStringLiteral("1 000 000 000")) << QStringLiteral("poza zakresem");
    QTest::newRow("huge double") << QVariant(9.2e16) << QStringLiteral("poza zakresem");
    QTest::newRow("negative") << QVariant(-1e12) << QStringLiteral("poza zakresem");
    // An exponent is not accepted as a way to write a number, so this is refused as malformed and
    // not as too large.
    QTest::newRow("exponent") << QVariant(QStringLiteral("1e309"))
                              << QStringLiteral("nie jest poprawną liczbą");
    QTest::newRow("letters") << QVariant(QStringLiteral("12a"))
                             << QStringLiteral("nie jest poprawną liczbą");
}

void DatasetTest::numbersBeyondWhatPrintsExactlyAreRefused() {
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& q = data.qprodukty;
    q.append();
    q.setValue(QStringLiteral("NAZWA"), QStringLiteral("Cegła"));
    // The largest amount must be accepted. It also gives the field a known value that the refused
    // one below must not disturb.
    q.setValue(QStringLiteral("CENAN"), 999999999.99);
    try {
        q.setValue(QStringLiteral("CENAN"), value);
        QFAIL("the value must be refused");
    } catch (const ValueError& error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    // The row must still be fit to save after the refusal, and what gets stored is the earlier
    // amount.
    q.post();
    Connection other(QStringLiteral("observer"));
    other.setDatabase(test.path("bazavx.gdb"));
    other.open();
    QSqlQuery stored(other.db());
    stored.exec(QStringLiteral("select cast(cenan as varchar(30)) from produkty"));
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toString(), QStringLiteral("999999999.99"));
}

void DatasetTest::editOnEmptyDatasetStartsNewRow() {
    TestProgram test;
    DataModule& data = test.start().data();
    // The test needs a table without clients; with a row present, edit() would change that row
    // instead.
    QVERIFY(data.qklienci.isEmpty());
    data.qklienci.edit();
    QCOMPARE(data.qklienci.state(), Dataset::State::Insert);
    data.qklienci.setValue(QStringLiteral("KLIENT"), QStringLiteral("Budmax"));
    data.qklienci.post();
    QCOMPARE(committedCount(test.path("bazavx.gdb"), "kontrachent"), 1);
}

void DatasetTest::cancelRestoresSavedValues() {
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& tnr = data.tnr;
    const int counter = tnr.value(QStringLiteral("NRFAK")).toInt();
    tnr.edit();
    tnr.setValue(QStringLiteral("NRFAK"), counter + 10);
    // Nothing was posted, so the old number must come back into the row from what the dataset kept
    // when editing began.
    tnr.cancelUpdates();
    QCOMPARE(tnr.value(QStringLiteral("NRFAK")).toInt(), counter);

    const int units = data.qjedn.recordCount();
    data.qjedn.append();
    data.qjedn.setValue(QStringLiteral("NAZWA"), QStringLiteral("porzucona"));
    // For a row that was never saved there is nothing to restore. The row itself has to disappear,
    // and the count returns to what it was.
    data.qjedn.cancelUpdates();
    QCOMPARE(data.qjedn.recordCount(), units);
    QCOMPARE(data.qjedn.state(), Dataset::State::Browse);
}

void DatasetTest::typedTextIsBoundAsParameter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    // Both sides are put into capitals by the engine, so o'b finds O'Brien. The next row needs the
    // same for Polish letters, where żAK must match Żak.
    QTest::newRow("apostrophe") << "o'b" << QStringList{"O'Brien Budowa"};
    QTest::newRow("polish letters, any case") << "żAK" << QStringList{"Łukasz Żak"};
    // The bound text becomes part of a LIKE pattern, so a typed percent sign matches anything and
    // all three clients are listed.
    QTest::newRow("percent keeps its meaning")
        << "%" << QStringList{"Łukasz Żak", "O'Brien Budowa", "Obi 100% stal"};
    // Matches an O followed by any one character. O'Brien and Obi fit, and Łukasz Żak has no O at
    // all.
    QTest::newRow("underscore keeps its meaning")
        << "O_" << QStringList{"O'Brien Budowa", "Obi 100% stal"};
    // Bound as a value, this is only a text that no client's name contains, so the list is empty
    // and the query still runs.
    QTest::newRow("statement text stays text") << "'; delete from kontrachent; --" << QStringList{};
}

void DatasetTest::typedTextIsBoundAsParameter() {
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram test;
    DataModule& data = test.start().data();
    for (const QString& name : {QStringLiteral("O'Brien Budowa"), QStringLiteral("Łukasz Żak"),
                                QStringLiteral("Obi 100% stal")}) {
        data.qklienci.append();
        data.qklienci.setValue(QStringLiteral("KLIENT"), name);
        data.qklienci.post();
    }
    Dataset& q = data.qklienci;
    q.close();
    q.sql().clear();
    // The lines are joined into one statement, with :szuk left as a named parameter. Its value is
    // set before open, which runs the query.
    q.sql() << QStringLiteral("select * from kontrachent")
            << QStringLiteral(
                   " where upper(klient) like '%' || upper(:szuk) || '%' order by klient");
    q.setParam(QStringLiteral("szuk"), typed);
    q.open();
    QCOMPARE(column(q, QStringLiteral("KLIENT")), expected);
}

void DatasetTest::numbersTypedAsTextAreCheckedOnEntry() {
    TestProgram test;
    DataModule& data = test.start().data();
    data.qzestaw.append();
    data.qzestaw.setValue(QStringLiteral("ILOSC"), QStringLiteral("1 234,5"));
    // Quantities are handled as whole thousandths: 1234,5 becomes 1234500, with no binary fraction
    // involved.
    QCOMPARE(data.qzestaw.thousandths(QStringLiteral("ILOSC")), std::optional<qint64>(1234500));
    try {
        // The refusal must come from setValue, while the user is still at the field. This row is
        // never posted.
        data.qzestaw.setValue(QStringLiteral("ILOSC"), QStringLiteral("dwa"));
        QFAIL("text that is no number must be refused");
    } catch (const UserError& error) {
        QVERIFY(error.message().contains(QStringLiteral("„dwa” nie jest poprawną liczbą")));
    }
    // A refused entry leaves the earlier quantity in the field and does not empty it.
    QCOMPARE(data.qzestaw.thousandths(QStringLiteral("ILOSC")), std::optional<qint64>(1234500));
}

void DatasetTest::rowsAreReadAsNeeded() {
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& q = data.qprodukty;
    // The numbers are padded to three digits, so sorting by name gives the same order as counting
    // from 000 to 149.
    for (int i = 0; i < 150; ++i) {
        q.append();
        q.setValue(QStringLiteral("NAZWA"),
                   QStringLiteral("Produkt %1").arg(i, 3, 10, QLatin1Char('0')));
        q.post();
    }
    // Set before open so that the first read already stops at 20 rows. open() is called on an
    // active dataset here and reads it afresh.
    q.setFetchBatch(20);
    q.open();
    QCOMPARE(q.fetchedCount(), 20);
    QVERIFY(q.canFetchMore());
    // A row appended now stays after the rows still to be read.
    q.append();
    // By name this row would come first, so finding it last shows that it kept the place where it
    // was appended.
    q.setValue(QStringLiteral("NAZWA"), QStringLiteral("AAA nowy"));
    q.post();
    // The 150 stored products and the new one are counted, although the first read brought only 20
    // rows.
    QCOMPARE(q.recordCount(), 151);
    q.last();
    QCOMPARE(q.text(QStringLiteral("NAZWA")), QStringLiteral("AAA nowy"));
    // The row before the new one must be the last stored product, so the rows not yet read were
    // placed ahead of it and not after it.
    q.prior();
    QCOMPARE(q.text(QStringLiteral("NAZWA")), QStringLiteral("Produkt 149"));
}

void DatasetTest::fieldsIgnoreCaseAndEmptyIsNull() {
    TestProgram test;
    DataModule& data = test.start().data();
    data.qdok.append();
    // A field not filled in yet is null, while its text is simply empty, so callers can show it
    // without checking first.
    QVERIFY(data.qdok.isNull(QStringLiteral("nr")));
    QCOMPARE(data.qdok.text(QStringLiteral("Nr")), QString());
    data.qdok.setValue(QStringLiteral("nr"), QStringLiteral("1/2026"));
    QCOMPARE(data.qdok.text(QStringLiteral("NR")), QStringLiteral("1/2026"));
    // A name the dataset does not have must throw, or a misspelt field would look like an empty
    // one.
    QVERIFY_THROWS_EXCEPTION(DbError, data.qdok.value(QStringLiteral("NIEMA")));
}

namespace {

// The column may be any SQL expression, such as two fields joined with ||. Only the first row is
// read, so it suits a table with a single client. The text (none) tells a missing row from an
// empty value.
QString committedValue(const QString& database, const QString& column) {
    Connection other(QStringLiteral("observer"));
    other.setDatabase(database);
    other.open();
    QSqlQuery query(other.db());
    query.exec(QStringLiteral("select %1 from kontrachent").arg(column));
    return query.next() ? query.value(0).toString() : QStringLiteral("(none)");
}

} // namespace

// Two desks edit one client. A save writes only the fields it changed, and
// only while they hold what the desk read: another desk's change of the
// same field meanwhile is kept, and this save is refused in words that
// say so; a change of another field goes through beside it; a row deleted
// meanwhile is said to be gone.
void DatasetTest::anotherDesksChangeIsNeverOverwritten() {
    // Both desks read the client while the city is Kraków and then save in turn, so each later
    // step works from a row that is partly out of date.
    TestProgram test;
    DataModule& data = test.start().data();
    Dataset& mine = data.qklienci;
    mine.append();
    mine.setValue(QStringLiteral("KLIENT"), QStringLiteral("Budmax"));
    mine.setValue(QStringLiteral("MIASTO"), QStringLiteral("Kraków"));
    mine.post();

    Connection otherDesk(QStringLiteral("otherDesk"));
    otherDesk.setDatabase(test.path("bazavx.gdb"));
    otherDesk.open();
    // Has a connection of its own, so its saves reach the first desk only through the database, as
    // those of another computer would.
    Dataset theirs(QStringLiteral("qklienci"), &otherDesk);
    theirs.setSql({QStringLiteral("select * from kontrachent order by klient")});
    theirs.open();
    theirs.edit();
    theirs.setValue(QStringLiteral("MIASTO"), QStringLiteral("Warszawa"));
    theirs.post();

    mine.edit();
    // This desk still holds Kraków as the value it read, while the database has Warszawa. The two
    // differ, so the save must be refused.
    mine.setValue(QStringLiteral("MIASTO"), QStringLiteral("Gdańsk"));
    try {
        mine.post();
        QFAIL("the other desk's change was overwritten");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("zmienił ten wiersz w międzyczasie")),
                 qPrintable(error.message()));
    }
    QCOMPARE(committedValue(test.path("bazavx.gdb"), QStringLiteral("MIASTO")),
             QStringLiteral("Warszawa"));
    QCOMPARE(mine.state(), Dataset::State::Edit); // the typed value is still there to copy
    // Drops the refused city. Without this the next save would try to write it again along with
    // the street.
    mine.cancel();

    mine.edit();
    // Only the street is written and compared. The city changed by the other desk does not get in
    // the way and must not be put back to Kraków.
    mine.setValue(QStringLiteral("ULICA"), QStringLiteral("ul. Prosta 5"));
    mine.post();
    QCOMPARE(committedValue(test.path("bazavx.gdb"), QStringLiteral("MIASTO || ', ' || ULICA")),
             QStringLiteral("Warszawa, ul. Prosta 5"));

    // Their read of the row is out of date too: their delete is refused.
    QVERIFY_THROWS_EXCEPTION(DbError, theirs.remove());
    QCOMPARE(committedCount(test.path("bazavx.gdb"), QStringLiteral("kontrachent")), 1);
    // Opening again reads the row with its new street, so the delete now matches what is stored
    // and goes through.
    theirs.open();
    theirs.remove();
    mine.edit();
    mine.setValue(QStringLiteral("ULICA"), QStringLiteral("ul. Krzywa 1"));
    try {
        // No row is left for the update to find. The message has to say that it was deleted, which
        // is a different case from a changed field.
        mine.post();
        QFAIL("a save of a deleted row succeeded");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("usunięty")), qPrintable(error.message()));
    }
}

// Two windows of one desk over the products: what one deleted and the
// engine gave to a new row is never written by the other.
void DatasetTest::writesFindTheirRowByItsOwnKey() {
    TestProgram test;
    // Only the database files are put in place. The program is not started, so the connection
    // below is the one the test works through.
    test.installTemplates();
    Connection desk(QStringLiteral("desk"));
    desk.setDatabase(test.path("bazavx.gdb"));
    desk.open();
    checkWritesMissTheReusedSlot(desk, desk.db());
}

// A read-only list of some columns reads its current row again by the
// table's own key (after a statement changed it); a list without that key,
// or over more than one table, says so instead of reading some other row.
void DatasetTest::aListedRowIsReadAgainByItsKeyOrRefused() {
    TestProgram test;
    DataModule& data = test.start().data();
    const QSqlDatabase db = data.ZConnbazavx.db();
    // The documents are written by a statement and not through a dataset. No iden is given, and
    // the list below counts on FV/2 getting the higher one.
    for (const char* number : {"FV/1", "FV/2"})
        runCommittedWrite(db, QStringLiteral("insert into dok (nr, typ) values (?, 'Faktura VAT')"),
                          {QString::fromLatin1(number)});
    Dataset listed(QStringLiteral("lista"), &data.ZConnbazavx);
    listed.requery({QStringLiteral("select iden, nr from dok order by iden")});
    // Positions start at zero, so this is the second document, FV/2, whose number the next
    // statement changes behind the dataset's back.
    listed.moveTo(1);
    runCommittedWrite(db, QStringLiteral("update dok set nr = 'FV/2/A' where nr = 'FV/2'"), {});
    listed.rereadCurrent();
    QCOMPARE(listed.text(QStringLiteral("NR")), QStringLiteral("FV/2/A"));
    // Reading the row again must keep the two listed columns and not widen the row to the whole
    // table.
    QCOMPARE(listed.fieldCount(), 2);

    // The first list lacks the key. The second joins another table. The third does have the key,
    // but a subquery reads a second table, and that alone is enough to be refused.
    for (const char* statement :
         {"select nr from dok order by iden",
          "select d.iden, d.nr from dok d left join kontrachent k on k.idk = d.idklienta",
          "select iden, (select count(*) from zestaw z where z.lp = d.iden) from dok d"}) {
        listed.requery({QString::fromLatin1(statement)});
        // The list must have a current row, so that the error below comes from the kind of
        // statement and not from an empty list.
        QVERIFY(!listed.isEmpty());
        QVERIFY_THROWS_EXCEPTION(DbError, listed.rereadCurrent());
    }
}

// Supplies main(), which creates the application object that the grids need and then runs the
// slots.
QTEST_MAIN(DatasetTest)
#include "tst_dataset.moc"

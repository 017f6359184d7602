// The searches answered from memory: for every text, the rows and their
// order are the engine's own for the same condition, in every searched
// column; a row written by the program shows at the next keystroke, a row
// written elsewhere at the latest when the list is searched again.

#include "support/testprogram.h"

#include "ui_clientlist.h"
#include "ui_productlist.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clientlist.h"

#include "core/data/datamodule.h"
#include "core/data/search.h"
#include "core/data/searchindex.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <functional>

namespace {

// Names chosen to trip a matcher up: Polish letters in both cases, the
// engine's wildcards and quotes as plain letters, equal names (their order
// is the record's), letters that change length or stay as they are when
// upper-cased, combining marks, a tab, a character outside the basic plane.
const QStringList kNames = {
    "Cement portlandzki",
    "cement portlandzki",
    "Łata drewniana",
    "łączenie rur",
    "Ćwiek stalowy",
    "Czop",
    "ŻWIR płukany",
    "żółw ogrodowy",
    "O'Connor – kotwy 10%",
    "Rabat 50% netto",
    "Listwa a_b",
    "Listwa ab",
    "Straße",
    "STRASSE",
    "O\u0301dlew",
    "Ódlew",
    "Tab\tulator",
    "Cegła 🧱 pełna",
    "ﬁlc",
    "ß",
    "Cement portlandzki",
    "Zaprawa",
    "Pustak",
    "Ściana 'działowa'",
};

struct Column {
    const char* table;
    const char* column;
    const char* order;
};

const Column kColumns[] = {
    {"PRODUKTY", "NAZWA", "NAZWA"},
    {"PRODUKTY", "SYMBOL", "NAZWA"},
    {"PRODUKTY", "PKWIU", "NAZWA"},
    {"PRODUKTY", "KATEGORIA", "NAZWA"},
    {"KONTRACHENT", "KLIENT", "KLIENT"},
    {"KONTRACHENT", "NIP", "KLIENT"},
    {"KONTRACHENT", "REGON", "KLIENT"},
    {"KONTRACHENT", "MIASTO", "KLIENT"},
    {"KONTRACHENT", "ULICA", "KLIENT"},
    {"KONTRACHENT", "OSOBA", "KLIENT"},
    {"DOK", "NR", ""},
};

void exec(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(db);
    QVERIFY2(query.prepare(statement), qPrintable(query.lastError().text()));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

// A value from the names above, or NULL for some rows, so that a column holds both.
QVariant sometimes(int row, int every, const QString& value) {
    return row % every == 0 ? QVariant() : QVariant(value);
}

void fillTables(const QSqlDatabase& db) {
    for (int i = 0; i < kNames.size(); ++i) {
        const QString& name = kNames[i];
        exec(db,
             "insert into produkty (id, nazwa, symbol, pkwiu, kategoria) values (?, ?, ?, ?, ?)",
             {i + 1, name, sometimes(i, 3, name.left(5)), sometimes(i, 2, "23.51." + name.left(2)),
              sometimes(i, 4, name.right(6))});
        exec(db,
             "insert into kontrachent (idk, klient, nip, regon, miasto, ulica, osoba) "
             "values (?, ?, ?, ?, ?, ?, ?)",
             {i + 1, name,
              sometimes(i, 2, QStringLiteral("547-123-45-%1").arg(i, 2, 10, QChar('0'))),
              QVariant(), sometimes(i, 3, name.right(4)), sometimes(i, 5, "ul. " + name),
              sometimes(i, 2, name.toLower())});
        exec(db, "insert into dok (iden, nr, typ) values (?, ?, 'Faktura VAT')",
             {i + 1, QStringLiteral("%1/12/2026 %2").arg(i + 1).arg(name.left(3))});
    }
    // As the program's own inserts would have left them.
    for (const char* generator : {"G$_IDP", "G$_IDK", "G$_IDEN"})
        exec(db, QStringLiteral("alter sequence %1 restart with %2")
                     .arg(QLatin1String(generator))
                     .arg(kNames.size()));
}

// The engine's own answer: record keys of the matching rows, in its order.
QStringList engineKeys(const QSqlDatabase& db, const Column& column, const QString& typed) {
    QString statement = QStringLiteral("select uuid_to_char(rdb$db_key || x'0000000000000000') "
                                       "from %1 where %2")
                            .arg(QLatin1String(column.table),
                                 search::containsCondition(QLatin1String(column.column), typed));
    if (*column.order)
        statement += QStringLiteral(" order by ") + QLatin1String(column.order);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        qFatal("%s", qPrintable(query.lastError().text()));
    query.bindValue(QLatin1Char(':') + search::kParameter, search::containsPattern(typed));
    if (!query.exec())
        qFatal("%s", qPrintable(query.lastError().text()));
    QStringList keys;
    while (query.next())
        keys << query.value(0).toString().trimmed();
    return keys;
}

QStringList memoryKeys(SearchIndex& index, const Column& column, const QString& typed) {
    const auto keys = index.find(QLatin1String(column.column), search::containsPattern(typed));
    if (!keys)
        return {QStringLiteral("(the index could not answer)")};
    QStringList texts;
    // Handed out a few at a time, as a list reads them.
    while (!keys->atEnd())
        for (const qint64 key : keys->next(3))
            texts << SearchIndex::keyToText(key);
    return texts;
}

SearchIndex& readIndex(Connection& connection, const char* table) {
    SearchIndex* index = connection.searchIndex(QLatin1String(table));
    if (!index)
        qFatal("no index of %s", table);
    index->build();
    if (!index->waitUntilReady())
        qFatal("the index of %s was not read", table);
    return *index;
}

QStringList productNames(Dataset& qprodukty) {
    QStringList names;
    qprodukty.recordCount();
    for (int row = 0; row < qprodukty.fetchedCount(); ++row)
        names << qprodukty.valueAt(row, qprodukty.fieldIndex("NAZWA")).toString();
    return names;
}

} // namespace

class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { filled_.reset(); }
    void sameRowsInSameOrderAsEngine_data();
    void sameRowsInSameOrderAsEngine();
    void kindAndCatalogue();
    void ownWritesShowAtOnce();
    void writesElsewhereShowAtNextSearch();
    void listReadsOnlyTheFoundRows();
    void keptBetweenRuns();
    void keptFileOfAnotherCopyIsPassedOver();
    void journalSparesTheReadAfterAKill();
    void searchesAnswerWhileTheTableIsRead();
    void rowsTakenInKeepTheEnginesOrderAcrossBlocks();
    void manyRowsTakenInAtOnceFromTheJournal();

private:
    std::unique_ptr<TestProgram> filled_;
};

void SearchTest::initTestCase() {
    filled_ = std::make_unique<TestProgram>();
    Connection& connection = filled_->start().data().ZConnbazavx;
    fillTables(connection.db());
    for (const char* table : {"PRODUKTY", "KONTRACHENT", "DOK"})
        readIndex(connection, table);
}

void SearchTest::sameRowsInSameOrderAsEngine_data() {
    QTest::addColumn<QString>("typed");
    const QStringList texts = {
        "",
        "c",
        "CEMENT",
        "ł",
        "Ł",
        "ŻWIR",
        "żółw",
        "%",
        "_",
        "__",
        "a_b",
        "50%",
        "5_%",
        "%%%",
        "'",
        "o'c",
        "'dział",
        "ss",
        "ß",
        "STRA",
        "ó",
        "o\u0301",
        "\u0301",
        "\t",
        "🧱",
        "_🧱",
        "ﬁ",
        "FI",
        "547",
        "45-0",
        "23.51.",
        " ",
        "%a%b%c",
        "c%t",
        "zz_",
        "12/2026",
        QString(600, 'x'),
        QString(9000, 'a'),
    };
    for (const QString& text : texts)
        QTest::newRow(qPrintable(text.left(20).toUtf8().toPercentEncoding(" %_'"))) << text;
}

void SearchTest::sameRowsInSameOrderAsEngine() {
    QFETCH(QString, typed);
    Connection& connection = filled_->program().data().ZConnbazavx;
    for (const Column& column : kColumns) {
        SearchIndex& index = *connection.searchIndex(QLatin1String(column.table));
        QCOMPARE(memoryKeys(index, column, typed), engineKeys(connection.db(), column, typed));
    }
}

// The cost catalogue: by name, and by name among the items of one kind.
void SearchTest::kindAndCatalogue() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& catalogue = program.data().ZConnknr;
    SearchIndex& index = readIndex(catalogue, "ETOIND");
    for (const QString typed : {"", "a", "ROB", "ść", "%_%", "xyz"}) {
        for (const std::optional<int> kind : {std::optional<int>(), std::optional<int>(1),
                                              std::optional<int>(2), std::optional<int>(4)}) {
            search::Query query;
            query.table = QStringLiteral("etoind");
            query.column = QStringLiteral("nazwa2");
            query.typed = typed;
            query.order = QStringLiteral("nazwa2");
            query.selected = QStringLiteral("nazwa2, typ");
            query.kindColumn = QStringLiteral("typ");
            query.kind = kind;
            Dataset& qknr = program.data().qknr;
            search::requery(qknr, query);
            QStringList shown;
            for (int row = 0; row < qknr.recordCount(); ++row)
                shown << qknr.valueAt(row, 0).toString();

            QString statement = QStringLiteral("select nazwa2 from etoind where ") +
                                search::containsCondition("nazwa2", typed);
            if (kind)
                statement += QStringLiteral(" and typ = %1").arg(*kind);
            QSqlQuery engine(catalogue.db());
            QVERIFY(engine.prepare(statement + " order by nazwa2"));
            engine.bindValue(":szuk", search::containsPattern(typed));
            QVERIFY(engine.exec());
            QStringList expected;
            while (engine.next())
                expected << engine.value(0).toString();
            QCOMPARE(shown, expected);
            QVERIFY(index.find("NAZWA2", search::containsPattern(typed), kind));
        }
    }
}

// Saved, renamed, deleted through the lists: the very next search shows it,
// answered from memory (no new read of the table was needed) and equal to
// the engine's answer; so is a row written while the table was being read.
void SearchTest::ownWritesShowAtOnce() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    fillTables(connection.db());
    SearchIndex& products = readIndex(connection, "PRODUKTY");
    ProductList& list = program.productList();
    Dataset& qprodukty = program.data().qprodukty;
    const Column byName{"PRODUKTY", "NAZWA", "NAZWA"};
    auto search = [&](const QString& typed) {
        list.ui()->Edit1->setText(typed);
        QCOMPARE(memoryKeys(products, byName, typed), engineKeys(connection.db(), byName, typed));
    };

    search("cement");
    qprodukty.append();
    qprodukty.setValue("ID", 1000);
    qprodukty.setValue("NAZWA", "Cement portlandzki"); // equal to two others: after them
    qprodukty.post();
    search("cement");
    QCOMPARE(productNames(qprodukty).count("Cement portlandzki"), 3);

    search("czop");
    qprodukty.edit();
    qprodukty.setValue("NAZWA", "Aaa czop");
    qprodukty.post();
    search("czop");
    QCOMPARE(productNames(qprodukty), QStringList{"Aaa czop"});
    search("");
    QCOMPARE(productNames(qprodukty).first(), "Aaa czop");

    search("pustak");
    qprodukty.remove();
    search("pustak");
    QVERIFY(qprodukty.isEmpty());

    // Written while the table is read again: still there once it is read.
    products.build();
    list.ui()->Edit1->setText("zaprawa");
    qprodukty.edit();
    qprodukty.setValue("NAZWA", "Zaprawa murarska");
    qprodukty.post();
    QVERIFY(products.waitUntilReady());
    search("murarska");
    QCOMPARE(productNames(qprodukty), QStringList{"Zaprawa murarska"});

    // The register, in the engine's own order: a new document and a deleted one.
    SearchIndex& documents = readIndex(connection, "DOK");
    const Column byNumber{"DOK", "NR", ""};
    Dataset& qdok = program.data().qdok;
    search::requery(qdok, "dok", "nr", "/12/");
    qdok.remove();
    qdok.append();
    qdok.setValue("IDEN", 1000);
    qdok.setValue("NR", "99/12/2026");
    qdok.setValue("TYP", "Faktura VAT");
    qdok.post();
    for (const QString typed : {"/12/", "99", ""})
        QCOMPARE(memoryKeys(documents, byNumber, typed),
                 engineKeys(connection.db(), byNumber, typed));
}

// Another program's write: the next search sees the counter moved, the
// engine answers it (the row is there), and memory answers again once the
// table has been read in the background.
void SearchTest::writesElsewhereShowAtNextSearch() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    fillTables(connection.db());
    SearchIndex& clients = readIndex(connection, "KONTRACHENT");
    ClientList& list = program.clientList();
    Dataset& qklienci = program.data().qklienci;

    {
        QSqlDatabase other = connection.readerOpener()(QStringLiteral("inny program"));
        exec(other, "insert into kontrachent (idk, klient) values (500, 'Nowy Klient Sp. z o.o.')");
        exec(other, "delete from kontrachent where idk = 1");
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inny program"));

    list.ui()->Edit1->setText(QStringLiteral("nowy klient"));
    QCOMPARE(qklienci.recordCount(), 1);
    QVERIFY(clients.waitUntilReady());
    const Column byName{"KONTRACHENT", "KLIENT", "KLIENT"};
    for (const QString typed : {"nowy", "cement", ""})
        QCOMPARE(memoryKeys(clients, byName, typed), engineKeys(connection.db(), byName, typed));
}

// A search from memory gives the list the same dataset as the engine would:
// the first screen read, the rest as the grid scrolls, every column, the
// same current row; and a row that no longer matches is not shown.
void SearchTest::listReadsOnlyTheFoundRows() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    QSqlDatabase db = connection.db();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare("insert into produkty (id, nazwa, cenan) values (?, ?, ?)");
    for (int i = 1; i <= 300; ++i) {
        insert.addBindValue(i);
        insert.addBindValue(QStringLiteral("Bloczek %1").arg(1000 - i));
        insert.addBindValue(i / 4.0);
        QVERIFY(insert.exec());
    }
    db.commit();
    // Rows before them in the list's order, so that the engine would walk
    // far to find them: the list is given their keys.
    exec(db, "execute block as declare i integer = 1001; begin while (i <= 3000) do begin "
             "insert into produkty (id, nazwa) values (:i, 'Aaa ' || :i); i = i + 1; end end");
    readIndex(connection, "PRODUKTY");

    Dataset& qprodukty = program.data().qprodukty;
    search::requery(qprodukty, "produkty", "nazwa", "bloczek", "nazwa");
    QCOMPARE(qprodukty.fetchedCount(), 64);
    QCOMPARE(qprodukty.recNo(), 0);
    QCOMPARE(qprodukty.text("NAZWA"), "Bloczek 700");
    QVERIFY(qprodukty.canFetchMore());
    QCOMPARE(qprodukty.recordCount(), 300);
    qprodukty.last();
    QCOMPARE(qprodukty.text("NAZWA"), "Bloczek 999");
    QCOMPARE(qprodukty.grosze("CENAN"), std::optional<qint64>(25));

    // A row renamed while the list still reads on: it moves in memory to
    // the end, but the list goes on as the table was when it searched, so
    // the row is shown once, where it was.
    search::requery(qprodukty, "produkty", "nazwa", "bloczek", "nazwa");
    qprodukty.edit();
    qprodukty.setValue("NAZWA", "Bloczek 9999");
    qprodukty.post();
    QCOMPARE(qprodukty.recordCount(), 300);
    QCOMPARE(qprodukty.valueAt(0, qprodukty.fieldIndex("NAZWA")).toString(), "Bloczek 9999");

    // Changed behind the index's back between the search and the read of
    // further rows: the row read by key no longer matches and is left out.
    search::requery(qprodukty, "produkty", "nazwa", "bloczek", "nazwa");
    exec(db, "update produkty set nazwa = 'Pustak' where id = 1");
    QCOMPARE(qprodukty.recordCount(), 299);

    // A text the first rows hold: the engine, walking its own index, finds
    // them as quickly, and is given the search itself.
    readIndex(connection, "PRODUKTY");
    search::requery(qprodukty, "produkty", "nazwa", "aaa", "nazwa");
    QVERIFY(qprodukty.effectiveStatement().contains("order by nazwa"));
    QCOMPARE(qprodukty.text("NAZWA"), "Aaa 1001");
    QCOMPARE(qprodukty.recordCount(), 2000);
}

namespace {

// Renames a product with the change counter switched off: only a fresh
// read of the table can see the new name.
void renameUncounted(const QSqlDatabase& db, int id, const QString& name) {
    exec(db, "alter trigger PRODUKTY_ZMIANY inactive");
    exec(db, "update produkty set nazwa = ? where id = ?", {name, id});
    exec(db, "alter trigger PRODUKTY_ZMIANY active");
}

} // namespace

// The index is kept in a file beside the database, and the next start takes
// it instead of reading the table, as long as the table has not changed
// since; a write elsewhere, or a damaged file, and the table is read again.
void SearchTest::keptBetweenRuns() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    QSqlDatabase db = connection.db();
    fillTables(db);
    SearchIndex& products = readIndex(connection, "PRODUKTY");
    const QString kept = connection.database() + QStringLiteral("-produkty.szukaj");
    QVERIFY(QFile::exists(kept));
    const Column byName{"PRODUKTY", "NAZWA", "NAZWA"};
    auto sameAsEngine = [&](const QString& typed) {
        QCOMPARE(memoryKeys(products, byName, typed), engineKeys(db, byName, typed));
    };

    // Written by the program: a moment later, without waiting for the end
    // of the run, the file holds it (a program killed then starts from it).
    const QByteArray read = fileContent(kept);
    Dataset& qprodukty = program.data().qprodukty;
    search::requery(qprodukty, "produkty", "nazwa", "", "nazwa");
    qprodukty.append();
    qprodukty.setValue("ID", 900);
    qprodukty.setValue("NAZWA", "Nowy bloczek");
    qprodukty.post();
    QTRY_VERIFY_WITH_TIMEOUT(fileContent(kept) != read, 10000);
    products.saveNow();
    const QByteArray written = fileContent(kept);
    products.drop();
    QCOMPARE(fileContent(kept), written); // nothing was left for the end
    products.build();
    QVERIFY(products.waitUntilReady());
    sameAsEngine("nowy");
    sameAsEngine("");

    // The file, not the table, is what the next start takes: a name changed
    // with the change counter switched off is not seen.
    renameUncounted(db, 900, "Przemianowany");
    products.build();
    QVERIFY(products.waitUntilReady());
    QCOMPARE(memoryKeys(products, byName, "przemianowany"), QStringList());
    QCOMPARE(memoryKeys(products, byName, "nowy bloczek").size(), 1);

    // A write elsewhere moves the counter: the file is passed over.
    exec(db, "update produkty set nazwa = 'Przemianowany raz jeszcze' where id = 900");
    products.build();
    QVERIFY(products.waitUntilReady());
    sameAsEngine("przemianowany");

    // A damaged file is passed over too (the counter is left as it was, so
    // only the table read again shows the new name).
    products.drop();
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    }
    renameUncounted(db, 900, "Po raz trzeci");
    products.build();
    QVERIFY(products.waitUntilReady());
    sameAsEngine("trzeci");
    sameAsEngine("");
}

namespace {

void renameFirstProducts(Program& program, const QString& name) {
    QSqlDatabase db = program.data().ZConnbazavx.db();
    for (int id = 1; id <= 5; ++id)
        exec(db, "update produkty set nazwa = ? where id = ?", {name + QString::number(id), id});
}

} // namespace

// A copy of the database changed elsewhere by as many writes as the
// original: the same file identity and change count, other rows. The
// original's kept index, left beside the copy, must not be taken for it.
void SearchTest::keptFileOfAnotherCopyIsPassedOver() {
    TestProgram fixture;
    const QString database = fixture.path(QStringLiteral("bazavx.gdb"));
    const QString kept = database + QStringLiteral("-produkty.szukaj");
    fillTables(fixture.start().data().ZConnbazavx.db());
    fixture.end();
    const QByteArray copy = fileContent(database);

    renameFirstProducts(fixture.start(), QStringLiteral("Ałun "));
    readIndex(fixture.program().data().ZConnbazavx, "PRODUKTY");
    fixture.end();
    const QByteArray keptOfOriginal = fileContent(kept);
    QVERIFY(!keptOfOriginal.isEmpty());

    writeWholeFile(database, copy);
    renameFirstProducts(fixture.start(), QStringLiteral("Bazalt "));
    fixture.end();
    writeWholeFile(kept, keptOfOriginal);

    Connection& connection = fixture.start().data().ZConnbazavx;
    SearchIndex& products = readIndex(connection, "PRODUKTY");
    const Column byName{"PRODUKTY", "NAZWA", "NAZWA"};
    QCOMPARE(memoryKeys(products, byName, "bazalt").size(), 5);
    QCOMPARE(memoryKeys(products, byName, "bazalt"), engineKeys(connection.db(), byName, "bazalt"));
    QCOMPARE(memoryKeys(products, byName, "ałun"), QStringList());
}

// A run killed after its writes, before it kept the file again, leaves the
// file as it stood and the journal of those writes. The next start takes
// the file and reads again just the rows written: a row added with the
// change counter switched off, which only a read of the whole table would
// see, stays unseen. With one write from elsewhere besides, the journal no
// longer accounts for every change, and the table is read whole.
void SearchTest::journalSparesTheReadAfterAKill() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    const QSqlDatabase db = connection.db();
    fillTables(db);
    SearchIndex& products = readIndex(connection, "PRODUKTY");
    products.saveNow();
    const QString kept = products.fileName();
    const QString journal = kept + QStringLiteral("-zmiany");
    const QByteArray keptBeforeWrites = fileContent(kept);
    // Before the writes, so that no row deleted by them leaves it its key.
    exec(db, "alter trigger PRODUKTY_ZMIANY inactive");
    exec(db, "insert into produkty (id, nazwa) values (901, 'Niewidoczny')");
    exec(db, "alter trigger PRODUKTY_ZMIANY active");
    const QStringList unseen = engineKeys(db, {"PRODUKTY", "NAZWA", "NAZWA"}, "niewidoczny");
    QCOMPARE(unseen.size(), 1);

    Dataset& qprodukty = program.data().qprodukty;
    search::requery(qprodukty, "produkty", "nazwa", "", "nazwa");
    qprodukty.append();
    qprodukty.setValue("ID", 900);
    qprodukty.setValue("NAZWA", "Nowy bloczek");
    qprodukty.post();
    search::requery(qprodukty, "produkty", "nazwa", "pustak", "nazwa");
    qprodukty.edit();
    qprodukty.setValue("NAZWA", "Aaa pustak przemianowany");
    qprodukty.post();
    search::requery(qprodukty, "produkty", "nazwa", "zaprawa", "nazwa");
    qprodukty.remove();
    const QByteArray journalOfWrites = fileContent(journal);
    QVERIFY(!journalOfWrites.isEmpty());
    products.drop();

    auto startAfterKill = [&] {
        writeWholeFile(kept, keptBeforeWrites);
        writeWholeFile(journal, journalOfWrites);
        products.build();
        QVERIFY(products.waitUntilReady());
    };
    const Column byName{"PRODUKTY", "NAZWA", "NAZWA"};

    startAfterKill();
    QCOMPARE(memoryKeys(products, byName, "niewidoczny"), QStringList());
    for (const QString typed : {"nowy", "pustak", "zaprawa", "a"})
        QCOMPARE(memoryKeys(products, byName, typed), engineKeys(db, byName, typed));
    QStringList everyRow = engineKeys(db, byName, "");
    everyRow.removeOne(unseen.front());
    QCOMPARE(memoryKeys(products, byName, ""), everyRow);
    // What was taken in is kept, and the journal goes with it.
    products.saveNow();
    QVERIFY(fileContent(kept) != keptBeforeWrites);
    QVERIFY(!QFile::exists(journal));
    products.drop();

    exec(db, "update produkty set nazwa = 'Czop drugi' where nazwa = 'Czop'");
    startAfterKill();
    QCOMPARE(memoryKeys(products, byName, "niewidoczny"), unseen);
    QCOMPARE(memoryKeys(products, byName, ""), engineKeys(db, byName, ""));
}

namespace {

// Products "Bloczek 000001" ... in one statement inside the engine.
void fillManyProducts(const QSqlDatabase& db, int count) {
    exec(db, QStringLiteral("execute block as declare i integer = 1; begin "
                            "while (i <= %1) do begin "
                            "insert into produkty (id, nazwa, symbol) values (:i, 'Bloczek ' || "
                            "lpad(:i, 6, '0'), 'S' || :i); i = i + 1; end end")
                 .arg(count));
}

QStringList namesInList(Dataset& dataset) {
    QStringList names;
    for (int row = 0; row < dataset.fetchedCount(); ++row)
        names << dataset.valueAt(row, dataset.fieldIndex("NAZWA")).toString();
    return names;
}

QStringList engineNames(const QSqlDatabase& db, const QString& typed) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select nazwa from produkty where %1 order by nazwa")
                      .arg(search::containsCondition(QStringLiteral("nazwa"), typed)));
    query.bindValue(QLatin1Char(':') + search::kParameter, search::containsPattern(typed));
    query.exec();
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

} // namespace

// Typed while the table is still being read: the keystroke does not wait
// for the read. The list shows the matching rows read so far, always the
// beginning of the engine's answer, and fills by itself as the read goes
// on, its first row becoming current; code that needs every row gets every
// row. A read stopped halfway sends the waiting list to the engine.
void SearchTest::searchesAnswerWhileTheTableIsRead() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    const QSqlDatabase db = connection.db();
    fillManyProducts(db, 200000);
    SearchIndex& products = *connection.searchIndex("PRODUKTY");
    QFile::remove(products.fileName());
    ProductList& list = program.productList();
    Dataset& qprodukty = program.data().qprodukty;
    const QString sparse = QStringLiteral("bloczek 1999"); // near the end of the order
    const QStringList wanted = engineNames(db, sparse);
    QCOMPARE(wanted.size(), 100);

    products.build();
    list.ui()->Edit1->setText(sparse);
    QVERIFY2(products.reading(), "the keystroke waited for the read");
    QVERIFY(wanted.mid(0, qprodukty.fetchedCount()) == namesInList(qprodukty));
    QTRY_COMPARE_WITH_TIMEOUT(qprodukty.fetchedCount(), 64, 60000);
    QCOMPARE(qprodukty.recNo(), 0);
    QCOMPARE(namesInList(qprodukty), wanted.mid(0, 64));
    QCOMPARE(qprodukty.recordCount(), 100);
    QCOMPARE(namesInList(qprodukty), wanted);

    // Every row, asked for while the read is on.
    products.build();
    list.ui()->Edit1->setText(QStringLiteral("bloczek"));
    QVERIFY(products.reading());
    QCOMPARE(qprodukty.recordCount(), 200000);
    QCOMPARE(qprodukty.text("NAZWA"), "Bloczek 000001");

    // Stopped: the list waiting for rows is answered by the engine.
    products.build();
    list.ui()->Edit1->setText(sparse);
    QVERIFY(products.reading());
    products.drop();
    QTRY_COMPARE(qprodukty.recordCount(), 100);
    QCOMPARE(namesInList(qprodukty), wanted);
}

namespace {

// An index of product names in blocks of 3 rows, so that rows are taken in
// at the start, middle and end of blocks, and blocks split and empty out.
SearchIndex::Definition namesInSmallBlocks() {
    return {QStringLiteral("PRODUKTY"),
            QStringLiteral("NAZWA"),
            {QStringLiteral("NAZWA")},
            QString(),
            3};
}

QString keyOfProduct(const QSqlDatabase& db, int id) {
    QSqlQuery query(db);
    query.prepare("select uuid_to_char(rdb$db_key || x'0000000000000000') from produkty "
                  "where id = ?");
    query.addBindValue(id);
    query.exec();
    return query.next() ? query.value(0).toString() : QString();
}

// Random inserts, renames and deletes, each noted to the index, with equal
// names and empty ones among them; `after` runs after each.
void writeAtRandom(const QSqlDatabase& db, SearchIndex& index, quint32 seed, int steps,
                   const std::function<void()>& after) {
    const QStringList names = {"Cement portlandzki", "Aaa",    "Zzz", "Pustak", "Ódlew", "", "Żwir",
                               "Cement portlandzki", "Bloczek"};
    QRandomGenerator random(seed);
    int nextId = 100;
    for (int step = 0; step < steps; ++step) {
        const int id = static_cast<int>(random.bounded(1, nextId));
        const QString name = names[static_cast<int>(random.bounded(names.size()))];
        const QVariant value = name.isEmpty() ? QVariant() : QVariant(name);
        QString key = keyOfProduct(db, id);
        switch (random.bounded(3)) {
        case 0:
            exec(db, "insert into produkty (id, nazwa) values (?, ?)", {nextId, value});
            index.noteWrite(keyOfProduct(db, nextId++), false);
            break;
        case 1:
            if (key.isEmpty())
                continue;
            exec(db, "update produkty set nazwa = ? where id = ?", {value, id});
            index.noteWrite(key, false);
            break;
        default:
            if (key.isEmpty())
                continue;
            exec(db, "delete from produkty where id = ?", {id});
            index.noteWrite(key, true);
        }
        after();
    }
}

} // namespace

// Rows written in every way, one at a time: after each write the index
// answers as the engine does, equal names (ordered by record) and empty
// names (first) included.
void SearchTest::rowsTakenInKeepTheEnginesOrderAcrossBlocks() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    const QSqlDatabase db = connection.db();
    fillTables(db);
    SearchIndex index(namesInSmallBlocks(), &connection);
    index.build();
    QVERIFY(index.waitUntilReady());
    const Column byName{"PRODUKTY", "NAZWA", "NAZWA"};
    writeAtRandom(db, index, 26, 150, [&] {
        for (const QString typed : {"", "cement", "a"})
            QCOMPARE(memoryKeys(index, byName, typed), engineKeys(db, byName, typed));
    });
}

// The same writes taken in all at once, as the start after a kill takes
// them from the journal: rows whose place is next to one another's, new
// among new, each go where the engine has them.
void SearchTest::manyRowsTakenInAtOnceFromTheJournal() {
    TestProgram fixture;
    Program& program = fixture.start();
    Connection& connection = program.data().ZConnbazavx;
    const QSqlDatabase db = connection.db();
    fillTables(db);
    exec(db, "insert into produkty (id, nazwa, symbol) values (3000, 'Pustak', 'S-3000')");
    SearchIndex::Definition definition = namesInSmallBlocks();
    definition.columns << QStringLiteral("SYMBOL");
    auto index = std::make_unique<SearchIndex>(definition, &connection);
    index->build();
    QVERIFY(index->waitUntilReady());
    index->saveNow();
    const QString kept = index->fileName();
    const QString journal = kept + QStringLiteral("-zmiany");
    const QByteArray keptBeforeWrites = fileContent(kept);
    writeAtRandom(db, *index, 27, 120, [] {});
    // Added in the reverse of their order: each row's place is before one
    // added earlier.
    for (int i = 1; i <= 5; ++i) {
        exec(db, "insert into produkty (id, nazwa) values (?, ?)",
             {2000 + i, QStringLiteral("Aab %1").arg(6 - i)});
        index->noteWrite(keyOfProduct(db, 2000 + i), false);
    }
    const QByteArray journalOfWrites = fileContent(journal);
    index.reset();
    writeWholeFile(kept, keptBeforeWrites);
    writeWholeFile(journal, journalOfWrites);
    // Seen only if the table were read whole.
    exec(db, "alter trigger PRODUKTY_ZMIANY inactive");
    exec(db, "update produkty set symbol = 'Niewidoczny' where id = 3000");
    exec(db, "alter trigger PRODUKTY_ZMIANY active");

    index = std::make_unique<SearchIndex>(definition, &connection);
    index->build();
    QVERIFY(index->waitUntilReady());
    QCOMPARE(memoryKeys(*index, {"PRODUKTY", "SYMBOL", "NAZWA"}, "niewidoczny"), QStringList());
    const Column byName{"PRODUKTY", "NAZWA", "NAZWA"};
    for (const QString typed : {"", "aa", "cement", "pustak", "żwir", "bloczek"})
        QCOMPARE(memoryKeys(*index, byName, typed), engineKeys(db, byName, typed));
}

QTEST_MAIN(SearchTest)
#include "tst_search.moc"

// Start-up and the main window: which databases open when files are missing
// or held by another copy, the register's two modes, the menu and ending.

#include "support/testprogram.h"

#include "ui_helpwindow.h"
#include "ui_mainwindow.h"
#include "ui_register.h"
#include "windows/documents/register.h"
#include "windows/main/application.h"
#include "windows/main/helpwindow.h"
#include "windows/main/mainwindow.h"

#include "core/data/datamodule.h"
#include "core/data/schema.h"
#include "core/data/statement.h"
#include "core/errors.h"
#include "core/money/money.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProgressDialog>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>

#include <atomic>
#include <optional>

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void opensEveryDataset();
    void mainWindowIsPaintedBeforeTheDatabasesOpen();
    void missingMainDatabaseLeavesEverythingClosed();
    void missingCatalogueLeavesMainDatabaseOpen();
    void unreadableDatabaseFileGivesOneError_data();
    void unreadableDatabaseFileGivesOneError();
    void databaseHeldByAnotherCopyGivesClearError();
    void olderDatabaseIsUpgradedWithoutLosingRows();
    void upgradeMendsDraftLinesAndNamesIssuedOnce();
    void upgradeRunningInAnotherCopyIsLeftAlone();
    void endDuringUpgradeLeavesTheOriginal();
    void endCutsIntoAStepThatWouldNeverEnd();
    void registerModesReplaceEachOther();
    void buttonsAndMenuInOrder();
    void windowsFitALaptopScreen();
    void windowsOpenWhereTheyWereLeft();
    void tabFollowsReadingOrder();
    void qtTextsArePolishAndCaptionsExact();
    void helpAndSchedulerOpenThroughShell();
    void closingEndsProgramAndDropsPendingEdits();
};

namespace {
QStringList openDatasets(DataModule& data) {
    QStringList names;
    for (Dataset* dataset : data.mainDatasets())
        if (dataset->isActive())
            names << dataset->objectName();
    if (data.qknr.isActive())
        names << QStringLiteral("qknr");
    return names;
}

// Each table's columns in their order, and its indexes with what they are
// on and whether unique: what an upgrade must keep.
QStringList shapeOf(QSqlDatabase db) {
    QStringList shape;
    QSqlQuery query(db);
    if (!query.exec(
            QStringLiteral("select trim(rdb$relation_name) || '.' || trim(rdb$field_name) from "
                           "rdb$relation_fields where coalesce(rdb$system_flag, 0) = 0 order by "
                           "rdb$relation_name, "
                           "rdb$field_position")))
        qFatal("columns");
    while (query.next())
        shape << query.value(0).toString();
    if (!query.exec(QStringLiteral(
            "select i.rdb$relation_name, i.rdb$index_name, s.rdb$field_name, i.rdb$unique_flag "
            "from rdb$indices i join rdb$index_segments s on s.rdb$index_name = "
            "i.rdb$index_name where coalesce(i.rdb$system_flag, 0) = 0 and i.rdb$index_name "
            "not starting 'RDB$' order by 1, 2")))
        qFatal("indexes");
    while (query.next())
        shape << QStringLiteral("%1 %2 (%3)%4")
                     .arg(query.value(0).toString().trimmed(), query.value(1).toString().trimmed(),
                          query.value(2).toString().trimmed(),
                          query.value(3).toInt() == 1 ? QStringLiteral(" unique") : QString());
    return shape;
}
} // namespace

void StartupTest::opensEveryDataset() {
    TestProgram test;
    Program& program = test.start();
    QCOMPARE(program.mainWindow().windowTitle(), QStringLiteral("Zudoziveri Vodezozaz VX"));
    QCOMPARE(openDatasets(program.data()).size(), 15);
    QVERIFY(test.messages.shown.empty());
    QVERIFY(program.data().qknr.recordCount() >= 300);
    QCOMPARE(program.data().tnr.recordCount(), 1);
    QCOMPARE(program.data().tdane.recordCount(), 1);
    // A new file has been through every upgrade step.
    QSqlDatabase db = program.data().ZConnbazavx.db();
    QCOMPARE(schema::storedVersion(db), schema::mainDatabase().currentVersion());
}

namespace {

// Notes whether the databases were open when the window was first painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(DataModule& data) : data_(data) {}
    std::optional<bool> openWhenPainted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !openWhenPainted)
            openWhenPainted = data_.ZConnbazavx.isOpen() || data_.ZConnknr.isOpen();
        return false;
    }

private:
    DataModule& data_;
};

} // namespace

// The user sees the main window first; the engine's own start (most of a
// second) and the opening of every dataset follow its first paint.
void StartupTest::mainWindowIsPaintedBeforeTheDatabasesOpen() {
    TestProgram test;
    Program& program = test.create();
    FirstPaint paint(program.data());
    program.mainWindow().installEventFilter(&paint);
    program.mainWindow().show();
    QVERIFY(!program.data().ZConnbazavx.isOpen());
    program.mainWindow().waitForStart();
    QCOMPARE(paint.openWhenPainted, std::optional<bool>(false));
    QCOMPARE(openDatasets(program.data()).size(), 15);
    QVERIFY(test.messages.shown.empty());
}

void StartupTest::missingMainDatabaseLeavesEverythingClosed() {
    TestProgram test(TestProgram::Databases::CatalogueOnly);
    Program& program = test.start();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    const ShownMessage& error = test.messages.shown.front();
    QCOMPARE(error.caption, QStringLiteral("Zudoziveri Vodezozaz VX"));
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.startsWith(QStringLiteral("Nie ma pliku bazy danych ") +
                                   QDir::toNativeSeparators(test.path("bazavx.gdb"))),
             qPrintable(error.text));
    QVERIFY(error.text.endsWith(QLatin1Char('.')));
    QVERIFY(openDatasets(program.data()).isEmpty());
    QVERIFY(program.mainWindow().isVisible());
    // The window stays usable: a module button reports the closed database.
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton3);
    QCOMPARE(test.messages.shown.size(), size_t(2));
    QCOMPARE(test.messages.shown.back().text,
             QStringLiteral("Brak połączenia z bazą danych: baza programu (bazavx.gdb)."));
    QVERIFY(!QFile::exists(test.path("bazavx.gdb")));
}

void StartupTest::missingCatalogueLeavesMainDatabaseOpen() {
    TestProgram test(TestProgram::Databases::MainOnly);
    Program& program = test.start();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(
                 QStringLiteral("Nie ma pliku bazy danych ") +
                 QDir::toNativeSeparators(test.path("database.gdb"))),
             qPrintable(test.messages.shown.front().text));
    QCOMPARE(openDatasets(program.data()).size(), 14);
    QVERIFY(!program.data().qknr.isActive());
}

void StartupTest::unreadableDatabaseFileGivesOneError_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("a line of text") << QByteArray("to nie jest baza danych");
    QByteArray noise(100 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) % 251);
    QTest::newRow("100 KiB of noise") << noise;
    QTest::newRow("a PDF") << QByteArray("%PDF-1.4\n").append(QByteArray(40000, ' '));
}

// A file that is not a database: one Polish message naming it, the main
// window open, the file untouched.
void StartupTest::unreadableDatabaseFileGivesOneError() {
    QFETCH(QByteArray, content);
    TestProgram test(TestProgram::Databases::CatalogueOnly);
    {
        QFile broken(test.path("bazavx.gdb"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(content);
    }
    Program& program = test.start();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().text,
             QStringLiteral("Plik %1 nie jest bazą danych programu: jest uszkodzony albo to inny "
                            "plik. Przywróć bazę z kopii zapasowej.")
                 .arg(QDir::toNativeSeparators(test.path("bazavx.gdb"))));
    QVERIFY(openDatasets(program.data()).isEmpty());
    QVERIFY(program.mainWindow().isVisible());
    QFile kept(test.path("bazavx.gdb"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
}

void StartupTest::databaseHeldByAnotherCopyGivesClearError() {
    TestProgram test;
    QProcess other;
    other.start(QStringLiteral(VX_HOLDDB), {test.path("bazavx.gdb")});
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("ready"));

    Program& program = test.start();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(QStringLiteral("inną kopię programu")),
             qPrintable(test.messages.shown.front().text));
    QVERIFY(openDatasets(program.data()).isEmpty());
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
}

// A file made before the Polish collation opens with every row, sorted and
// searched as Polish; the upgrade leaves nothing of itself behind.
void StartupTest::olderDatabaseIsUpgradedWithoutLosingRows() {
    TestProgram test;
    const QString database = test.path("bazavx.gdb");
    QFile::remove(database);
    copyTemplateDatabase(QStringLiteral("bazavx-v0.gdb"), database);
    const QStringList names{"Śruba", "Sznur", "Łata drewniana", "łączenie rur",
                            "Czop",  "Ćwiek", "Zaprawa"};
    QStringList shapeBefore;
    {
        Connection old(QStringLiteral("old"));
        old.setDatabase(database);
        old.open();
        QSqlQuery insert(old.db());
        insert.prepare(QStringLiteral("insert into produkty (id, nazwa, cenan) values (?, ?, ?)"));
        for (int i = 0; i < names.size(); ++i) {
            insert.bindValue(0, i + 1);
            insert.bindValue(1, names[i]);
            insert.bindValue(2, 10.5 + i);
            QVERIFY(insert.exec());
        }
        // Documents as older builds left them: printed, and drafts of every kind.
        QVERIFY(insert.exec(QStringLiteral(
            "insert into dok (iden, nr, typ) select 1, '7/2026', 'Faktura VAT' from rdb$database "
            "union all select 2, '8/2026', 'Faktura VAT' from rdb$database "
            "union all select 3, null, 'Faktura VAT' from rdb$database "
            "union all select 4, '3/2026', 'Zestawienie' from rdb$database "
            "union all select 5, '2/2026', 'Faktura VAT Marża' from rdb$database")));
        QVERIFY(insert.exec(QStringLiteral(
            "insert into zestaw (id, lp, nazwa) select 1, 1, 'a' from rdb$database "
            "union all select 2, 3, 'b' from rdb$database union all select 3, 4, 'c' from "
            "rdb$database union all select 4, 5, 'd' from rdb$database union all select 5, 5, 'e' "
            "from rdb$database union all select 6, 99, 'bez dokumentu' from rdb$database")));
        QSqlDatabase db = old.db();
        QCOMPARE(schema::storedVersion(db), 0);
        shapeBefore = shapeOf(db);
    }

    Program& program = test.start();
    QVERIFY(test.messages.shown.empty());
    Dataset& qprodukty = program.data().qprodukty;
    QStringList listed;
    Grosze prices = 0;
    for (qprodukty.first(); !qprodukty.eof(); qprodukty.next()) {
        listed << qprodukty.text(QStringLiteral("NAZWA"));
        prices += qprodukty.grosze(QStringLiteral("CENAN")).value_or(0);
    }
    QCOMPARE(listed, (QStringList{"Czop", "Ćwiek", "Łata drewniana", "łączenie rur", "Sznur",
                                  "Śruba", "Zaprawa"}));
    QCOMPARE(prices, Grosze(9450));
    QCOMPARE(program.data().qjedn.recordCount(), 13);
    QCOMPARE(program.data().qprodukty.fieldNames().value(1), QStringLiteral("NAZWA"));
    QSqlDatabase db = program.data().ZConnbazavx.db();
    QCOMPARE(schema::storedVersion(db), schema::mainDatabase().currentVersion());
    QCOMPARE(QDir(test.folder()).entryList({QStringLiteral("*.aktualizacja*")}), QStringList{});
    // Every column in its place and every index on its column, with what
    // later steps added among them.
    const QStringList shapeAfter = shapeOf(db);
    QStringList kept = shapeAfter;
    kept.removeIf([&](const QString& item) { return !shapeBefore.contains(item); });
    QCOMPARE(kept, shapeBefore);
    QVERIFY2(shapeAfter.contains(QStringLiteral("KONTRACHENT KONTRACHENT_KLIENT (KLIENT)")),
             qPrintable(shapeAfter.join("\n")));
    // The progress window of the upgrade is gone with it.
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog*>(window) || !window->isVisible());

    // A sales document with a number and lines was printed: it is issued.
    // Every other stays a draft, and no line goes.
    QSqlQuery issued(db);
    QVERIFY(issued.exec(QStringLiteral("select list(iden, ',') from (select iden from dok where "
                                       "wystawiony = 1 order by iden)")));
    QVERIFY(issued.next());
    QCOMPARE(issued.value(0).toString(), QStringLiteral("1,5"));
    QVERIFY(issued.exec(QStringLiteral("select count(*) from zestaw")));
    QVERIFY(issued.next());
    QCOMPARE(issued.value(0).toInt(), 6);

    // Unique keys hold as before.
    qprodukty.append();
    qprodukty.setValue(QStringLiteral("ID"), 1);
    QVERIFY_THROWS_EXCEPTION(DbError, qprodukty.post());
    qprodukty.cancel();

    // Every row has a key of its own, and a row another program inserts
    // without one gets the next, past the keys written by hand.
    QVERIFY(issued.exec(QStringLiteral("insert into jednostki (nazwa) values ('paleta')")));
    QVERIFY(issued.exec(QStringLiteral("insert into produkty (nazwa) values ('Gips')")));
    for (const char* table : {"JEDNOSTKI", "SLKAT", "SLVAT", "NR", "DANE", "PRODUKTY"}) {
        const QString key = schema::ownKeyOf(QLatin1String(table));
        QVERIFY(issued.exec(QStringLiteral("select count(*), count(distinct %1) from %2")
                                .arg(key, QLatin1String(table))));
        QVERIFY(issued.next());
        QCOMPARE(issued.value(1).toInt(), issued.value(0).toInt());
    }
    QVERIFY(issued.exec(QStringLiteral("select id from produkty where nazwa = 'Gips'")));
    QVERIFY(issued.next());
    QCOMPARE(issued.value(0).toInt(), names.size() + 1);
}

// A second copy of the program started while the first upgrades the file:
// it says so, runs no upgrade of its own, and leaves the first copy's work
// file and the original as they are.
// Older builds could store a line with the amounts of an earlier quantity.
// The upgrade mends drafts (a summary is one), never an issued document:
// those are named in a note, shown once.
void StartupTest::upgradeMendsDraftLinesAndNamesIssuedOnce() {
    TestProgram test;
    const QString database = test.path("bazavx.gdb");
    QFile::remove(database);
    copyTemplateDatabase(QStringLiteral("bazavx-v0.gdb"), database);
    {
        Connection old(QStringLiteral("old"));
        old.setDatabase(database);
        old.open();
        QSqlQuery insert(old.db());
        QVERIFY(insert.exec(QStringLiteral(
            "insert into dok (iden, nr, typ) select 1, '7/2026', 'Faktura VAT' from rdb$database "
            "union all select 2, '8/2026', 'Faktura VAT' from rdb$database "
            "union all select 3, null, 'Faktura VAT' from rdb$database "
            "union all select 4, '3/2026', 'Zestawienie' from rdb$database")));
        // id, document, quantity, price, rate, net, VAT, gross as stored.
        QVERIFY(insert.exec(QStringLiteral(
            "insert into zestaw (id, lp, nazwa, ilosc, cenan, vat, wartn, kwvat, cenab) "
            "select 1, 1, 'a', 3, 2.50, '23', 2.50, 0.58, 3.08 from rdb$database union all "
            "select 2, 2, 'b', 1, 2.50, '23', 2.50, 0.58, 3.08 from rdb$database union all "
            "select 3, 3, 'c', 3, 2.50, '23', 2.50, 0.58, 3.08 from rdb$database union all "
            "select 4, 4, 'd', 2, 10.05, '8', 10.05, 0.80, 10.85 from rdb$database union all "
            "select 5, 4, 'e', null, 1, '8', null, null, null from rdb$database")));
    }
    Program& program = test.start();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    const ShownMessage note = test.messages.shown.front();
    QCOMPARE(note.icon, QMessageBox::Information);
    QVERIFY2(note.text.contains(QStringLiteral("(2 pozycji w 2 dokumentach)")),
             qPrintable(note.text));
    QVERIFY2(note.text.contains(QStringLiteral("korygującą): Faktura VAT 7/2026.")),
             qPrintable(note.text));
    QSqlQuery lines(program.data().ZConnbazavx.db());
    QVERIFY(lines.exec(QStringLiteral("select list(id || ' ' || coalesce(wartn || ' ' || kwvat || "
                                      "' ' || cenab, '-'), '|') from (select * from zestaw "
                                      "order by id)")));
    QVERIFY(lines.next());
    QCOMPARE(lines.value(0).toString(),
             QStringLiteral("1 2.50 0.58 3.08|2 2.50 0.58 3.08|3 7.50 1.73 9.23|"
                            "4 20.10 1.61 21.71|5 -"));
    test.end();
    test.messages.shown.clear();
    test.start();
    QVERIFY(test.messages.shown.empty());
}

void StartupTest::upgradeRunningInAnotherCopyIsLeftAlone() {
    TestProgram test;
    const QString database = test.path("bazavx.gdb");
    QFile::remove(database);
    copyTemplateDatabase(QStringLiteral("bazavx-v0.gdb"), database);
    const QByteArray work("praca pierwszej kopii");
    {
        QFile first(database + QStringLiteral(".aktualizacja"));
        QVERIFY(first.open(QIODevice::WriteOnly));
        first.write(work);
    }
    QLockFile upgrading(database + QStringLiteral(".aktualizacja.blokada"));
    QVERIFY(upgrading.tryLock(0));
    Program& program = test.start();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(
                 QStringLiteral("jest właśnie aktualizowana przez inną kopię programu")),
             qPrintable(test.messages.shown.front().text));
    QVERIFY(openDatasets(program.data()).isEmpty());
    QFile first(database + QStringLiteral(".aktualizacja"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), work);
    test.end();
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("nietknieta"));
        db.setDatabaseName(database);
        db.setUserName(QStringLiteral("SYSDBA"));
        QVERIFY(db.open());
        QCOMPARE(schema::storedVersion(db), 0); // not upgraded, not replaced
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("nietknieta"));
}

// The system asks the program to end while it upgrades an older file: the
// upgrade stops before its next step, the original keeps its version 0,
// and nothing of the upgrade is left beside it.
void StartupTest::endDuringUpgradeLeavesTheOriginal() {
    TestProgram test;
    const QString database = test.path("bazavx.gdb");
    QFile::remove(database);
    copyTemplateDatabase(QStringLiteral("bazavx-v0.gdb"), database);
    test.environment.ending = true;
    Program& program = test.start();
    QVERIFY(openDatasets(program.data()).isEmpty());
    QVERIFY(!test.messages.shown.empty());
    QVERIFY2(test.messages.shown.front().text.contains(QStringLiteral("przerwano")),
             qPrintable(test.messages.shown.front().text));
    test.end();
    QCOMPARE(QDir(test.folder()).entryList({QStringLiteral("*.aktualizacja*")}), QStringList{});
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("przerwana"));
        db.setDatabaseName(database);
        db.setUserName(QStringLiteral("SYSDBA"));
        QVERIFY(db.open());
        QCOMPARE(schema::storedVersion(db), 0);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("przerwana"));
}

// An end asked for while a step runs stops it inside its statement, not at
// the next step: here a step that would run for ever.
void StartupTest::endCutsIntoAStepThatWouldNeverEnd() {
    TestProgram test(TestProgram::Databases::None);
    const QString database = test.path("stara.gdb");
    copyTemplateDatabase(QStringLiteral("bazavx-v0.gdb"), database);
    const schema::Definition endless{
        QStringLiteral("bazavx"),
        {{1, "krok bez końca", [](QSqlDatabase& db) {
              runStatement(db, QStringLiteral("execute block as declare i bigint = 0; begin "
                                              "while (1 = 1) do i = i + 1; end"));
          }}}};
    std::atomic<bool> stepBegun = false;
    QString shownError;
    {
        Connection connection(QStringLiteral("stara"));
        connection.setDatabase(database);
        connection.setSchema(&endless);
        connection.setUpgradeProgress([&](const QString&, int, int) { stepBegun = true; });
        connection.setUpgradeStop([&] { return stepBegun.load(); });
        try {
            connection.open();
        } catch (const UserError& error) {
            shownError = error.message();
        }
        QVERIFY(!connection.isOpen());
    }
    QVERIFY(stepBegun);
    QCOMPARE(shownError, schema::stoppedUpgradeText(QStringLiteral("stara.gdb")));
    QCOMPARE(QDir(test.folder()).entryList({QStringLiteral("*.aktualizacja*")}), QStringList{});
    Connection again(QStringLiteral("stara"));
    again.setDatabase(database);
    again.open();
    QSqlDatabase db = again.db();
    QCOMPARE(schema::storedVersion(db), 0);
}

void StartupTest::registerModesReplaceEachOther() {
    TestProgram test;
    Program& program = test.start();
    Dataset& qdok = program.data().qdok;
    for (const QString& type : {QStringLiteral("Faktura VAT"), QStringLiteral("Zestawienie"),
                                QStringLiteral("Rachunek"), QString()}) {
        qdok.append();
        if (!type.isEmpty())
            qdok.setValue(QStringLiteral("TYP"), type);
        qdok.post();
    }
    auto types = [&] {
        QStringList listed;
        for (qdok.first(); !qdok.eof(); qdok.next())
            listed << qdok.text(QStringLiteral("TYP"));
        return listed;
    };
    // What the register shows in each mode: caption, buttons (as read,
    // without the mnemonics' marks) and rows.
    QStringList seen;
    const auto shown = [](const QAbstractButton* button) {
        return button->isHidden() ? QStringLiteral("-") : button->text().remove(QLatin1Char('&'));
    };
    const auto look = [&](QDialog& dialog) {
        const auto* ui = static_cast<DocumentRegister&>(dialog).ui();
        seen << QStringList{dialog.windowTitle(),      shown(ui->AdvGlowButton1),
                            shown(ui->AdvGlowButton2), shown(ui->AdvGlowButton4),
                            shown(ui->AdvGlowButton5), types().join(QLatin1Char(','))}
                    .join(QLatin1Char('|'));
    };
    for (int i = 0; i < 3; ++i)
        test.modal.then(look);
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton3);
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton6);
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton3);
    const QString invoices =
        QStringLiteral("Faktury|Dodaj fakturę|Edytuj fakturę|Usuń fakturę|-|Faktura VAT,Rachunek");
    QCOMPARE(seen, (QStringList{invoices,
                                "Zestawienia|Dodaj zestawienie|Edytuj zestawienie|Usuń "
                                "zestawienie|Wystaw fakturę|Zestawienie",
                                invoices}));
    QVERIFY(test.messages.shown.empty());
}

void StartupTest::buttonsAndMenuInOrder() {
    TestProgram test;
    Program& program = test.create();
    Ui::MainWindow* ui = program.mainWindow().ui();
    QStringList captions;
    for (int i = 0; i < ui->buttonRow->count(); ++i)
        captions << static_cast<QToolButton*>(ui->buttonRow->itemAt(i)->widget())->text();
    // Each with its Alt+letter, none twice (the menu's included).
    QCOMPARE(captions, (QStringList{"&Produkty i usługi", "&Klienci", "&Faktury", "Z&lecenia",
                                    "Faktury zak&upowe", "&Zestawienia", "&Dokumenty", "&Terminarz",
                                    "&Opcje"}));
    QCOMPARE(ui->Pomoc->title(), QStringLiteral("Po&moc"));
    QCOMPARE(ui->Pomoc->actions(), (QList<QAction*>{ui->Pomoc1, ui->Wyj1}));
    QCOMPARE(ui->Wyj1->text(), QStringLiteral("Wyjście z programu"));
}

// Every window fits a 1366 × 768 screen with a taskbar when it first opens
// (no taller than 700 px; a maximised one takes the screen, so what it
// cannot do without must fit) and can be resized.
void StartupTest::windowsFitALaptopScreen() {
    TestProgram test;
    test.start();
    QStringList tooLarge;
    QStringList looked;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || dialog->objectName().isEmpty())
            continue;
        looked << dialog->objectName();
        QSize size;
        if (dialog->windowState() & Qt::WindowMaximized) {
            size = dialog->minimumSizeHint();
        } else {
            dialog->show();
            QCoreApplication::processEvents();
            size = dialog->frameGeometry().size();
            dialog->hide();
        }
        if (size.height() > 700 || size.width() > 1366 ||
            dialog->minimumSize() == dialog->maximumSize())
            tooLarge << QStringLiteral("%1 %2×%3")
                            .arg(dialog->objectName())
                            .arg(size.width())
                            .arg(size.height());
    }
    QVERIFY2(tooLarge.isEmpty(), qPrintable(tooLarge.join(QStringLiteral(", "))));
    for (const char* window :
         {"DocumentRegister", "DocumentEditor", "ClientPicker", "LineWindow", "OptionsWindow",
          "ClientEditor", "PurchaseRegister", "PaymentDialog", "CostLinesDialog"})
        QVERIFY2(looked.contains(QLatin1String(window)), window);
}

// A window moved and resized opens there in the next run, and the
// maximised register maximised; a place on a screen no longer there is
// brought back onto the screen.
void StartupTest::windowsOpenWhereTheyWereLeft() {
    TestProgram test;
    test.start();
    const QRect left(60, 40, 900, 520);
    test.modal.then([&](QDialog& clients) { clients.setGeometry(left); });
    test.modal.then([](QDialog& documents) { QVERIFY(documents.isMaximized()); });
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton2); // "Klienci"
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton3); // "Faktury"
    test.end();

    test.start();
    QRect opened;
    bool maximised = false;
    test.modal.then([&](QDialog& clients) { opened = clients.geometry(); });
    test.modal.then([&](QDialog& documents) { maximised = documents.isMaximized(); });
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton2);
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton3);
    QCOMPARE(opened, left);
    QVERIFY(maximised);

    // Left on a second monitor far to the right, since unplugged.
    test.modal.then([](QDialog& clients) { clients.move(5000, 3000); });
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton2);
    test.end();
    test.start();
    test.modal.then([&](QDialog& clients) { opened = clients.frameGeometry(); });
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton2);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.intersects(opened),
             qPrintable(QStringLiteral("%1,%2").arg(opened.x()).arg(opened.y())));
    QVERIFY(test.messages.shown.empty());
}

// Tab goes as a page is read: from each control to one to its right on
// the same row, or to one further down (the first of the next row may lie
// to the left). Checked on every window, laid out at a laptop's size.
void StartupTest::tabFollowsReadingOrder() {
    TestProgram test;
    test.start();
    QStringList faults;
    // The controls Tab visits, in its order. A page control's tabs (below
    // its pages) choose the page; the fields are what is read.
    const auto tabChain = [](QDialog* dialog) {
        QList<QWidget*> chain;
        for (QWidget* next = dialog->nextInFocusChain(); next && next != dialog;
             next = next->nextInFocusChain())
            if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
                !next->focusProxy() && !qobject_cast<QTabBar*>(next))
                chain << next;
        return chain;
    };
    // Panels side by side are read one after the other: two controls of
    // different panels are placed as their panels are.
    const auto panelsOf = [](QDialog* dialog, QWidget* first, QWidget* second) {
        QWidget* common = first->parentWidget();
        while (common && !common->isAncestorOf(second))
            common = common->parentWidget();
        const auto childOf = [&](QWidget* widget) {
            while (widget->parentWidget() != common)
                widget = widget->parentWidget();
            return QRect(widget->mapTo(dialog, QPoint()), widget->size());
        };
        return std::pair{childOf(first), childOf(second)};
    };
    const auto check = [&](QDialog* dialog) {
        const QList<QWidget*> chain = tabChain(dialog);
        for (int i = 1; i < chain.size(); ++i) {
            const auto [before, after] = panelsOf(dialog, chain[i - 1], chain[i]);
            // One row: the lower one's middle level with the taller one, their
            // tops less than a line apart (a tall remark belongs to the row it
            // starts in).
            const QRect& lower = before.height() <= after.height() ? before : after;
            const QRect& taller = before.height() <= after.height() ? after : before;
            const bool sameRow = taller.top() <= lower.center().y() &&
                                 lower.center().y() <= taller.bottom() &&
                                 std::abs(after.top() - before.top()) < lower.height();
            const bool onward =
                sameRow ? after.left() >= before.left() : after.top() > before.top();
            if (!onward)
                faults << QStringLiteral("%1: %2 → %3")
                              .arg(dialog->objectName(), chain[i - 1]->objectName(),
                                   chain[i]->objectName());
        }
    };
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || dialog->objectName().isEmpty())
            continue;
        dialog->setWindowState(Qt::WindowNoState);
        dialog->resize(1300, 680);
        dialog->show();
        QCoreApplication::processEvents();
        check(dialog);
        for (QTabWidget* pages : dialog->findChildren<QTabWidget*>())
            for (int page = 1; page < pages->count(); ++page) {
                pages->setCurrentIndex(page);
                QCoreApplication::processEvents();
                check(dialog);
            }
        dialog->hide();
    }
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void StartupTest::qtTextsArePolishAndCaptionsExact() {
    configureApplication(*qApp);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Anuluj"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Szukaj w:"));
    // No display name of its own: the platform appends one to every caption.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

// "Pomoc" opens the guide in a window of the program's own, with its
// contents and a search box, whatever the desktop can open; "Terminarz"
// opens the scheduler beside the program, and says so when it is missing.
void StartupTest::helpAndSchedulerOpenThroughShell() {
    TestProgram test;
    Program& program = test.start();
#ifdef Q_OS_WIN
    const QString scheduler = QStringLiteral("harmonogram.exe");
#else
    const QString scheduler = QStringLiteral("harmonogram");
#endif
    QStringList chapters;
    QString found;
    QString notFound;
    QString guide;
    test.modal.then([&](QDialog& dialog) {
        auto& help = static_cast<HelpWindow&>(dialog);
        QCOMPARE(help.windowTitle(), QStringLiteral("Pomoc"));
        QCOMPARE(help.focusWidget(), help.ui()->searchBox);
        for (int row = 0; row < help.ui()->contents->count(); ++row)
            chapters << help.ui()->contents->item(row)->text();
        guide = help.ui()->guide->toPlainText();
        typeText(help.ui()->searchBox, QStringLiteral("przyczynę korekty"));
        found = help.ui()->guide->textCursor().selectedText();
        help.ui()->searchBox->selectAll();
        typeText(help.ui()->searchBox, QStringLiteral("xyzzy"));
        notFound = help.ui()->searchState->accessibleName();
        help.ui()->contents->setCurrentRow(5);
        QVERIFY(help.ui()->guide->textCursor().block().text().startsWith("6. Wysyłka do KSeF"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    program.mainWindow().ui()->Pomoc1->trigger();
    program.mainWindow().ui()->AdvGlowButton7->click();
    QVERIFY(test.modal.steps.empty());
    QCOMPARE(test.shell.opened, QStringList());
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY(test.messages.shown[0].text.contains("Terminarz (program " + scheduler));
    QCOMPARE(chapters,
             (QStringList{"1. Pierwsze uruchomienie: dane firmy", "2. Produkty, usługi i klienci",
                          "3. Pierwsza faktura krok po kroku", "4. Płatności", "5. Korekta faktury",
                          "6. Wysyłka do KSeF", "7. Faktury zakupowe z KSeF", "8. Kopie zapasowe",
                          "9. Kilka stanowisk", "10. Klawiatura"}));
    QCOMPARE(found, QStringLiteral("przyczynę korekty"));
    QCOMPARE(notFound, QStringLiteral("Nie znaleziono „xyzzy”."));
    // The guide speaks of what the user sees, never of the program's files.
    for (const char* unseen : {"README", "Przelicz", ".sql", "cmake"})
        QVERIFY2(!guide.contains(QLatin1String(unseen)), unseen);

    writeWholeFile(test.path(scheduler), "#!/bin/sh\n");
    program.mainWindow().ui()->AdvGlowButton7->click();
    QCOMPARE(test.shell.opened, QStringList{test.path(scheduler)});
    QCOMPARE(test.messages.shown.size(), size_t(1));
}

void StartupTest::closingEndsProgramAndDropsPendingEdits() {
    TestProgram test;
    Program& program = test.start();
    QSignalSpy ended(&program.mainWindow(), &MainWindow::programEnded);
    Dataset& tnr = program.data().tnr;
    const int counter = tnr.value(QStringLiteral("NRFAK")).toInt();
    tnr.edit();
    tnr.setValue(QStringLiteral("NRFAK"), counter + 5);
    program.mainWindow().ui()->Wyj1->trigger();
    QCOMPARE(ended.count(), 1);
    QVERIFY(!program.mainWindow().isVisible());
    QVERIFY(!program.data().ZConnbazavx.isOpen());

    program.data().ZConnbazavx.open();
    tnr.open();
    QCOMPARE(tnr.value(QStringLiteral("NRFAK")).toInt(), counter);
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"

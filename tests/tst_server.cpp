// Several desks on one database of a real Firebird server (Debian's), each
// desk a process of its own.
#include "support/documentfixture.h"
#include "support/firebirdserver.h"
#include "support/keystore.h"
#include "support/localksef.h"
#include "support/reusedslot.h"
#include "support/testprogram.h"

#include "core/data/connection.h"
#include "core/data/datamodule.h"
#include "core/data/engine.h"
#include "core/data/schema.h"
#include "core/data/searchindex.h"
#include "core/data/secrets.h"
#include "core/data/statement.h"
#include "core/money/money.h"
#include "core/settings/databaselocation.h"
#include "ui_mainwindow.h"
#include "ui_options.h"
#include "ui_productlist.h"
#include "windows/catalogue/productlist.h"
#include "windows/main/mainwindow.h"
#include "windows/main/program.h"
#include "windows/settings/options.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTest>

#include <map>
#include <memory>
#include <set>

class ServerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fourDesksIssueAtOnce();
    void deskKilledMidPrintLosesNothingOfOthers();
    void printWaitsForAnotherDesksNumber();
    void printGivesUpOnALockHeldTooLong();
    void programOnServerOutlivesItsRestart();
    void optionsSetUpTheServer();
    void rowOfAnotherDeskFoundAtNextKeystroke();
    void writesFindTheirRowByItsOwnKey();
    void twoDesksSendingAtOnceUploadEachInvoiceOnce();
    void oldDatabaseOnServerIsUpgradedInPlace();
    void passwordOfTheSettingsFileMovesToTheKeyStore();

private:
    QString target() const;
    QSqlDatabase attach();
    std::unique_ptr<QProcess> startDesk(int desk, int count);
    void pointAtServer();
    void verifyIssuedDocumentsWhole();

    // One per process: the client libraries keep their session bus.
    std::unique_ptr<PrivateKeyStore> keys_;
    std::unique_ptr<FirebirdServer> server_;
    QString database_;
};

void ServerTest::initTestCase() {
    keys_ = std::make_unique<PrivateKeyStore>();
}

void ServerTest::init() {
    server_ = std::make_unique<FirebirdServer>();
    // Where the set-up installed the server, it must run: a test passed over
    // there would hide what it checks.
    if (!server_->running() && FirebirdServer::installed())
        QFAIL(qPrintable(server_->failure()));
    if (!server_->running())
        QSKIP(qPrintable(server_->failure()));
    database_ = server_->addDatabase(QStringLiteral("bazavx.gdb"));
    QSqlDatabase db = attach();
    runStatement(db,
                 QStringLiteral("insert into kontrachent (idk, klient, nip, ulica, kod, miasto) "
                                "values (gen_id(G$_IDK, 1), 'Budmax Sp. z o.o.', "
                                "'5260250274', 'ul. Prosta 1', '00-950', 'Warszawa')"));
    runStatement(db, QStringLiteral("update nr set nrfak = 1"));
    runStatement(db, QStringLiteral("update dane set klient = 'Firma Budowlana Test', nip = "
                                    "'1111111111', ulica = 'ul. Testowa 1', miasto = 'Kraków'"));
}

void ServerTest::cleanup() {
    for (const QString& name : QSqlDatabase::connectionNames()) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    server_.reset();
}

QString ServerTest::target() const {
    return QStringLiteral("%1/%2:%3").arg(server_->host()).arg(server_->port()).arg(database_);
}

QSqlDatabase ServerTest::attach() {
    return Connection::attach(QStringLiteral("check"), target(),
                              {FirebirdServer::user(), FirebirdServer::password()});
}

std::unique_ptr<QProcess> ServerTest::startDesk(int desk, int count) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(VX_DESK), {target(), FirebirdServer::user(),
                                             QString::number(desk), QString::number(count)});
    process->write(FirebirdServer::password().toUtf8() + '\n');
    process->closeWriteChannel();
    return process;
}

namespace {

struct DeskRun {
    QStringList issued; // "document number"
    QStringList errors;
};

DeskRun outcomeOf(QProcess& desk) {
    DeskRun run;
    for (const QString& line : QString::fromUtf8(desk.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(QLatin1String("issued ")))
            run.issued << line.mid(7);
        else if (line.startsWith(QLatin1String("error ")))
            run.errors << line.mid(6);
    }
    return run;
}

int leadingNumber(const QString& number) {
    return number.section(QLatin1Char('/'), 0, 0).toInt();
}

// What the VAT act makes of a document's lines: per rate the net sum, the
// tax on that sum, the gross.
QStringList expectedSummary(QSqlDatabase& db, int document) {
    std::map<QString, Grosze> net;
    Query lines =
        runStatement(db, QStringLiteral("select vat, wartn from zestaw where lp = ?"), {document});
    while (lines.next())
        net[lines.value(0).toString().trimmed()] += scaledValue(lines.value(1), 2).value_or(0);
    QStringList rows;
    for (const auto& [rate, sum] : net) {
        const Grosze vat = (sum * rate.toInt() + 50) / 100;
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(rate, decimalText(sum), decimalText(vat), decimalText(sum + vat));
    }
    return rows;
}

QStringList storedSummary(QSqlDatabase& db, int document) {
    QStringList rows;
    Query stored = runStatement(db,
                                QStringLiteral("select trim(vat), wartn, kwvat, wartb from "
                                               "vaty where iden = ? and wartb <> 0 order by 1"),
                                {document});
    while (stored.next())
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(stored.value(0).toString(),
                         decimalText(scaledValue(stored.value(1), 2).value_or(0)),
                         decimalText(scaledValue(stored.value(2), 2).value_or(0)),
                         decimalText(scaledValue(stored.value(3), 2).value_or(0)));
    return rows;
}

} // namespace

// Every issued invoice is whole: its number, two lines, its own VAT summary
// and amount due; the numbers are 1..n with no gap and no repeat, and the
// counter stands after the last; no draft holds a summary.
void ServerTest::verifyIssuedDocumentsWhole() {
    QSqlDatabase db = attach();
    Query issued = runStatement(
        db, QStringLiteral("select iden, nr from dok where wystawiony = 1 order by iden"));
    std::set<int> numbers;
    int count = 0;
    while (issued.next()) {
        const int document = issued.value(0).toInt();
        ++count;
        numbers.insert(leadingNumber(issued.value(1).toString()));
        const QStringList expected = expectedSummary(db, document);
        QCOMPARE(expected.size(), 2);
        QCOMPARE(storedSummary(db, document), expected);
        Query due = runStatement(
            db,
            QStringLiteral("select f.kwota, (select sum(wartb) from vaty v where v.iden = "
                           "f.iden), count(*) over () from firma f where f.iden = ?"),
            {document});
        QVERIFY(due.next());
        QCOMPARE(scaledValue(due.value(0), 2).value_or(0),
                 scaledValue(due.value(1), 2).value_or(0));
        QCOMPARE(due.value(2).toInt(), 1);
    }
    QCOMPARE(int(numbers.size()), count);
    if (count > 0) {
        QCOMPARE(*numbers.begin(), 1);
        QCOMPARE(*numbers.rbegin(), count);
    }
    Query counter = runStatement(db, QStringLiteral("select nrfak from nr"));
    QVERIFY(counter.next());
    QCOMPARE(counter.value(0).toInt(), count + 1);
    Query drafts = runStatement(
        db, QStringLiteral("select count(*) from dok d where wystawiony is distinct from 1 and "
                           "(exists (select 1 from vaty v where v.iden = d.iden) or exists "
                           "(select 1 from firma f where f.iden = d.iden))"));
    QVERIFY(drafts.next());
    QCOMPARE(drafts.value(0).toInt(), 0);
}

// Four desks issuing 50 invoices each at the same moment: 200 invoices
// numbered 1..200, each with its own lines and VAT summary.
void ServerTest::fourDesksIssueAtOnce() {
    std::vector<std::unique_ptr<QProcess>> desks;
    for (int desk = 1; desk <= 4; ++desk)
        desks.push_back(startDesk(desk, 50));
    QStringList issued;
    for (auto& desk : desks) {
        QVERIFY(desk->waitForFinished(300000));
        const DeskRun run = outcomeOf(*desk);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
        QCOMPARE(run.issued.size(), 50);
        issued << run.issued;
    }
    QCOMPARE(issued.size(), 200);
    verifyIssuedDocumentsWhole();
    QSqlDatabase db = attach();
    Query counts = runStatement(
        db, QStringLiteral("select count(*), count(distinct nr), (select count(*) from zestaw) "
                           "from dok where wystawiony = 1"));
    QVERIFY(counts.next());
    QCOMPARE(counts.value(0).toInt(), 200);
    QCOMPARE(counts.value(1).toInt(), 200);
    QCOMPARE(counts.value(2).toInt(), 400);
}

// A desk killed (kill -9) while it prints, again and again at different
// moments: the others' invoices are whole and numbered without a gap, and
// its own last print is whole or absent.
void ServerTest::deskKilledMidPrintLosesNothingOfOthers() {
    std::vector<std::unique_ptr<QProcess>> others;
    for (int desk = 1; desk <= 2; ++desk)
        others.push_back(startDesk(desk, 40));
    for (int round = 0; round < 5; ++round) {
        auto victim = startDesk(10 + round, 1000);
        QVERIFY(victim->waitForReadyRead(30000));
        QTest::qWait(150 + round * 97);
        victim->kill();
        victim->waitForFinished(10000);
    }
    for (auto& desk : others) {
        QVERIFY(desk->waitForFinished(300000));
        const DeskRun run = outcomeOf(*desk);
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
        QCOMPARE(run.issued.size(), 40);
    }
    verifyIssuedDocumentsWhole();
}

// Another desk has taken a number and not yet committed: the print waits,
// finds the counter moved on, and takes the next number.
void ServerTest::printWaitsForAnotherDesksNumber() {
    QSqlDatabase db = attach();
    auto other = std::make_unique<WriteTransaction>(db);
    other->run(QStringLiteral("update nr set nrfak = nrfak + 1"));
    auto desk = startDesk(1, 1);
    QVERIFY(desk->waitForReadyRead(30000)); // "ready"
    QTest::qWait(1000);
    QCOMPARE(desk->state(), QProcess::Running); // waiting for the counter
    other->commit();
    other.reset();
    QVERIFY(desk->waitForFinished(30000));
    const DeskRun run = outcomeOf(*desk);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors.join('\n')));
    QCOMPARE(run.issued.size(), 1);
    QCOMPARE(run.issued.first().section(' ', 1),
             QStringLiteral("2/%1").arg(QDate::currentDate().year()));
}

// A lock held past the wait limit (a desk hung in the middle of a write):
// the print says so in Polish, takes no number and leaves a draft.
void ServerTest::printGivesUpOnALockHeldTooLong() {
    QSqlDatabase db = attach();
    WriteTransaction other(db);
    other.run(QStringLiteral("update nr set nrfak = nrfak + 1"));
    auto desk = startDesk(1, 1);
    QVERIFY(desk->waitForFinished(60000));
    const DeskRun run = outcomeOf(*desk);
    QCOMPARE(run.issued.size(), 0);
    QCOMPARE(run.errors.size(), 1);
    QVERIFY2(run.errors.first().contains(QStringLiteral("inne stanowisko i nie skończyło w ciągu "
                                                        "10 s")),
             qPrintable(run.errors.first()));
    other.commit();
    Query drafts =
        runStatement(db, QStringLiteral("select count(*), count(nr), sum(wystawiony) from dok"));
    QVERIFY(drafts.next());
    QCOMPARE(drafts.value(0).toInt(), 1);
    QCOMPARE(drafts.value(1).toInt(), 0);
    QCOMPARE(drafts.value(2).toInt(), 0);
}

// The program's settings say the main database is on the test's server,
// its password in the key store.
void ServerTest::pointAtServer() {
    DatabaseLocation location;
    location.server = server_->host();
    location.port = server_->port();
    location.path = database_;
    location.user = FirebirdServer::user();
    location.save(QStringLiteral("baza"));
    secrets::write(DatabaseLocation::secretKey(QStringLiteral("baza")), FirebirdServer::password());
}

namespace {

QString shownTexts(const TestProgram& test) {
    QStringList texts;
    for (const ShownMessage& message : test.messages.shown)
        texts << message.text;
    return texts.join('\n');
}

void clickInvoices(TestProgram& test) {
    test.program().mainWindow().ui()->AdvGlowButton3->click();
    QTest::qWait(100);
}

} // namespace

// The program set up for a server (the password in the key store) works on
// it; the server stopped under it: one clear message, and once the server
// is back the desk works on without a restart.
void ServerTest::programOnServerOutlivesItsRestart() {
    if (!keys_->runsOrEndsTest())
        return;
    TestProgram test(TestProgram::Databases::CatalogueOnly);
    pointAtServer();

    Program& program = test.start();
    QVERIFY2(test.messages.shown.empty(), qPrintable(shownTexts(test)));
    DataModule& data = program.data();
    QVERIFY(data.ZConnbazavx.onServer());
    QCOMPARE(single(data, QStringLiteral("select mon$remote_protocol from mon$attachments where "
                                         "mon$attachment_id = current_connection"))
                 .toString()
                 .trimmed(),
             QStringLiteral("TCPv4"));

    server_->stop(true);
    clickInvoices(test);
    QVERIFY2(test.messages.shown.size() == 1, qPrintable(shownTexts(test)));
    QVERIFY2(test.messages.shown.front().text.startsWith(
                 QStringLiteral("Połączenie z serwerem bazy danych zostało przerwane")),
             qPrintable(test.messages.shown.front().text));

    server_->start();
    QVERIFY(server_->running());
    test.modal.then([](QDialog& window) { window.reject(); });
    clickInvoices(test);
    QVERIFY2(test.messages.shown.size() == 1, qPrintable(shownTexts(test)));
    QCOMPARE(test.modal.shownWindows, QStringList{"DocumentRegister"});
    data.qklienci.append();
    data.qklienci.setValue(QStringLiteral("KLIENT"), QStringLiteral("Po powrocie serwera"));
    data.qklienci.post();
    Query written = runStatement(attach(), QStringLiteral("select count(*) from kontrachent "
                                                          "where klient = 'Po powrocie "
                                                          "serwera'"));
    QVERIFY(written.next());
    QCOMPARE(written.value(0).toInt(), 1);
    // The password is in the key store only: in no file of the program's
    // folder (its settings, kept search indexes, printouts), nor in plain
    // text in the key store's own files.
    test.end();
    for (const QString& folder : {test.folder(), keys_->folder()}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!fileContent(file).contains(FirebirdServer::password().toUtf8()),
                     qPrintable(file));
        }
    }
}

// "Opcje", page "Baza danych": a wrong password is refused in Polish, the
// right one connects, and once saved the program starts on the server.
void ServerTest::optionsSetUpTheServer() {
    if (!keys_->runsOrEndsTest())
        return;
    secrets::remove(DatabaseLocation::secretKey(QStringLiteral("baza")));
    TestProgram test;
    Program& program = test.start();
    QString connected;
    QString spoken;
    test.modal.then([&](QDialog&) {
        Ui::OptionsWindow* ui = program.options().ui();
        ui->PageControl1->setCurrentWidget(ui->TabSheet6);
        ui->RadioButton2->setChecked(true);
        ui->Edit3->clear();
        ui->AdvGlowButton11->click(); // no server named: the field says so
        QCOMPARE(program.options().focusWidget(), ui->Edit3);
        ui->Edit3->setText(server_->host());
        ui->SpinBox2->setValue(server_->port());
        ui->Edit4->setText(database_);
        ui->Edit5->setText(FirebirdServer::user());
        ui->Edit6->setText(QStringLiteral("nie-to-haslo"));
        ui->AdvGlowButton11->click();
        ui->Edit6->setText(FirebirdServer::password());
        ui->AdvGlowButton11->click();
        connected = ui->Label28->text();
        spoken = ui->Label28->accessibleName();
        ui->AdvGlowButton12->click();
    });
    program.mainWindow().ui()->AdvGlowButton5->click();
    QTest::qWait(100);
    QCOMPARE(test.messages.shown.size(), size_t(3));
    QCOMPARE(test.messages.shown[0].text,
             QStringLiteral("Serwer: podaj nazwę albo adres komputera z serwerem bazy danych, "
                            "np. serwer-biuro albo 192.168.1.10."));
    QVERIFY2(test.messages.shown[1].text.contains(QStringLiteral("nie przyjął użytkownika lub "
                                                                 "hasła")),
             qPrintable(test.messages.shown[1].text));
    QCOMPARE(spoken, QStringLiteral("Stan połączenia z bazą: ") + connected);
    QVERIFY2(connected.startsWith(QStringLiteral("Połączono z bazą na serwerze")),
             qPrintable(connected));
    QCOMPARE(secrets::read(DatabaseLocation::secretKey(QStringLiteral("baza"))),
             std::optional<QString>(FirebirdServer::password()));

    test.end();
    Program& again = test.start();
    QVERIFY(again.data().ZConnbazavx.onServer());
    QVERIFY(again.data().ZConnbazavx.isOpen());
    QVERIFY(!again.data().ZConnknr.onServer());
}

// A product another desk adds shows in this desk's list at the next key
// typed into its search box.
void ServerTest::rowOfAnotherDeskFoundAtNextKeystroke() {
    if (!keys_->runsOrEndsTest())
        return;
    TestProgram test(TestProgram::Databases::CatalogueOnly);
    pointAtServer();
    Program& program = test.start();
    DataModule& data = program.data();
    data.ZConnbazavx.searchIndex(QStringLiteral("PRODUKTY"))->waitUntilReady();
    ProductList& list = program.productList();
    list.show();
    QLineEdit* box = list.ui()->Edit1;
    QTest::keyClicks(box, QStringLiteral("Kafl"));
    QCoreApplication::processEvents();
    QVERIFY(data.qprodukty.isEmpty());

    runStatement(attach(), QStringLiteral("insert into produkty (id, nazwa, cenan, vat) values "
                                          "(gen_id(G$_IDP, 1), 'Kafle ścienne', 10, '23')"));
    QTest::keyClick(box, 'e');
    QCoreApplication::processEvents();
    QCOMPARE(data.qprodukty.recordCount(), 1);
    QCOMPARE(data.qprodukty.text(QStringLiteral("NAZWA")), QStringLiteral("Kafle ścienne"));
    list.hide();
}

// Two desks over the products on the server: what one deleted and the
// engine gave to another desk's new row is never written by the first.
void ServerTest::writesFindTheirRowByItsOwnKey() {
    Connection deskA(QStringLiteral("deskA"));
    deskA.setDatabase(target());
    deskA.setSettings({FirebirdServer::user(), FirebirdServer::password()});
    deskA.open();
    checkWritesMissTheReusedSlot(deskA, attach());
}

// Two desks press "Wyślij zaległe" at the same moment, KSeF slow to let
// them in: each invoice goes to KSeF once, and each ends accepted.
void ServerTest::twoDesksSendingAtOnceUploadEachInvoiceOnce() {
    LocalKsef ksef;
    QVERIFY2(ksef.running(), qPrintable(ksef.failure()));
    QSqlDatabase db = attach();
    runStatement(db, QStringLiteral("update dane set nip = '1111111111'"));
    QStringList invoices;
    for (int number = 1; number <= 4; ++number)
        invoices << QString::number(fixture::insertDocument(
            db, QStringLiteral("Faktura VAT"), QStringLiteral("FV/%1/12/2026").arg(number), true,
            fixture::kInvoiceLines));
    ksef.command(QStringLiteral("slow 1"));
    ksef.command(QStringLiteral("fail auth-status slow 2"));

    std::vector<std::unique_ptr<QProcess>> desks;
    for (int desk = 0; desk < 2; ++desk) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(VX_KSEFSEND),
                       QStringList{target(), ksef.settings().otherAddress, ksef.authorityFile()} +
                           invoices);
        process->write("token-testowy-firmy\n" + FirebirdServer::password().toUtf8() + '\n');
        process->closeWriteChannel();
        desks.push_back(std::move(process));
    }
    for (auto& desk : desks) {
        QVERIFY(desk->waitForFinished(120000));
        const QByteArray said = desk->readAllStandardOutput();
        QVERIFY2(said.contains("koniec \n"), said.constData());
    }

    Query states = runStatement(db, QStringLiteral("select list(stan) from ksef"));
    QVERIFY(states.next());
    QCOMPARE(states.value(0).toString(), QStringLiteral("2,2,2,2"));
    QSet<QString> hashes;
    for (const QJsonValue& invoice : ksef.invoices())
        hashes.insert(invoice.toObject().value(QStringLiteral("hash")).toString());
    QCOMPARE(ksef.invoices().size(), 4);
    QCOMPARE(hashes.size(), 4);
}

// A database of the first builds on the server: the first desk of this
// build upgrades it there, step by step, keeping every row; the next desk
// opens it as it is.
void ServerTest::oldDatabaseOnServerIsUpgradedInPlace() {
    const QString old = server_->addDatabase(QStringLiteral("bazavx-v0.gdb"));
    const QString oldTarget =
        QStringLiteral("%1/%2:%3").arg(server_->host()).arg(server_->port()).arg(old);
    const ConnectionSettings settings{FirebirdServer::user(), FirebirdServer::password()};
    const auto countOf = [&](const QString& table) {
        QSqlDatabase db = Connection::attach(QStringLiteral("count"), oldTarget, settings);
        Query count = runStatement(db, QStringLiteral("select count(*) from %1").arg(table));
        count.next();
        return count.value(0).toInt();
    };
    const int units = countOf(QStringLiteral("jednostki"));
    QVERIFY(units > 0);
    for (int desk = 0; desk < 2; ++desk) {
        Connection connection(QStringLiteral("desk"));
        connection.setDatabase(oldTarget);
        connection.setSettings(settings);
        connection.setSchema(&schema::mainDatabase());
        QStringList steps;
        connection.setUpgradeProgress([&](const QString& step, int, int) { steps << step; });
        connection.open();
        QSqlDatabase db = connection.db();
        QCOMPARE(schema::storedVersion(db), schema::mainDatabase().currentVersion());
        QCOMPARE(steps.isEmpty(), desk == 1);
        connection.close();
    }
    QCOMPARE(countOf(QStringLiteral("jednostki")), units);
}

// A password an earlier build kept in plain text in the settings file goes
// into the key store and out of the file; one already in the key store is
// not replaced by it.
void ServerTest::passwordOfTheSettingsFileMovesToTheKeyStore() {
    if (!keys_->runsOrEndsTest())
        return;
    const QString key = DatabaseLocation::secretKey(QStringLiteral("baza"));
    TestProgram test(TestProgram::Databases::None);
    for (const bool storedBefore : {false, true}) {
        if (storedBefore)
            secrets::write(key, QStringLiteral("z-magazynu"));
        else
            secrets::remove(key);
        QSettings().setValue(QStringLiteral("baza/haslo"), QStringLiteral("z-pliku"));
        QSettings().sync();
        moveStoredPasswordToKeyStore();
        QVERIFY(!QSettings().contains(QStringLiteral("baza/haslo")));
        QCOMPARE(secrets::read(key),
                 std::optional<QString>(storedBefore ? QStringLiteral("z-magazynu")
                                                     : QStringLiteral("z-pliku")));
        QDirIterator files(test.folder(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(!fileContent(file).contains("z-pliku"), qPrintable(file));
        }
    }
}

QTEST_MAIN(ServerTest)
#include "tst_server.moc"

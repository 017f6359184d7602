// Backups made by the engine and proven before they are trusted: a backup
// gives back every row and file as it was; a file that is no backup, or is
// cut short or changed anywhere, is refused; a full disk is reported and
// harms no earlier backup.

#include "support/documentfixture.h"
#include "support/testprogram.h"

#include "core/data/backup.h"
#include "core/data/connection.h"
#include "core/data/datamodule.h"
#include "core/data/schema.h"
#include "core/data/statement.h"
#include "core/errors.h"
#include "ui_mainwindow.h"
#include "ui_options.h"
#include "windows/main/mainwindow.h"
#include "windows/settings/options.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

namespace {

using namespace fixture;

const QDateTime kAt(QDate(2026, 12, 16), QTime(19, 30, 5));

// Every user table, each row as text (blobs as their hash), in a fixed order.
QStringList contentOf(QSqlDatabase db) {
    QStringList content;
    QSqlQuery tables(db);
    tables.exec(QStringLiteral("select trim(rdb$relation_name) from rdb$relations where "
                               "coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null "
                               "order by 1"));
    while (tables.next()) {
        const QString table = tables.value(0).toString();
        QSqlQuery rows(db);
        rows.exec(QStringLiteral("select * from %1").arg(table));
        QStringList lines;
        while (rows.next()) {
            QStringList values;
            for (int i = 0; i < rows.record().count(); ++i) {
                const QVariant value = rows.value(i);
                values << (value.isNull() ? QStringLiteral("∅")
                           : value.metaType().id() == QMetaType::QByteArray
                               ? QString::fromLatin1(
                                     QCryptographicHash::hash(value.toByteArray(),
                                                              QCryptographicHash::Sha256)
                                         .toHex())
                               : value.toString());
            }
            lines << table + QLatin1Char(':') + values.join(QLatin1Char('|'));
        }
        lines.sort();
        content << table + QStringLiteral(" (%1)").arg(lines.size()) << lines;
    }
    return content;
}

QStringList contentOfFile(const QString& database) {
    const QString name = QUuid::createUuid().toString();
    QStringList content;
    try {
        QSqlDatabase db = Connection::attach(name, database, ConnectionSettings{});
        content = contentOf(db);
        db.close();
    } catch (const UserError&) {
        // Not opened: no content, and the comparison says so.
    }
    QSqlDatabase::removeDatabase(name);
    return content;
}

quint64 fromLittleEndian(const QByteArray& bytes) {
    quint64 value = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

QString refusal(const QString& file, const QString& work) {
    try {
        backup::prove(file, work);
    } catch (const UserError& error) {
        return error.message();
    }
    return QString();
}

} // namespace

class BackupTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { test_.reset(); }
    void backupGivesBackEveryRowAndFile();
    void damagedBackupsAreRefused_data();
    void damagedBackupsAreRefused();
    void everyHeaderFieldAtItsLimitsAndRandomDamageAreRefused();
    void namesABackupCannotCarryAreLeftOutAndNamed();
    void fullDiskKeepsTheEarlierBackup();
    void stoppedBackupLeavesNothing();
    void onlyTheNewestAreKept();
    void restorePutsTheBackupInPlace();
    void backupOfAnOlderBuildIsUpgradedOnRestore();
    void killedBackupsHarmNoEarlierOne();
    void optionsPageMakesAndRestores();
    void closingBacksUpWhatChanged();

private:
    DataModule& data() { return test_->program().data(); }
    QSqlDatabase db() { return data().ZConnbazavx.db(); }
    QString database() { return test_->path(QStringLiteral("bazavx.gdb")); }
    // A backup of a database holding rows of every kind.
    QString backupOfEverything(const QString& folder);
    std::unique_ptr<TestProgram> test_;
};

void BackupTest::init() {
    test_ = std::make_unique<TestProgram>();
    test_->installTemplates();
    test_->start();
}

QString BackupTest::backupOfEverything(const QString& folder) {
    insertClient(db(), QStringLiteral("ul. Źródlana 7/3"));
    const int invoice = insertDocument(db(), QStringLiteral("Faktura VAT"),
                                       QStringLiteral("7/2026"), true, kInvoiceLines);
    insertDocument(db(), QStringLiteral("Faktura VAT"), QString(), false,
                   {{"Łączniki ąęłńóśźż", "3.125", "0.01", "8"}});
    runStatement(db(), QStringLiteral("insert into produkty (id, nazwa, cenan, vat, cenab) values "
                                      "(gen_id(G$_IDP, 1), 'Żwir płukany 2–8 mm', 123456789.99, "
                                      "'23%', 151851851.69)"));
    runStatement(db(),
                 QStringLiteral("insert into ksef (iden, plik, skrot, nrksef) values (?, ?, ?, ?)"),
                 {invoice, QByteArray("<Faktura>\x00\xff</Faktura>", 21), QStringLiteral("skrot"),
                  QStringLiteral("5260250274-20261130-0123456789AB-CD")});
    writeWholeFile(test_->path(QStringLiteral("logo.bmp")), QByteArray(5000, 'L'));
    writeWholeFile(test_->path(QStringLiteral("dokumenty/druki/umowa ąę.odt")),
                   QByteArray("umowa"));
    return backup::make(database(), test_->folder(), folder, kAt).path;
}

// Every table and every file comes back as it was, to the byte.
void BackupTest::backupGivesBackEveryRowAndFile() {
    QTemporaryDir folder;
    const QString made = backupOfEverything(folder.filePath(QStringLiteral("kopie")));
    QCOMPARE(QFileInfo(made).fileName(), QStringLiteral("kopia-2026-12-16_19-30-05.vxkopia"));
    QCOMPARE(QDir(folder.filePath(QStringLiteral("kopie")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QFileInfo(made).fileName()}); // nothing left beside it
    // Every document and client of the firm: for its owner's eyes only, the
    // copy in the second folder too.
    const auto ownerOnly = [](const QString& file) {
        return (QFileInfo(file).permissions() &
                (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                 QFileDevice::WriteOther)) == 0;
    };
    QVERIFY(ownerOnly(made));
    QVERIFY(ownerOnly(backup::copyInto(made, folder.filePath(QStringLiteral("drugi")), 0)));
    QTemporaryDir work;
    const backup::Proven proven = backup::prove(made, work.path());
    const QStringList before = contentOf(db());
    QVERIFY(before.size() > 20);
    QCOMPARE(contentOfFile(proven.database), before);
    for (const QString& name : proven.pieces) {
        if (name == backup::kDatabasePiece)
            continue;
        QCOMPARE(fileContent(QDir(proven.files).filePath(name)), fileContent(test_->path(name)));
    }
    QVERIFY(proven.pieces.contains(QStringLiteral("logo.bmp")));
    QVERIFY(proven.pieces.contains(QStringLiteral("wydruki/faktura.vx.fr3")));
    QVERIFY(proven.pieces.contains(QStringLiteral("dokumenty/druki/umowa ąę.odt")));
}

using Damage = std::function<QByteArray(const QByteArray&)>;
Q_DECLARE_METATYPE(Damage)

void BackupTest::damagedBackupsAreRefused_data() {
    QTest::addColumn<Damage>("damage");
    QTest::newRow("a text file") << Damage(
        [](const QByteArray&) { return QByteArray("Faktura 7/2026\nto nie jest kopia\n"); });
    QTest::newRow("empty") << Damage([](const QByteArray&) { return QByteArray(); });
    for (const int cut : {4, 20, 100})
        QTest::newRow(qPrintable(QStringLiteral("the first %1 bytes").arg(cut)))
            << Damage([cut](const QByteArray& whole) { return whole.left(cut); });
    QTest::newRow("cut in half") << Damage(
        [](const QByteArray& whole) { return whole.left(whole.size() / 2); });
    QTest::newRow("the last byte missing")
        << Damage([](const QByteArray& whole) { return whole.left(whole.size() - 1); });
    QTest::newRow("a byte more") << Damage([](const QByteArray& whole) { return whole + 'x'; });
    for (const double at : {0.3, 0.6, 0.95})
        QTest::newRow(qPrintable(QStringLiteral("one byte changed at %1").arg(at)))
            << Damage([at](const QByteArray& whole) {
                   QByteArray changed = whole;
                   const int position = static_cast<int>(whole.size() * at);
                   changed[position] = static_cast<char>(changed[position] ^ 0x20);
                   return changed;
               });
    // A piece named to write outside the folder of work.
    QTest::newRow("a piece named ../") << Damage([](QByteArray whole) {
        const QByteArray name = "wydruki/faktura.vx.fr3";
        const int at = static_cast<int>(whole.indexOf(name));
        return at < 0 ? whole : whole.replace(at, name.size(), "wydruki/../../../x.fr3");
    });
    QTest::newRow("a huge piece count") << Damage([](QByteArray whole) {
        whole[28] = '\xff';
        whole[29] = '\xff';
        whole[30] = '\xff';
        whole[31] = '\x7f';
        return whole;
    });
}

// Each damaged backup is refused with one message naming the file, and
// writes nothing outside its folder of work.
void BackupTest::damagedBackupsAreRefused() {
    QFETCH(Damage, damage);
    QTemporaryDir folder;
    const QString made = backupOfEverything(folder.path());
    const QString damaged = folder.filePath(QStringLiteral("uszkodzona.vxkopia"));
    writeWholeFile(damaged, damage(fileContent(made)));
    QTemporaryDir outer;
    const QString work = outer.filePath(QStringLiteral("praca"));
    QDir().mkpath(work);
    const QString message = refusal(damaged, work);
    QVERIFY2(message.contains(QStringLiteral("nie jest poprawną kopią zapasową")) &&
                 message.contains(QDir::toNativeSeparators(damaged)),
             qPrintable(message.isEmpty() ? QStringLiteral("accepted") : message));
    QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("praca")});
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("x.fr3"))));
}

namespace {

QByteArray withNumber(QByteArray whole, int at, quint64 value, int bytes) {
    for (int i = 0; i < bytes && at + i < whole.size(); ++i)
        whole[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return whole;
}

} // namespace

// The reader trusts nothing of a file: each field of the header and of the
// first piece's header at its limits, and a few hundred files damaged at
// random (a seeded generator: a failure names its round and shows again),
// are each refused in the user's words, and nothing is written outside the
// folder of work.
void BackupTest::everyHeaderFieldAtItsLimitsAndRandomDamageAreRefused() {
    QTemporaryDir folder;
    const QByteArray whole = fileContent(backupOfEverything(folder.path()));
    // magic 0, version 8, sequence 12, moment 20, pieces 28, then the
    // first piece: its name's length 32, its name (the database's), its size.
    const int sizeAt = 34 + static_cast<int>(backup::kDatabasePiece.toUtf8().size());
    const quint64 firstSize = fromLittleEndian(whole.mid(sizeAt, 8));
    struct Field {
        int at;
        int bytes;
        std::vector<quint64> values;
    };
    const std::vector<Field> fields{
        {8, 4, {0, 3, 0xffffffffu}},
        {12, 8, {0, ~0ull}},
        {20, 8, {0, ~0ull}},
        {28, 4, {0, 2, 100001, 0xffffffffu}},
        {32, 2, {0, 1, 1025, 0xffff}},
        {sizeAt, 8, {0, firstSize - 1, firstSize + 1, ~0ull, ~0ull >> 1}}};
    std::vector<std::pair<QString, QByteArray>> damaged;
    for (const Field& field : fields)
        for (const quint64 value : field.values)
            damaged.emplace_back(QStringLiteral("pole @%1 = %2").arg(field.at).arg(value),
                                 withNumber(whole, field.at, value, field.bytes));
    QRandomGenerator random(20261218);
    for (int round = 0; round < 300; ++round) {
        QByteArray changed = whole;
        const int position = static_cast<int>(random.bounded(whole.size()));
        switch (round % 4) {
        case 0:
            for (int flips = 1 + random.bounded(4); flips > 0; --flips) {
                const int at = static_cast<int>(random.bounded(whole.size()));
                changed[at] = static_cast<char>(changed[at] ^ (1 << random.bounded(8)));
            }
            break;
        case 1:
            changed.truncate(position);
            break;
        case 2:
            changed.insert(position, QByteArray(1 + random.bounded(16), '\xff'));
            break;
        default:
            changed.replace(position, 8, QByteArray(8, random.bounded(2) ? '\xff' : '\0'));
        }
        if (changed != whole)
            damaged.emplace_back(QStringLiteral("losowa runda %1").arg(round), changed);
    }
    const QString file = folder.filePath(QStringLiteral("uszkodzona.vxkopia"));
    for (const auto& [what, bytes] : damaged) {
        writeWholeFile(file, bytes);
        QTemporaryDir outer;
        const QString work = outer.filePath(QStringLiteral("praca"));
        QDir().mkpath(work);
        const QString message = refusal(file, work);
        QVERIFY2(message.contains(QStringLiteral("nie jest poprawną kopią zapasową")),
                 qPrintable(what + QStringLiteral(": ") +
                            (message.isEmpty() ? QStringLiteral("przyjęta") : message)));
        QCOMPARE(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("praca")});
    }
}

// A file whose name a backup cannot carry (one no system can give back:
// ":" or "\" in it, or too long) is left out and named; the rest of the
// backup is whole and restores.
void BackupTest::namesABackupCannotCarryAreLeftOutAndNamed() {
    QString deep = QStringLiteral("wydruki");
    for (int level = 0; level < 6; ++level) // over the 1 024 bytes a name may have
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    const QStringList odd{QStringLiteral("dokumenty/druki/a\\b.odt"),
                          deep + QStringLiteral("/x.fr3"),
                          QStringLiteral("wydruki/Umowa: wzór.pdf")};
    for (const QString& name : odd)
        writeWholeFile(test_->path(name), "plik");
    QTemporaryDir folder;
    const backup::Made made = backup::make(database(), test_->folder(), folder.path(), kAt);
    QStringList leftOut = made.leftOut;
    leftOut.sort();
    QStringList expected = odd;
    expected.sort();
    QCOMPARE(leftOut, expected);
    QTemporaryDir work;
    const backup::Proven proven = backup::prove(made.path, work.path());
    QVERIFY(proven.pieces.contains(QStringLiteral("wydruki/faktura.vx.fr3")));
    for (const QString& name : odd)
        QVERIFY(!proven.pieces.contains(name));
}

// A backup that finds the disk full says so and leaves no file; the backup
// made before it is still whole.
void BackupTest::fullDiskKeepsTheEarlierBackup() {
    QTemporaryDir folder;
    SmallDisk disk(folder.path(), QStringLiteral("3m"));
    if (!disk.mounted())
        QSKIP("mounting a small disk needs the right to mount");
    const QString first = backupOfEverything(folder.path());
    disk.fill(20000);
    try {
        backup::make(database(), test_->folder(), folder.path(), kAt.addSecs(60));
        QFAIL("a backup on a full disk was reported made");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("brak miejsca")) ||
                     error.message().contains(QStringLiteral("nie utworzono")),
                 qPrintable(error.message()));
    }
    QStringList left =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.removeAll(QStringLiteral("wypelniacz"));
    QCOMPARE(left, QStringList{QFileInfo(first).fileName()});
    QTemporaryDir work;
    QVERIFY(!backup::prove(first, work.path()).database.isEmpty());
}

// "Przerwij" at any step of a backup (the engine's part, or the writing of
// the file) leaves no file and no folder of work behind.
void BackupTest::stoppedBackupLeavesNothing() {
    writeWholeFile(test_->path(QStringLiteral("dokumenty/druki/skan.pdf")),
                   QByteArray(5 << 20, 'S'));
    // Stopped once the step named so has begun.
    for (const QString& stopAt : {QStringLiteral("Kopia bazy danych"), QStringLiteral("gbak:"),
                                  QStringLiteral("Zapis pliku kopii")}) {
        QTemporaryDir folder;
        bool reached = false;
        bool stopped = false;
        try {
            backup::make(
                database(), test_->folder(), folder.path(), kAt, 0,
                [&](const QString& step) { reached = reached || step.startsWith(stopAt); },
                [&] { return reached; });
        } catch (const UserError& error) {
            stopped = error.message().contains(QStringLiteral("przerwano"));
        }
        QVERIFY2(stopped, qPrintable(QStringLiteral("not stopped at „%1”").arg(stopAt)));
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }
}

// With 3 to keep, the fourth and fifth backups each remove the oldest, and
// a backup cut short before them leaves nothing behind.
void BackupTest::onlyTheNewestAreKept() {
    QTemporaryDir folder;
    writeWholeFile(
        folder.filePath(QStringLiteral("kopia-2026-12-01_08-00-00.vxkopia.1a2b3c4d.zapisywany")),
        "cut short");
    QDir().mkpath(folder.filePath(QStringLiteral(".kopia-AbC123")));
    writeWholeFile(folder.filePath(QStringLiteral("notatki.txt")), "the user's own file");
    QStringList made;
    for (int day = 1; day <= 5; ++day)
        made << QFileInfo(
                    backup::make(database(), test_->folder(), folder.path(), kAt.addDays(day), 3)
                        .path)
                    .fileName();
    QCOMPARE(backup::backupsIn(folder.path()), made.mid(2));
    QStringList all =
        QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QCOMPARE(all, made.mid(2) << QStringLiteral("notatki.txt"));
    // The clock set back a year: the backup just made is still the newest
    // (by the sequence it holds, whatever its name says), and the oldest goes.
    const QString backThen =
        QFileInfo(
            backup::make(database(), test_->folder(), folder.path(), kAt.addYears(-1), 3).path)
            .fileName();
    QCOMPARE(backup::backupsIn(folder.path()), made.mid(3) << backThen);
    // A backup a restore reads is never rotated away by the backup made
    // before the restore.
    const QString restoredFrom = folder.filePath(made[3]);
    const QString before = QFileInfo(backup::make(database(), test_->folder(), folder.path(),
                                                  kAt.addDays(9), 3, {}, {}, restoredFrom)
                                         .path)
                               .fileName();
    QCOMPARE(backup::backupsIn(folder.path()), (QStringList{made[3], made[4], backThen, before}));
}

// A backup put in place of a changed database brings back its rows and
// files; the program then opens it as ever.
void BackupTest::restorePutsTheBackupInPlace() {
    QTemporaryDir folder;
    const QString made = backupOfEverything(folder.path());
    const QStringList before = contentOf(db());
    runStatement(db(), QStringLiteral("delete from zestaw"));
    runStatement(db(), QStringLiteral("update kontrachent set klient = 'zmieniony'"));
    writeWholeFile(test_->path(QStringLiteral("logo.bmp")), "another logo");
    QVERIFY(contentOf(db()) != before);
    QTemporaryDir work;
    const backup::Proven proven = backup::prove(made, work.path());
    test_->end(); // the program closes its database first
    backup::putInPlace(proven, database(), test_->folder());
    test_->start();
    QCOMPARE(contentOf(db()), before);
    QCOMPARE(fileContent(test_->path(QStringLiteral("logo.bmp"))), QByteArray(5000, 'L'));
    QVERIFY(test_->messages.shown.empty());
}

// A backup made by an early build (a file of the first schema) is proven,
// put in place, and upgraded when the program opens it, as any older file.
void BackupTest::backupOfAnOlderBuildIsUpgradedOnRestore() {
    QTemporaryDir early;
    const QString earlyDatabase = early.filePath(QStringLiteral("bazavx.gdb"));
    copyTemplateDatabase(QStringLiteral("bazavx-v0.gdb"), earlyDatabase);
    const QString made =
        backup::make(earlyDatabase, early.path(), early.filePath(QStringLiteral("kopie")), kAt)
            .path;
    QTemporaryDir work;
    const backup::Proven proven = backup::prove(made, work.path());
    test_->end();
    backup::putInPlace(proven, database(), test_->folder());
    test_->withFirm = false;
    test_->start();
    QVERIFY2(test_->messages.shown.empty(),
             test_->messages.shown.empty() ? "" : qPrintable(test_->messages.shown.front().text));
    QSqlDatabase opened = db();
    QCOMPARE(schema::storedVersion(opened), schema::mainDatabase().currentVersion());
}

// A backup killed at any moment (20 times, at moments spread over how long
// one takes) leaves every backup made before it whole, and nothing that
// looks like a backup; the next backup clears what it left.
void BackupTest::killedBackupsHarmNoEarlierOne() {
    QTemporaryDir folder;
    // A large file beside the program, so that writing takes a good part
    // of a backup's time and kills land in it.
    writeWholeFile(test_->path(QStringLiteral("dokumenty/druki/skan.pdf")),
                   QByteArray(30 << 20, 'S'));
    const QString first = backupOfEverything(folder.path());
    test_->end(); // the helper opens the database alone
    const auto start = [&](int second) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(VX_MAKEBACKUP), {database(), test_->folder(), folder.path(),
                                                       kAt.addSecs(second).toString(Qt::ISODate)});
        return process;
    };
    QElapsedTimer clock;
    clock.start();
    auto whole = start(1);
    QVERIFY(whole->waitForFinished(60000));
    QCOMPARE(whole->exitCode(), 0);
    const qint64 takes = std::max<qint64>(clock.elapsed(), 20);
    QRandomGenerator random(20261216);
    int cutShort = 0;
    for (int kill = 0; kill < 20; ++kill) {
        auto process = start(100 + kill);
        QVERIFY(process->waitForStarted());
        QThread::msleep(random.bounded(takes * 12 / 10));
        process->kill();
        process->waitForFinished();
        const QStringList left =
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (left != backup::backupsIn(folder.path()))
            ++cutShort;
    }
    // Kills landed while a backup was being written, not only before or after.
    QVERIFY2(cutShort > 0, "no kill landed inside a backup");
    const QStringList backups = backup::backupsIn(folder.path());
    QVERIFY(backups.size() >= 2);
    for (const QString& name : backups) {
        QTemporaryDir work;
        QVERIFY2(!backup::prove(QDir(folder.path()).filePath(name), work.path()).database.isEmpty(),
                 qPrintable(name));
    }
    QVERIFY(backups.contains(QFileInfo(first).fileName()));
    backup::make(database(), test_->folder(), folder.path(), kAt.addDays(1));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             backup::backupsIn(folder.path()));
}

// "Opcje" → "Kopia zapasowa": the folder shown, "Utwórz kopię teraz" makes
// a backup (and its copy in the second folder); "Przywróć z kopii…" proves
// the chosen one, asks, keeps the data as they stand as a backup, and
// brings back the backup's rows.
void BackupTest::optionsPageMakesAndRestores() {
    TestProgram& test = *test_;
    const QString folder = test.path(QStringLiteral("kopie"));
    QTemporaryDir second;
    QStringList made;
    QStringList before;
    test.modal.then([&](QDialog& dialog) {
        auto& options = static_cast<OptionsWindow&>(dialog);
        auto* ui = options.ui();
        ui->PageControl1->setCurrentIndex(4);
        QCOMPARE(ui->Edit1->text(), QDir::toNativeSeparators(folder));
        QVERIFY(ui->Label21->text().contains(QStringLiteral("Nie zrobiono")));
        ui->Edit2->setText(second.path());
        Q_EMIT ui->Edit2->editingFinished();
        before = contentOf(db());
        clickAndSettle(ui->AdvGlowButton9); // "Utwórz kopię teraz"
        made = backup::backupsIn(folder);
        QCOMPARE(made.size(), 1);
        QCOMPARE(backup::backupsIn(second.path()), made);
        QVERIFY(ui->Label21->text().startsWith(QStringLiteral("Ostatnia kopia zapasowa: 2026-")));

        runStatement(db(), QStringLiteral("delete from kontrachent"));
        test.clock.fixed = test.clock.fixed.addSecs(60);
        test.files.backups << QDir(folder).filePath(made.first());
        test.messages.answers << QStringLiteral("Przywróć");
        clickAndSettle(ui->AdvGlowButton10); // "Przywróć z kopii…"
    });
    insertClient(db(), QStringLiteral("ul. Kopii 1"));
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton5); // "Opcje"
    QVERIFY2(test.modal.steps.empty(), "every scripted window was shown");
    QCOMPARE(contentOf(db()), before);
    QCOMPARE(backup::backupsIn(folder).size(), 2); // the data before the restore kept too
    QCOMPARE(test.messages.questions.size(), size_t(1));
    QVERIFY(test.messages.questions.front().text.contains(made.first()));
    QCOMPARE(test.messages.shown.size(), size_t(1)); // "Kopię zapasową utworzono."
}

// The end of the program backs up data that changed since the last backup,
// and only then; the main window reminds of a backup an issued invoice
// waits for.
void BackupTest::closingBacksUpWhatChanged() {
    TestProgram& test = *test_;
    const QString folder = test.path(QStringLiteral("kopie"));
    insertDocument(db(), QStringLiteral("Faktura VAT"), QStringLiteral("7/2026"), true,
                   kInvoiceLines);
    test.program().mainWindow().showFirstStep();
    const QLabel* reminder = test.program().mainWindow().ui()->Label1;
    QVERIFY(!reminder->isHidden());
    // No backup was ever made: the reminder says so, to the ear too.
    QCOMPARE(reminder->text(), QStringLiteral("Nie zrobiono jeszcze żadnej kopii zapasowej danych: "
                                              "zrób ją („Opcje” → „Kopia zapasowa”)."));
    QCOMPARE(reminder->accessibleName(), QStringLiteral("Co dalej: ") + reminder->text());
    test.program().mainWindow().close();
    QCOMPARE(backup::backupsIn(folder).size(), 1);
    test.end();
    test.withFirm = false; // the firm is in the database already: nothing written
    test.start();
    QVERIFY(
        test.program().mainWindow().ui()->Label1->isHidden()); // backed up: nothing to remind of
    test.clock.fixed = test.clock.fixed.addSecs(60);
    test.program().mainWindow().close(); // nothing changed
    QCOMPARE(backup::backupsIn(folder).size(), 1);
    QVERIFY(test.messages.shown.empty());
}

QTEST_MAIN(BackupTest)
#include "tst_backup.moc"

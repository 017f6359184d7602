// Files the program writes and reads back: a full disk is never a success
// and never costs the earlier file; a kept index file is taken only whole,
// whatever was done to it (kept failing inputs and random damage, as the
// template fuzz does: VX_FUZZ_RUNS, VX_FUZZ_SEED).

#include "support/testprogram.h"

#include "core/data/safefile.h"
#include "core/data/searchindexdata.h"
#include "core/documents/ksefexport.h"
#include "core/errors.h"
#include "core/report/layout.h"
#include "core/report/renderer.h"
#include "core/report/report.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Writer = std::function<void(const QString&)>;
Q_DECLARE_METATYPE(Writer)

namespace {

const QString kSource = QStringLiteral("PRODUKTY|NAZWA|NAZWA|||2026-03-14T10:30:00.000");
constexpr qint64 kChanges = 42;
constexpr qint64 kFingerprint = 912345678901;

// A small index as the program makes it: two blocks, one column.
SearchIndex::Data smallIndex() {
    SearchIndex::Data data;
    data.changes = kChanges;
    data.fingerprint = kFingerprint;
    data.byteCounts.resize(1);
    const std::vector<std::vector<const char*>> blocks = {{"CEGŁA", "PUSTAK", "ZAPRAWA"},
                                                          {"ŻWIR", "PIASEK"}};
    qint64 key = 11;
    for (const auto& names : blocks) {
        auto block = std::make_shared<SearchIndex::Block>();
        block->columns.resize(1);
        SearchIndex::Column& column = block->columns.front();
        for (const char* name : names) {
            block->keys.push_back(key++);
            column.starts.push_back(static_cast<quint32>(column.text.size()));
            column.text += name;
            column.text += '\0';
        }
        for (const char byte : column.text)
            ++data.byteCounts.front()[static_cast<unsigned char>(byte)];
        data.blocks.push_back(block);
    }
    return data;
}

// Keys and texts of every row, block by block.
QStringList contentOf(const SearchIndex::Data& data) {
    QStringList rows;
    for (const auto& block : data.blocks) {
        for (int row = 0; row < block->rows(); ++row) {
            const SearchIndex::Column& column = block->columns.front();
            rows << QStringLiteral("%1 %2")
                        .arg(block->keys[row])
                        .arg(QString::fromUtf8(column.text.c_str() + column.starts[row]));
        }
        rows << QStringLiteral("|");
    }
    return rows;
}

// The file's content with its checksum made anew, so that the reader's own
// checks, not the checksum, must stop whatever the content says.
QByteArray withChecksum(QByteArray content) {
    content.chop(16);
    return content + QCryptographicHash::hash(content, QCryptographicHash::Md5);
}

// Random inputs a run: 300, or as VX_FUZZ_RUNS says; seeded by VX_FUZZ_SEED.
int fuzzRuns() {
    return qEnvironmentVariableIsSet("VX_FUZZ_RUNS") ? qEnvironmentVariableIntValue("VX_FUZZ_RUNS")
                                                     : 300;
}

QRandomGenerator fuzzRandom(quint32 seed) {
    return QRandomGenerator(qEnvironmentVariableIsSet("VX_FUZZ_SEED")
                                ? static_cast<quint32>(qEnvironmentVariableIntValue("VX_FUZZ_SEED"))
                                : seed);
}

} // namespace

class FilesTest : public QObject {
    Q_OBJECT
private slots:
    void fullDiskKeepsTheEarlierFile_data();
    void fullDiskKeepsTheEarlierFile();
    void temporaryFileIsNeverOneThatWasThere();
    void indexFileReadsBackWhole();
    void damagedIndexFileIsNeverTaken();
    void hostileIndexFilesAreRefusedSafely();
    void journalAccountsForEveryChange_data();
    void journalAccountsForEveryChange();
    void journalKeepsWholeEntriesOnly();
    void hostileJournalsAreReadSafely();
};

void FilesTest::fullDiskKeepsTheEarlierFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Writer>("write");
    QTest::newRow("any file") << "plik.bin" << Writer([](const QString& path) {
        writeFileSafely(path, QByteArray(600 * 1024, 'a'));
    });
    QTest::newRow("e-invoice") << "FA3_7_2026.xml" << Writer([](const QString& path) {
        ksef::Stored stored;
        stored.file = QByteArray(600 * 1024, '<');
        ksef::writeFile(stored, QStringLiteral("7/2026"), QFileInfo(path).absolutePath());
    });
    QTest::newRow("search index") << "bazavx.gdb-produkty.szukaj"
                                  << Writer([](const QString& path) {
                                         SearchIndex::Data data = smallIndex();
                                         auto& column = data.blocks.front()->columns.front();
                                         column.text.insert(0, 600 * 1024, 'A');
                                         if (!searchindexfile::save(path, kSource, data))
                                             throw DbError(QStringLiteral("nie zapisano"));
                                     });
    QTest::newRow("PDF") << "faktura.pdf" << Writer([](const QString& path) {
        report::PreparedReport prepared;
        prepared.page.width = 210;
        prepared.page.height = 297;
        for (int i = 0; i < 400; ++i)
            prepared.pages.append(report::PreparedPage{});
        try {
            report::exportPdf(prepared, path);
        } catch (const report::ReportError& error) {
            throw DbError(QString::fromStdString(error.what()));
        }
    });
}

// On a disk that is full, each writer fails, says so in Polish naming the
// file, and the file written before is there byte for byte, with nothing
// of the failed write left beside it. Needs the right to mount.
void FilesTest::fullDiskKeepsTheEarlierFile() {
    QFETCH(QString, file);
    QFETCH(Writer, write);
    QTemporaryDir dir;
    SmallDisk disk(dir.path(), QStringLiteral("2m"));
    if (!disk.mounted())
        QSKIP("a small filesystem needs the right to mount");
    const QString path = dir.filePath(file);
    const QByteArray earlier("wcześniejsza wersja, która musi przetrwać");
    writeFileSafely(path, earlier);
    disk.fill(8 * 1024);
    try {
        write(path);
        QFAIL("a write to a full disk reported success");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("brak miejsca na dysku")) ||
                     error.message().contains(QStringLiteral("nie zapisano")),
                 qPrintable(error.message()));
        if (!error.message().contains(QStringLiteral("nie zapisano")))
            QVERIFY2(error.message().contains(QDir::toNativeSeparators(path)),
                     qPrintable(error.message()));
    }
    QCOMPARE(fileContent(path), earlier);
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.zapisywany")}), QStringList{});
}

// A link put at the name a write would take, to send it over another
// file, finds the write going elsewhere: the other file and the link stay
// as they were, and the file written is whole.
void FilesTest::temporaryFileIsNeverOneThatWasThere() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("faktura.xml"));
    const QString victim = dir.filePath(QStringLiteral("cudzy.txt"));
    writeWholeFile(victim, "cudze dane");
    SafeFile file(target);
    const QString planted = file.temporaryPath();
    QVERIFY(QFile::link(victim, planted));
    file.device().write("nowa treść");
    file.commit();
    QCOMPARE(fileContent(victim), QByteArray("cudze dane"));
    QCOMPARE(fileContent(target), QByteArray("nowa treść"));
    QVERIFY(QFileInfo(planted).isSymLink());
    QCOMPARE(
        QDir(dir.path()).entryList({QStringLiteral("*.zapisywany")}, QDir::Files | QDir::System),
        QStringList{QFileInfo(planted).fileName()});
}

void FilesTest::indexFileReadsBackWhole() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("indeks.szukaj"));
    QVERIFY(searchindexfile::save(path, kSource, smallIndex()));
    const auto loaded = searchindexfile::load(path, kSource);
    QVERIFY(loaded);
    QCOMPARE(contentOf(*loaded), contentOf(smallIndex()));
    QCOMPARE(loaded->byteCounts, smallIndex().byteCounts);
    QCOMPARE(loaded->changes, kChanges);
    QCOMPARE(loaded->fingerprint, kFingerprint);
    // Written for another table, or another file: not taken.
    QVERIFY(!searchindexfile::load(path, kSource + QStringLiteral("x")));
    QVERIFY(!searchindexfile::load(path, kSource.chopped(1)));
}

// Every kind of damage that once let a wrong file through (a letter of a
// name changed, a bit flipped, a run of zeros, a cut) is now refused.
void FilesTest::damagedIndexFileIsNeverTaken() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("indeks.szukaj"));
    QVERIFY(searchindexfile::save(path, kSource, smallIndex()));
    const QByteArray whole = fileContent(path);
    QRandomGenerator random(25);
    int accepted = 0;
    for (int run = 0; run < 600; ++run) {
        QByteArray damaged = whole;
        const int at = static_cast<int>(random.bounded(damaged.size()));
        switch (run % 4) {
        case 0: // one letter of a name
            damaged[at] = static_cast<char>('A' + random.bounded(26));
            break;
        case 1:
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << random.bounded(8)));
            break;
        case 2:
            for (int i = at; i < std::min<int>(damaged.size(), at + 8); ++i)
                damaged[i] = '\0';
            break;
        default:
            damaged.truncate(at);
        }
        if (damaged == whole)
            continue;
        writeWholeFile(path, damaged);
        if (searchindexfile::load(path, kSource))
            ++accepted;
    }
    QCOMPARE(accepted, 0);
}

// Content the checksum vouches for but that says absurd things (huge
// counts, counts past the end, short texts): refused, never a crash or an
// exception. The kept inputs in tests/fuzz/index run first.
void FilesTest::hostileIndexFilesAreRefusedSafely() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("indeks.szukaj"));
    QVERIFY(searchindexfile::save(path, kSource, smallIndex()));
    const QByteArray whole = fileContent(path);
    QList<QByteArray> inputs;
    const QDir kept(QStringLiteral(VX_SOURCE_DIR "/tests/fuzz/index"));
    for (const QString& name : kept.entryList(QDir::Files))
        inputs << fileContent(kept.filePath(name));
    // A count of 2^61 eight-byte keys overflows count * 8 to zero.
    const int keysAt = whole.indexOf(QByteArray::fromHex("0000000000000003"));
    QVERIFY(keysAt > 0);
    for (const char* count : {"2000000000000000", "FFFFFFFFFFFFFFFF", "0000000100000000"}) {
        QByteArray huge = whole;
        huge.replace(keysAt, 8, QByteArray::fromHex(count));
        inputs << withChecksum(huge);
    }
    const int runs = fuzzRuns();
    QRandomGenerator random = fuzzRandom(7u);
    for (int run = 0; run < runs; ++run) {
        QByteArray mutated = whole;
        for (int changes = 1 + static_cast<int>(random.bounded(4)); changes > 0; --changes) {
            const int at = static_cast<int>(random.bounded(mutated.size() - 16));
            mutated[at] = static_cast<char>(random.bounded(256));
        }
        inputs << withChecksum(mutated);
    }
    for (const QByteArray& input : inputs) {
        writeWholeFile(path, input);
        try {
            const auto loaded = searchindexfile::load(path, kSource);
            // Taken only when it is what was written (a change the reader
            // cannot see, such as a byte count, may remain).
            if (loaded) {
                QCOMPARE(loaded->rows(), smallIndex().rows());
                QCOMPARE(loaded->byteCounts.size(), size_t(1));
            }
        } catch (...) {
            QFile::copy(path, QStringLiteral("nieudany.szukaj"));
            QFAIL("reading a damaged index file threw; kept as nieudany.szukaj");
        }
    }
}

using Journal = std::vector<searchindexfile::Written>;
using Keys = std::vector<qint64>;
Q_DECLARE_METATYPE(Journal)
Q_DECLARE_METATYPE(std::optional<Keys>)

// The kept file stands at change 10, fingerprint 100; the table at `to`.
void FilesTest::journalAccountsForEveryChange_data() {
    QTest::addColumn<Journal>("journal");
    QTest::addColumn<qint64>("toChanges");
    QTest::addColumn<qint64>("toFingerprint");
    QTest::addColumn<std::optional<Keys>>("keys");
    const Journal three = {{7, 11, 150}, {8, 12, 170}, {7, 13, 230}};
    QTest::newRow("nothing written")
        << Journal{} << qint64(10) << qint64(100) << std::optional(Keys{});
    QTest::newRow("another copy, as many writes")
        << Journal{} << qint64(10) << qint64(555) << std::optional<Keys>();
    QTest::newRow("every write") << three << qint64(13) << qint64(230)
                                 << std::optional(Keys{7, 8, 7});
    QTest::newRow("entries the file holds, and later ones")
        << Journal{{5, 9, 90}, {6, 10, 100}, {7, 11, 150}, {9, 12, 170}} << qint64(11)
        << qint64(150) << std::optional(Keys{7});
    QTest::newRow("a write from elsewhere between")
        << Journal{{7, 11, 150}, {7, 13, 230}} << qint64(13) << qint64(230)
        << std::optional<Keys>();
    QTest::newRow("the last write never noted")
        << three << qint64(14) << qint64(260) << std::optional<Keys>();
    QTest::newRow("as many writes, another fingerprint")
        << three << qint64(13) << qint64(231) << std::optional<Keys>();
    QTest::newRow("one change noted twice") << Journal{{7, 11, 150}, {8, 11, 150}, {9, 12, 170}}
                                            << qint64(12) << qint64(170) << std::optional<Keys>();
    QTest::newRow("counted back") << Journal{{7, 11, 150}, {8, 12, 170}, {9, 11, 150}} << qint64(12)
                                  << qint64(170) << std::optional<Keys>();
    QTest::newRow("the table behind the file")
        << Journal{} << qint64(9) << qint64(90) << std::optional<Keys>();
}

void FilesTest::journalAccountsForEveryChange() {
    QFETCH(Journal, journal);
    QFETCH(qint64, toChanges);
    QFETCH(qint64, toFingerprint);
    QFETCH(std::optional<Keys>, keys);
    QCOMPARE(searchindexfile::keysWrittenBetween(journal, {10, 100}, {toChanges, toFingerprint}),
             keys);
}

// A run killed halfway through an entry leaves it torn: reading stops
// before it, and the next entry is written where it began. A prune keeps
// just the entries after the kept file's change count.
void FilesTest::journalKeepsWholeEntriesOnly() {
    QTemporaryDir dir;
    const QString path =
        searchindexfile::journalPathOf(dir.filePath(QStringLiteral("indeks.szukaj")));
    auto changesIn = [&] {
        QList<qint64> changes;
        for (const auto& written : searchindexfile::readJournal(path))
            changes << written.changes;
        return changes;
    };
    QCOMPARE(changesIn(), QList<qint64>{});
    for (qint64 changes = 11; changes <= 13; ++changes)
        QVERIFY(searchindexfile::appendToJournal(path, {changes * 3, changes, changes * 7}));
    QCOMPARE(changesIn(), (QList<qint64>{11, 12, 13}));
    const auto first = searchindexfile::readJournal(path).front();
    QCOMPARE(first.key, qint64(33));
    QCOMPARE(first.fingerprint, qint64(77));

    const QByteArray whole = fileContent(path);
    writeWholeFile(path, whole + whole.right(32).left(20));
    QCOMPARE(changesIn(), (QList<qint64>{11, 12, 13}));
    QVERIFY(searchindexfile::appendToJournal(path, {42, 14, 98}));
    QCOMPARE(changesIn(), (QList<qint64>{11, 12, 13, 14}));

    searchindexfile::pruneJournal(path, 12);
    QCOMPARE(changesIn(), (QList<qint64>{13, 14}));
    searchindexfile::pruneJournal(path, 14);
    QVERIFY(!QFile::exists(path));
}

// Whatever a journal holds, reading it never throws or crashes, and what
// it gives is only entries whose check holds; random damage anywhere
// leaves at most the entries before it.
void FilesTest::hostileJournalsAreReadSafely() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("indeks.szukaj-zmiany"));
    for (qint64 changes = 1; changes <= 6; ++changes)
        QVERIFY(searchindexfile::appendToJournal(path, {changes, changes, changes}));
    const QByteArray whole = fileContent(path);
    const int runs = fuzzRuns();
    QRandomGenerator random = fuzzRandom(11u);
    for (int run = 0; run < runs; ++run) {
        QByteArray mutated = whole;
        const int at = static_cast<int>(random.bounded(mutated.size()));
        if (run % 3 == 0)
            mutated.truncate(at);
        else
            mutated[at] = static_cast<char>(mutated[at] ^ (1 + random.bounded(255)));
        if (run % 5 == 0)
            mutated += QByteArray(static_cast<int>(random.bounded(100)), '\xFF');
        writeWholeFile(path, mutated);
        try {
            const auto entries = searchindexfile::readJournal(path);
            const qsizetype intact = at < 8 ? 0 : (at - 8) / 32;
            QVERIFY(static_cast<qsizetype>(entries.size()) <= intact);
            for (size_t i = 0; i < entries.size(); ++i)
                QCOMPARE(entries[i].changes, qint64(i + 1));
        } catch (...) {
            QFile::copy(path, QStringLiteral("nieudany-dziennik"));
            QFAIL("reading a damaged journal threw; kept as nieudany-dziennik");
        }
    }
}

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"

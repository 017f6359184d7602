// Files the program writes and reads back: a full disk is never a success
// and never costs the earlier file; a kept index file is taken only whole,
// whatever was done to it (kept failing inputs and random damage, as the
// template fuzz does: VX_FUZZ_RUNS, VX_FUZZ_SEED).

#include "support/testprogram.h"

#include "data/dberror.h"
#include "data/safefile.h"
#include "data/searchindexdata.h"
#include "documents/ksefexport.h"
#include "printing/layout.h"
#include "printing/renderer.h"
#include "printing/report.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Writer = std::function<void(const QString&)>;
Q_DECLARE_METATYPE(Writer)

namespace {

const QString kSignature = QStringLiteral("PRODUKTY|NAZWA|NAZWA|||2026-03-14T10:30:00.000");
constexpr qint64 kChanges = 42;

// A small index as the program makes it: two blocks, one column.
SearchIndex::Data smallIndex() {
    SearchIndex::Data data;
    data.changes = kChanges;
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

} // namespace

class FilesTest : public QObject {
    Q_OBJECT
private slots:
    void fullDiskKeepsTheEarlierFile_data();
    void fullDiskKeepsTheEarlierFile();
    void indexFileReadsBackWhole();
    void damagedIndexFileIsNeverTaken();
    void hostileIndexFilesAreRefusedSafely();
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
                                         if (!searchindexfile::save(path, kSignature, data))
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
    } catch (const DbError& error) {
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

void FilesTest::indexFileReadsBackWhole() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("indeks.szukaj"));
    QVERIFY(searchindexfile::save(path, kSignature, smallIndex()));
    const auto loaded = searchindexfile::load(path, kSignature, kChanges);
    QVERIFY(loaded);
    QCOMPARE(contentOf(*loaded), contentOf(smallIndex()));
    QCOMPARE(loaded->byteCounts, smallIndex().byteCounts);
    // Written for another table, or at another change count: not taken.
    QVERIFY(!searchindexfile::load(path, kSignature + QStringLiteral("x"), kChanges));
    QVERIFY(!searchindexfile::load(path, kSignature, kChanges + 1));
}

// Every kind of damage that once let a wrong file through (a letter of a
// name changed, a bit flipped, a run of zeros, a cut) is now refused.
void FilesTest::damagedIndexFileIsNeverTaken() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("indeks.szukaj"));
    QVERIFY(searchindexfile::save(path, kSignature, smallIndex()));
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
        if (searchindexfile::load(path, kSignature, kChanges))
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
    QVERIFY(searchindexfile::save(path, kSignature, smallIndex()));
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
    const int runs = qEnvironmentVariableIsSet("VX_FUZZ_RUNS")
                         ? qEnvironmentVariableIntValue("VX_FUZZ_RUNS")
                         : 300;
    QRandomGenerator random(qEnvironmentVariableIsSet("VX_FUZZ_SEED")
                                ? static_cast<quint32>(qEnvironmentVariableIntValue("VX_FUZZ_SEED"))
                                : 7u);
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
            const auto loaded = searchindexfile::load(path, kSignature, kChanges);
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

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"

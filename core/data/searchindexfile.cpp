#include "core/data/searchindexdata.h"

#include "core/data/safefile.h"
#include "core/errors.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>

#include <algorithm>
#include <limits>
#include <optional>

namespace searchindexfile {

namespace {

constexpr quint32 kMagic = 0x56585346; // "VXSF"
// 2: the content ends with its checksum. 3: rows in blocks.
constexpr quint32 kVersion = 3;
// Far more than the index ever puts in one block, far less than overflows.
constexpr quint64 kMostRowsInBlock = 1 << 20;
constexpr auto kChecksum = QCryptographicHash::Md5;
constexpr int kChecksumSize = 16;

// Passes what is written on to `target` and keeps the checksum of it.
class ChecksummedWriter : public QIODevice {
public:
    explicit ChecksummedWriter(QIODevice& target) : target_(target), hash_(kChecksum) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    QByteArray checksum() const { return hash_.result(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        const qint64 written = target_.write(data, length);
        if (written > 0)
            hash_.addData(QByteArrayView(data, written));
        return written;
    }

private:
    QIODevice& target_;
    QCryptographicHash hash_;
};

template <typename T> void writeArray(QDataStream& out, const std::vector<T>& values) {
    out << static_cast<quint64>(values.size());
    out.writeRawData(reinterpret_cast<const char*>(values.data()),
                     static_cast<int>(values.size() * sizeof(T)));
}

// Whether `count` values of `size` bytes fit in what the file has left; the
// file may say anything, so nothing here may overflow.
bool fits(quint64 count, size_t size, const QDataStream& in) {
    const qint64 left = in.device()->bytesAvailable();
    return left >= 0 && count <= static_cast<quint64>(left) / size &&
           count <= static_cast<quint64>(std::numeric_limits<int>::max()) / size;
}

// False when the file holds fewer values than it says, or absurdly many.
template <typename T> bool readArray(QDataStream& in, std::vector<T>& values) {
    quint64 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || !fits(count, sizeof(T), in))
        return false;
    values.resize(count);
    const auto bytes = static_cast<int>(count * sizeof(T));
    return in.readRawData(reinterpret_cast<char*>(values.data()), bytes) == bytes;
}

// A column read back must be what the index would have made: its rows
// start where the one before ended, each ended by a zero byte.
bool isWhole(const SearchIndex::Column& column, size_t rows) {
    if (column.starts.size() != rows)
        return false;
    if (rows == 0)
        return column.text.empty();
    if (column.starts.front() != 0 || column.text.empty() || column.text.back() != '\0')
        return false;
    for (size_t row = 1; row < rows; ++row) {
        const quint32 start = column.starts[row];
        if (start <= column.starts[row - 1] || start > column.text.size() ||
            column.text[start - 1] != '\0')
            return false;
    }
    return std::count(column.text.begin(), column.text.end(), '\0') ==
           static_cast<std::ptrdiff_t>(rows);
}

// What a kept file names it was read from: the source and the fingerprint.
QString signatureOf(const QString& source, qint64 fingerprint) {
    return source + QLatin1Char('|') + QString::number(fingerprint);
}

void write(QIODevice& device, const QString& source, const SearchIndex::Data& data) {
    ChecksummedWriter checksummed(device);
    QDataStream out(&checksummed);
    out << kMagic << kVersion << signatureOf(source, data.fingerprint)
        << static_cast<qint64>(data.changes) << static_cast<quint32>(data.byteCounts.size())
        << static_cast<quint32>(data.blocks.size());
    for (const ByteCounts& counts : data.byteCounts)
        out.writeRawData(reinterpret_cast<const char*>(counts.data()),
                         static_cast<int>(sizeof counts));
    for (const auto& block : data.blocks) {
        writeArray(out, block->keys);
        writeArray(out, block->kinds);
        for (const SearchIndex::Column& column : block->columns) {
            out << static_cast<quint64>(column.text.size());
            out.writeRawData(column.text.data(), static_cast<int>(column.text.size()));
            writeArray(out, column.starts);
        }
    }
    if (out.status() != QDataStream::Ok)
        throw FileError(QStringLiteral("Nie zapisano indeksu wyszukiwania."));
    device.write(checksummed.checksum()); // SafeFile's commit checks every write
}

// One block as the index made it: every column of every row, the kinds of
// all rows or of none.
std::shared_ptr<SearchIndex::Block> readBlock(QDataStream& in, size_t columns) {
    auto block = std::make_shared<SearchIndex::Block>();
    if (!readArray(in, block->keys) || !readArray(in, block->kinds))
        return nullptr;
    const size_t rows = block->keys.size();
    if (rows == 0 || rows > kMostRowsInBlock ||
        (!block->kinds.empty() && block->kinds.size() != rows))
        return nullptr;
    block->columns.resize(columns);
    for (SearchIndex::Column& column : block->columns) {
        quint64 textSize = 0;
        in >> textSize;
        if (in.status() != QDataStream::Ok || !fits(textSize, 1, in))
            return nullptr;
        column.text.resize(textSize);
        if (in.readRawData(column.text.data(), static_cast<int>(textSize)) !=
                static_cast<int>(textSize) ||
            !readArray(in, column.starts) || !isWhole(column, rows))
            return nullptr;
    }
    block->sortKeys();
    return block;
}

std::optional<qint64> fingerprintIn(const QString& signature, const QString& source) {
    const QString prefix = signatureOf(source, 0).chopped(1);
    if (!signature.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const qint64 fingerprint = QStringView(signature).mid(prefix.size()).toLongLong(&ok);
    return ok ? std::optional(fingerprint) : std::nullopt;
}

// The index in `content` (the file without its checksum), when whole.
std::unique_ptr<SearchIndex::Data> read(const QByteArray& content, const QString& source) {
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    quint32 magic = 0;
    quint32 version = 0;
    QString writtenFor;
    qint64 writtenAt = -1;
    quint32 columns = 0;
    quint32 blocks = 0;
    in >> magic >> version >> writtenFor >> writtenAt >> columns >> blocks;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || writtenAt < 0 ||
        columns > 64 || !fits(blocks, 16, in))
        return nullptr;
    const std::optional<qint64> fingerprint = fingerprintIn(writtenFor, source);
    if (!fingerprint)
        return nullptr;
    auto data = std::make_unique<SearchIndex::Data>();
    data->changes = writtenAt;
    data->fingerprint = *fingerprint;
    data->byteCounts.resize(columns);
    for (ByteCounts& counts : data->byteCounts)
        if (in.readRawData(reinterpret_cast<char*>(counts.data()),
                           static_cast<int>(sizeof counts)) != static_cast<int>(sizeof counts))
            return nullptr;
    bool withKinds = false;
    for (quint32 b = 0; b < blocks; ++b) {
        auto block = readBlock(in, columns);
        if (!block || (b > 0 && block->kinds.empty() == withKinds))
            return nullptr;
        withKinds = !block->kinds.empty();
        data->blocks.push_back(std::move(block));
    }
    if (!buffer.atEnd())
        return nullptr; // more than the index: not a file this program wrote
    return data;
}

} // namespace

QString pathOf(const QString& databasePath, const QString& table) {
    return QStringLiteral("%1-%2.szukaj").arg(databasePath, table.toLower());
}

bool save(const QString& path, const QString& source, const SearchIndex::Data& data) {
    try {
        SafeFile file(path);
        write(file.device(), source, data);
        file.commit();
        return true;
    } catch (const UserError&) {
        return false; // the table is read again at the next start
    }
}

std::unique_ptr<SearchIndex::Data> load(const QString& path, const QString& source) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kChecksumSize)
        return nullptr;
    const qint64 size = file.size();
    const uchar* mapped = file.map(0, size);
    if (!mapped)
        return nullptr;
    // Any damage, anywhere, and the file is passed over: the table is read
    // from the database instead.
    const QByteArray content =
        QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size - kChecksumSize);
    const QByteArray stored = QByteArray::fromRawData(
        reinterpret_cast<const char*>(mapped) + size - kChecksumSize, kChecksumSize);
    if (QCryptographicHash::hash(content, kChecksum) != stored)
        return nullptr;
    return read(content, source);
}

namespace {

constexpr char kJournalMagic[] = "VXZM0001"; // and the version
constexpr qint64 kJournalHeader = 8;
constexpr qint64 kEntrySize = 32; // key, changes, fingerprint, check
// A journal is pruned whenever the kept file is written: one far longer
// than a run writes between two saves is not this program's.
constexpr qint64 kMostEntries = 1 << 20;

void putNumber(QByteArray& out, qint64 value) {
    for (int shift = 56; shift >= 0; shift -= 8)
        out += static_cast<char>((static_cast<quint64>(value) >> shift) & 0xFF);
}

qint64 numberAt(const char* bytes) {
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<qint64>(value);
}

QByteArray entryOf(const Written& written) {
    QByteArray entry;
    putNumber(entry, written.key);
    putNumber(entry, written.changes);
    putNumber(entry, written.fingerprint);
    entry += QCryptographicHash::hash(entry, kChecksum).left(8);
    return entry;
}

QByteArray journalOf(const std::vector<Written>& entries) {
    QByteArray content(kJournalMagic, kJournalHeader);
    for (const Written& written : entries)
        content += entryOf(written);
    return content;
}

} // namespace

QString journalPathOf(const QString& keptPath) {
    return keptPath + QStringLiteral("-zmiany");
}

bool appendToJournal(const QString& path, const Written& written) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    const qint64 whole = size < kJournalHeader ? 0 : size - (size - kJournalHeader) % kEntrySize;
    QByteArray bytes = entryOf(written);
    if (whole == 0)
        bytes.prepend(QByteArray(kJournalMagic, kJournalHeader));
    // Flushed to the system, which keeps it past the end of this process.
    return (whole == size || file.resize(whole)) && file.seek(whole) &&
           file.write(bytes) == bytes.size() && file.flush();
}

std::vector<Written> readJournal(const QString& path) {
    std::vector<Written> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) ||
        file.read(kJournalHeader) != QByteArray(kJournalMagic, kJournalHeader))
        return entries;
    for (QByteArray entry = file.read(kEntrySize);
         entry.size() == kEntrySize && static_cast<qint64>(entries.size()) < kMostEntries;
         entry = file.read(kEntrySize)) {
        if (QCryptographicHash::hash(entry.left(24), kChecksum).left(8) != entry.mid(24))
            break;
        entries.push_back({numberAt(entry.constData()), numberAt(entry.constData() + 8),
                           numberAt(entry.constData() + 16)});
    }
    return entries;
}

void pruneJournal(const QString& path, qint64 changes) {
    std::vector<Written> entries = readJournal(path);
    std::erase_if(entries, [changes](const Written& each) { return each.changes <= changes; });
    if (entries.empty()) {
        QFile::remove(path);
        return;
    }
    try {
        writeFileSafely(path, journalOf(entries));
    } catch (const UserError&) {
        QFile::remove(path); // what it no longer holds costs a read of the table
    }
}

// Each write of this program moves the change count by one: entries after
// `from` must count up from it without a gap (a gap is a write from
// elsewhere, or one that never reached the journal) and end exactly where
// the table stands, fingerprint and all.
std::optional<std::vector<qint64>> keysWrittenBetween(const std::vector<Written>& journal,
                                                      SearchIndex::Stamp from,
                                                      SearchIndex::Stamp to) {
    std::vector<qint64> keys;
    SearchIndex::Stamp at = from;
    for (const Written& written : journal) {
        if (written.changes <= from.changes || written.changes > to.changes)
            continue;
        if (written.changes != at.changes + 1)
            return std::nullopt;
        at = {written.changes, written.fingerprint};
        keys.push_back(written.key);
    }
    if (at != to)
        return std::nullopt;
    return keys;
}

} // namespace searchindexfile

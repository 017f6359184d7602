/*
 * Keeps a search index on disk and gives it back only when it matches what the caller expects.
 * save and load share one order of fields, which must change in both together: magic, version,
 * signature, change count and column count, then keys and kinds, then for each column its text,
 * row starts and byte counts. load compares the header before it reads rows and passes each column
 * through isWhole; a failed check gives null, never a partly filled index.
 */
#include "searchindexdata.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace searchindexfile {

namespace {

constexpr quint32 kMagic = 0x56585346; // "VXSF"
// load refuses any other version, so a change in the order or width of what save writes needs a
// new number here.
constexpr quint32 kVersion = 1;

// The count is written in the stream's byte order, the elements just as they lie in memory, so T
// has to be a plain type without pointers.
template <typename T> void writeArray(QDataStream& out, const std::vector<T>& values) {
    out << static_cast<quint64>(values.size());
    out.writeRawData(reinterpret_cast<const char*>(values.data()),
                     static_cast<int>(values.size() * sizeof(T)));
}

// False when the file holds fewer values than it says, or absurdly many.
template <typename T> bool readArray(QDataStream& in, std::vector<T>& values, qint64 bytesLeft) {
    quint64 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count * sizeof(T) > static_cast<quint64>(bytesLeft))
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
    // With two rows, "AB", zero, "C", zero and the starts 0 and 3 pass: 3 is above 0 and the byte
    // at 2 is zero.
    for (size_t row = 1; row < rows; ++row) {
        const quint32 start = column.starts[row];
        if (start <= column.starts[row - 1] || start > column.text.size() ||
            column.text[start - 1] != '\0')
            return false;
    }
    // The starts alone do not show a zero byte inside a row: "A", zero, "B", zero with the single
    // start 0 passes the tests above, but holds two zero bytes for one row.
    return std::count(column.text.begin(), column.text.end(), '\0') ==
           static_cast<std::ptrdiff_t>(rows);
}

} // namespace

QString pathOf(const QString& databasePath, const QString& table) {
    // baza.fdb and KLIENCI give baza.fdb-klienci.szukaj.
    return QStringLiteral("%1-%2.szukaj").arg(databasePath, table.toLower());
}

bool save(const QString& path, const QString& signature, const SearchIndex::Data& data) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out << kMagic << kVersion << signature << static_cast<qint64>(data.changes)
        << static_cast<quint32>(data.columns.size());
    writeArray(out, data.keys);
    writeArray(out, data.kinds);
    for (const SearchIndex::Column& column : data.columns) {
        out << static_cast<quint64>(column.text.size());
        out.writeRawData(column.text.data(), static_cast<int>(column.text.size()));
        writeArray(out, column.starts);
        out.writeRawData(reinterpret_cast<const char*>(column.byteCounts.data()),
                         static_cast<int>(sizeof column.byteCounts));
    }
    // Only commit puts the new file in place of the old one; when it is not reached, QSaveFile
    // drops its temporary file and the earlier index stays.
    return out.status() == QDataStream::Ok && file.commit();
}

std::unique_ptr<SearchIndex::Data> load(const QString& path, const QString& signature,
                                        qint64 changes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QDataStream in(&file);
    quint32 magic = 0;
    quint32 version = 0;
    QString writtenFor;
    qint64 writtenAt = -1;
    quint32 columns = 0;
    in >> magic >> version >> writtenFor >> writtenAt >> columns;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion ||
        writtenFor != signature || writtenAt != changes || columns > 64)
        return nullptr;
    auto data = std::make_unique<SearchIndex::Data>();
    data->changes = writtenAt;
    const qint64 size = file.size();
    if (!readArray(in, data->keys, size) || !readArray(in, data->kinds, size))
        return nullptr;
    data->columns.resize(columns);
    for (SearchIndex::Column& column : data->columns) {
        quint64 textSize = 0;
        in >> textSize;
        if (in.status() != QDataStream::Ok || textSize > static_cast<quint64>(size))
            return nullptr;
        column.text.resize(textSize);
        if (in.readRawData(column.text.data(), static_cast<int>(textSize)) !=
                static_cast<int>(textSize) ||
            !readArray(in, column.starts, size) ||
            in.readRawData(reinterpret_cast<char*>(column.byteCounts.data()),
                           static_cast<int>(sizeof column.byteCounts)) !=
                static_cast<int>(sizeof column.byteCounts) ||
            !isWhole(column, data->keys.size()))
            return nullptr;
    }
    // Kinds are either absent altogether or as many as the keys, so that a row number serves for
    // both.
    if (!data->kinds.empty() && data->kinds.size() != data->keys.size())
        return nullptr;
    return data;
}

} // namespace searchindexfile

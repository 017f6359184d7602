#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The firm's purchase invoices, as KSeF hands them to it as the buyer. Each
// is kept once per KSeF environment, by its KSeF number: the file exactly as
// KSeF gave it (checked against the hash KSeF named), what the program read
// of it for the register, or, for a file it cannot read, the reason; never
// half of it.
namespace purchases {

// One invoice as a fetch got it: its KSeF number, the file, the SHA-256 KSeF
// gave for it (Base64) and when KSeF stored it for good.
struct Fetched {
    QString ksefNumber;
    QByteArray file;
    QString hash;
    QDateTime storedInKsef;
};

// Kept now (read, or kept with the reason it cannot be read), or kept before.
enum class Kept { New, NewUnreadable, AlreadyHere };

// Whether the invoice of `ksefNumber` from `environment` is kept already.
bool isKept(const QSqlDatabase& db, const QString& environment, const QString& ksefNumber);

// Keeps `invoice` fetched from the KSeF environment `environment` (the name
// the settings give it), once. Throws DbError, storing nothing, for a KSeF
// number that is none (its form or its check sum) and for a file whose hash
// is not the one KSeF gave: a damaged download, to be fetched again. A file
// the program cannot read is kept all the same, with the reason.
Kept keep(const QSqlDatabase& db, const QString& environment, const Fetched& invoice,
          const QDateTime& now);

// Up to when KSeF said the environment's store is complete, as far as the
// firm's invoices here are concerned: where the next fetch starts. None
// before the first fetch.
std::optional<QDateTime> completeUntil(const QSqlDatabase& db, const QString& environment);

// Moves that point on, never back (a fetch that ended early on another
// desk, or a repeated one, cannot lose what a later one kept).
void markCompleteUntil(const QSqlDatabase& db, const QString& environment, const QDateTime& until);

} // namespace purchases

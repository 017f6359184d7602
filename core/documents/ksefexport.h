#pragma once

#include "core/documents/einvoice.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>

// A document's e-invoice as the program keeps it: the exact bytes exported,
// with their hash and time, and the KSeF number once the user has typed it.
// The file is made once; exporting again gives the very same bytes unless
// the document changed, since the verification code printed on the invoice
// is the hash of those bytes.
namespace ksef {

struct Stored {
    QByteArray file;
    QString hash; // SHA-256, Base64URL without padding
    QDateTime created;
    QString ksefNumber; // empty until the user types it in
};

// What the database holds for a document, if it was exported.
std::optional<Stored> storedFor(const QSqlDatabase& db, int documentKey);
// Only its KSeF number (empty while it has none), if it was exported.
std::optional<QString> numberFor(const QSqlDatabase& db, int documentKey);

// The stored file, when the document as it stands now still gives exactly
// it: what a printout's verification code may stand for.
std::optional<Stored> currentFor(const QSqlDatabase& db, int documentKey);

// The document and its totals as they are stored, read for export.
struct Source {
    einvoice::Document document;
    totals::Totals totals;
    bool issued = false; // by its first print
};
Source sourceOf(const QSqlDatabase& db, int documentKey);

// Makes (or finds unchanged) the e-invoice of a stored document and keeps
// it; `now` dates a new file. Throws DbError with the reason, in the user's
// words, when the document cannot be exported: nothing is stored then.
Stored exportDocument(const QSqlDatabase& db, int documentKey, const QDateTime& now);

// A technical correction of an invoice issued offline whose file KSeF
// rejected for a technical fault (the schema, its size or hash, a
// duplicate; not the parties' permissions): the file made anew from the
// invoice as issued, at `now`, sent offline naming the rejected file's
// hash. The rejected file is kept (KSEF_ODRZUCONE); the invoice's
// content does not change. Throws DbError, in the user's words, for an
// invoice that is not such a one.
Stored startTechnicalCorrection(const QSqlDatabase& db, int documentKey, const QDateTime& now);

// Whether KSeF's rejection `code` is a technical fault of the file.
bool technicalRejection(int code);

// Writes the file into `folder` under a name made from the number, through
// a temporary file, so that a failed write leaves no half-written file.
// Returns the file's path.
QString writeFile(const Stored& stored, const QString& documentNumber, const QString& folder);

// Stores the number KSeF gave the invoice (35 or 36 characters,
// "NIP-YYYYMMDD-..."); an empty text clears it.
void setKsefNumber(const QSqlDatabase& db, int documentKey, const QString& number);

// Moments are kept as UTC's wall-clock time, whatever the desk's time zone.
QVariant instantToStore(const QDateTime& instant);
QDateTime storedInstant(const QVariant& stored);

// The verification code's address (from the stored file itself, to the QR
// host of the KSeF environment set) and the text printed under the code.
QString verificationUrl(const Stored& stored);
QString codeLabel(const Stored& stored);

} // namespace ksef

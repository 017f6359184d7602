#pragma once

#include "core/errors.h"
#include "core/ksef/outages.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <optional>

class WriteTransaction;

// Where each e-invoice stands with KSeF, kept beside its file. Every change
// is one transaction that also checks what it depends on (the very file
// sent, a state not yet final), so that a send cut off anywhere leaves a
// state from which the next send finds out what happened.
namespace ksef {

enum class SendStatus {
    NotSent = 0,
    // Sent, or about to be, under `session`: KSeF may hold it. Before it is
    // sent again, KSeF is asked about the session (by the file's hash).
    Sending = 1,
    Accepted = 2,
    Rejected = 3,
};

// The status a stored number stands for; a number no build wrote is "not sent".
SendStatus statusOf(int stored);

struct SendState {
    SendStatus status = SendStatus::NotSent;
    QString hash; // the file's SHA-256, Base64URL, as the file is kept
    QString session;
    QString reference; // KSeF's reference of the invoice, once it answered
    QDateTime sentAt;
    int code = 0; // KSeF's last status of the invoice
    QString text;
    QString ksefNumber;
    QByteArray upo;
    bool offline = false;                      // issued offline: sent with the offline mark
    OfflineMode mode = OfflineMode::Offline24; // an offline invoice's
    QDate deadline; // by which an offline invoice must reach KSeF; none: when its outage ends
    // A technical correction's: the SHA-256 (Base64) of the rejected file it replaces.
    QString correctedHash;
};

std::optional<SendState> sendStateOf(const QSqlDatabase& db, int documentKey);

// A change of state found the invoice moved on meanwhile (another desk sent
// or changed it); nothing was written.
class StateChanged : public DbError {
public:
    using DbError::DbError;
};

// An invoice taken for sending. Taking it moves the state the sender read
// (`read`: the file's hash, the status and session) to "on its way" under
// `session`, in a transaction that holds the invoice's row until the upload
// has KSeF's reference: no other send, of this desk or another, can take
// it meanwhile, and one that tries is told so at once (StateChanged), as is
// one whose reading is out of date. complete() stores the reference with
// it (none: the upload was cut off, and the next send asks KSeF about the
// session first). Dropped before (the upload refused, the program ended), the state
// stays as read: KSeF either never got the file, or tells the next send it
// holds it already (a duplicate of the same file, which that send takes).
class SendClaim {
public:
    SendClaim(const QSqlDatabase& db, int documentKey, const SendState& read,
              const QString& session, const QDateTime& now);
    ~SendClaim();
    SendClaim(const SendClaim&) = delete;
    SendClaim& operator=(const SendClaim&) = delete;
    void complete(const QString& reference);

private:
    std::unique_ptr<WriteTransaction> transaction_;
    int document_;
};

// Each throws StateChanged, writing nothing, when the stored e-invoice is no
// longer the one the step is about (another desk sent or changed it).
void markAccepted(const QSqlDatabase& db, int documentKey, const QString& session,
                  const QString& reference, const QString& ksefNumber, int code,
                  const QByteArray& upo);
// The UPO of an accepted invoice fetched after its acceptance; an empty
// one changes nothing.
void keepUpo(const QSqlDatabase& db, int documentKey, const QByteArray& upo);
void markRejected(const QSqlDatabase& db, int documentKey, const QString& session, int code,
                  const QString& text);
// KSeF did not take it and it may be sent again as it is (a cancelled
// session, KSeF's own error).
void markNotSent(const QSqlDatabase& db, int documentKey, int code, const QString& text);
void markOffline(const QSqlDatabase& db, int documentKey, const OfflineTerms& terms);

// What the register says of an invoice's way to KSeF: its KSeF number, or
// where it stands; `state` is none when no file was made. `sendable`: an
// issued invoice of a kind that goes to KSeF. Empty for the rest.
QString standingText(const std::optional<SendState>& state, bool sendable, const QDate& today);

// Issued invoices (and corrections) KSeF has not accepted, oldest first:
// what "send all" sends. The condition on DOK that picks them, for a list.
QList<int> awaitingKsef(const QSqlDatabase& db);
QString awaitingCondition();

// Invoices issued offline that KSeF has not accepted yet: sent by
// themselves at the program's start.
struct OfflineAwaiting {
    QList<int> documents;
    QDate earliestDeadline;
};
OfflineAwaiting offlineAwaiting(const QSqlDatabase& db);

// The day an invoice issued offline on `issued` must reach KSeF by: the
// next working day (not a Saturday, Sunday or Polish public holiday).
QDate offlineDeadline(const QDate& issued);

// Whether `number` is a KSeF number: its form and its CRC-8.
bool isKsefNumber(const QString& number);

} // namespace ksef

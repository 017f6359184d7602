#pragma once

#include "core/ksef/sendstate.h"
#include "core/settings/ksefsettings.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Sending issued invoices to KSeF: the firm authenticates with its KSeF
// token, opens an online session, sends each stored FA(3) file encrypted,
// waits for KSeF's verdict and keeps the KSeF number and the UPO. Each step
// is stored as it happens (sendstate.h), so that a send cut off at any point
// (the network gone, the program killed) is finished by the next send
// without making a second KSeF invoice of one document. When KSeF cannot be
// reached, the invoices go offline (offline24) and are sent later with the
// offline mark. Runs on the thread that calls it, each request waited for:
// the windows run it on a thread of its own.
namespace ksef {

struct SendOutcome {
    int document = 0;
    QString number; // the invoice's own number
    SendStatus status = SendStatus::NotSent;
    QString ksefNumber;
    bool offline = false;
    QString message; // what happened, in the user's words
};

struct SendReport {
    std::vector<SendOutcome> outcomes;
    // What ended the whole send early (no token, a refused token or
    // certificate, the user's stop); empty when every invoice was tried.
    QString endedBy;

    int countOf(SendStatus status) const;
};

struct SendProgress {
    int done = 0;
    int total = 0;
    QString text;
    bool outcome = false; // `text` says how one invoice ended
};

// Where a send's time went: encrypting (keys, token, files and their
// hashes), checking (making and validating the FA(3) files, validating the
// UPO) and waiting for KSeF (its answers and the pauses between polls).
struct SendTimings {
    double encryptingMs = 0;
    double checkingMs = 0;
    double waitingMs = 0;
};

class Sending {
public:
    Sending(const QSqlDatabase& db, const Settings& settings, const QString& token);
    ~Sending();
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;

    // Asked between steps and while a request runs: true ends the send.
    void setStop(std::function<bool()> stop);
    void setProgress(std::function<void(const SendProgress&)> progress);
    void setClock(std::function<QDateTime()> clock);

    SendReport send(const QList<int>& documents);
    // Of the sends so far.
    SendTimings timings() const;

private:
    struct Run;
    std::unique_ptr<Run> run_;
};

// Whether `upo` is KSeF's confirmation of exactly one invoice: the file of
// `hash` (Base64 SHA-256, as KSeF writes it) under `ksefNumber`, in a UPO
// that passes its schema. Anything else, however damaged, is no
// confirmation: never an error.
bool upoConfirms(const QByteArray& upo, const QString& ksefNumber, const QString& hash,
                 Environment environment);

} // namespace ksef

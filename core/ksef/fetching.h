#pragma once

#include "core/settings/ksefsettings.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Fetching the invoices in which the firm is the buyer (Podmiot2), as KSeF
// describes incremental fetching: by the date each invoice was stored in
// KSeF for good, from where the last fetch found KSeF's store complete (its
// high-water mark, kept per environment), page by page; a truncated answer
// goes on from the last date it reached. Each invoice is kept once
// (purchases::keep), and the point the next fetch starts from moves only
// once everything before it is kept: a fetch cut off anywhere (the network
// gone, the program killed) starts again there, missing nothing and keeping
// nothing twice. Runs on the thread that calls it.
namespace ksef {

struct FetchReport {
    int listed = 0;       // invoices KSeF listed
    int kept = 0;         // new ones kept
    int unreadable = 0;   // of those, kept with the reason they cannot be read
    QStringList failures; // invoices not kept this time, in the user's words
    QString endedBy;      // what ended the fetch early; empty when it ran through
    QDateTime completeUntil;
};

// The name the firm's purchases from the environment of `settings` are kept
// under.
QString purchasesEnvironmentOf(const Settings& settings);

class Fetching {
public:
    Fetching(const QSqlDatabase& db, const Settings& settings, const QString& token);
    ~Fetching();
    Fetching(const Fetching&) = delete;
    Fetching& operator=(const Fetching&) = delete;

    void setStop(std::function<bool()> stop);
    void setProgress(std::function<void(const QString&)> progress);
    void setClock(std::function<QDateTime()> clock);

    // Where a first fetch starts, this many days back.
    static constexpr int kFirstDays = 31;
    // Invoices asked for a page at a time (KSeF takes 10 to 250).
    static constexpr int kPageSize = 100;

    FetchReport fetch();

private:
    struct Run;
    std::unique_ptr<Run> run_;
};

} // namespace ksef

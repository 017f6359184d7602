#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <vector>

// When an invoice issued offline must reach KSeF. The firm may issue
// offline at will (offline24: by the next working day after the issue,
// art. 106nda). When the Ministry announces that KSeF is unavailable (art.
// 106nh, "offline" mode) an invoice issued meanwhile is due by the next
// working day after the unavailability ends; when it announces a failure
// (art. 106nf, emergency mode) by the seventh working day after the failure
// ends, and a failure announced while an invoice waits moves its day to the
// seventh working day after that failure ends. KSeF's interface announces
// none of this to a program: the firm enters what the Ministry announced.
namespace ksef {

// Saturdays, Sundays and Polish public holidays are not working days.
bool isWorkingDay(const QDate& day);
// The `count`-th working day after `day`.
QDate workingDaysAfter(const QDate& day, int count);

enum class OutageKind { Unavailable = 1, Failure = 2 };

// An announced outage: from its first day to its last (none: not over yet).
struct Outage {
    int key = 0;
    OutageKind kind = OutageKind::Unavailable;
    QDate from;
    QDate to;
    QString note; // the announcement, as the user wrote it down
};

// The mode an invoice is issued offline in, as the register names it.
enum class OfflineMode { Offline24 = 1, Unavailable = 2, Emergency = 3 };
QString modeText(OfflineMode mode); // "offline24", "niedostępność KSeF", "awaria KSeF"

struct OfflineTerms {
    OfflineMode mode = OfflineMode::Offline24;
    QDate deadline; // none: the outage it waits for is not over yet
};

// The mode and the deadline of an invoice issued offline on `issued`,
// given the outages announced.
OfflineTerms offlineTerms(const std::vector<Outage>& outages, const QDate& issued);

// The outages announced, oldest first.
std::vector<Outage> outagesOf(const QSqlDatabase& db);

// Adds an announced outage, ends one (its last day), or removes one entered
// by mistake; each restates, in its transaction, the mode and deadline of
// every invoice issued offline that KSeF has not accepted. Throws DbError,
// in the user's words, for dates that make no outage.
void addOutage(const QSqlDatabase& db, const Outage& outage);
void endOutage(const QSqlDatabase& db, int key, const QDate& last);
void removeOutage(const QSqlDatabase& db, int key);

} // namespace ksef

/*
 * Works out by which day an invoice issued offline must reach KSeF, and keeps the list of
 * announced outages this depends on. offlineTerms does the calculation from a list and a date
 * alone, without the database, on top of the working-day functions. Adding, ending or removing an
 * outage changes the list and then recomputes mode and deadline for all waiting invoices in the
 * same transaction, so the stored terms agree with the stored outages. Throughout, an invalid
 * QDate as an outage's end means it is still going on, and as a deadline means none can be set
 * yet.
 */
#include "core/ksef/outages.h"

#include "core/data/engine.h"
#include "core/data/query.h"
#include "core/errors.h"

#include <algorithm>

namespace ksef {

namespace {

// Easter Sunday (the Gregorian computus), from which the moving holidays go.
QDate easter(int year) {
    // All divisions are meant to drop the remainder. For 2025: a = 11, h = 23, l = 6, m = 0, so h
    // + l + 114 = 143, which gives month 4 and day 19 + 1, that is 20 April.
    const int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = ((h + l - 7 * m + 114) % 31) + 1;
    return QDate(year, month, day);
}

// Not a complete list of holidays: those that always fall on a Sunday, such as Easter itself, are
// left out, since isWorkingDay excludes weekends anyway.
bool isPublicHoliday(const QDate& day) {
    static const int fixed[][2] = {{1, 1},  {1, 6},   {5, 1},   {5, 3},  {8, 15},
                                   {11, 1}, {11, 11}, {12, 25}, {12, 26}};
    for (const auto& [month, dayOfMonth] : fixed)
        if (day.month() == month && day.day() == dayOfMonth)
            return true;
    // Christmas Eve is a day off from 2025.
    if (day.year() >= 2025 && day.month() == 12 && day.day() == 24)
        return true;
    // For 2025, with Easter on 20 April, these are 21 April and 19 June.
    const QDate sunday = easter(day.year());
    return day == sunday.addDays(1) || day == sunday.addDays(60); // Easter Monday, Corpus Christi
}

// Both the first and the last day belong to the outage.
bool covers(const Outage& outage, const QDate& day) {
    return outage.from <= day && (!outage.to.isValid() || day <= outage.to);
}

// The day an invoice waiting for `outage` to end must reach KSeF by.
QDate afterEnd(const Outage& outage) {
    // The end isn't known yet, so there is nothing to count from.
    if (!outage.to.isValid())
        return QDate();
    // Seven working days after a failure, one after an unavailability. A failure ending on Friday
    // 13 June 2025 gives 25 June: two weekends and Corpus Christi on the 19th are skipped.
    return workingDaysAfter(outage.to, outage.kind == OutageKind::Failure ? 7 : 1);
}

// outagesIn reads the columns by position, so their order here must match it. Ordering by start
// also decides which outage offlineTerms finds first when several of one kind cover the same day.
const QString kOutages =
    QStringLiteral("select id, rodzaj, od, do_dnia, opis from ksef_awarie order by od, id");

// The outages a select of kOutages reads.
std::vector<Outage> outagesIn(Query& rows) {
    // A `rodzaj` of 2 is a failure and any other number an unavailability. A null `do_dnia` comes
    // back as an invalid date, the mark of an outage without an end.
    std::vector<Outage> outages;
    while (rows.next())
        outages.push_back(
            {rows.value(0).toInt(),
             rows.value(1).toInt() == 2 ? OutageKind::Failure : OutageKind::Unavailable,
             rows.value(2).toDate(), rows.value(3).toDate(), rows.value(4).toString()});
    return outages;
}

// Every offline invoice KSeF has not accepted takes its mode and deadline
// from the outages as they now stand.
void restateOfflineInvoices(WriteTransaction& transaction) {
    // Read through the caller's transaction, so the change it has just made to the outages is
    // already included.
    Query announced = transaction.select(kOutages);
    const std::vector<Outage> outages = outagesIn(announced);
    // The invoices are collected in full before the first update, so the table isn't modified
    // while a select on it is still being read.
    std::vector<std::pair<int, QDate>> waiting;
    Query invoices = transaction.select(
        QStringLiteral("select k.iden, d.dataw from ksef k join dok d on d.iden = k.iden where "
                       "k.offline = 1 and k.stan <> 2"));
    while (invoices.next())
        waiting.emplace_back(invoices.value(0).toInt(), invoices.value(1).toDate());
    for (const auto& [document, issued] : waiting) {
        const OfflineTerms terms = offlineTerms(outages, issued);
        // A deadline that can't be set yet is stored as null, which also clears an earlier one.
        transaction.run(QStringLiteral("update ksef set tryb = ?, termin = ? where iden = ?"),
                        {static_cast<int>(terms.mode),
                         terms.deadline.isValid() ? QVariant(terms.deadline) : QVariant(),
                         document});
    }
}

// A missing last day is allowed, and so is a last day equal to the first, an outage of one day.
void requireDates(const QDate& from, const QDate& to) {
    if (!from.isValid())
        throw DbError(QStringLiteral("Podaj pierwszy dzień niedostępności albo awarii KSeF."));
    if (to.isValid() && to < from)
        throw DbError(QStringLiteral("Ostatni dzień (%1) jest wcześniejszy niż pierwszy (%2): "
                                     "popraw daty.")
                          .arg(to.toString(QStringLiteral("dd.MM.yyyy")),
                               from.toString(QStringLiteral("dd.MM.yyyy"))));
}

} // namespace

bool isWorkingDay(const QDate& day) {
    return day.dayOfWeek() <= 5 && !isPublicHoliday(day);
}

// The starting day itself isn't counted, whether it is a working day or not. One working day after
// Friday 18 April 2025 is Tuesday the 22nd, as the weekend and Easter Monday don't count; a count
// of 0 returns the day unchanged.
QDate workingDaysAfter(const QDate& day, int count) {
    QDate next = day;
    for (int found = 0; found < count;) {
        next = next.addDays(1);
        if (isWorkingDay(next))
            ++found;
    }
    return next;
}

QString modeText(OfflineMode mode) {
    switch (mode) {
    case OfflineMode::Unavailable:
        return QStringLiteral("niedostępność KSeF");
    case OfflineMode::Emergency:
        return QStringLiteral("awaria KSeF");
    case OfflineMode::Offline24:
        break;
    }
    return QStringLiteral("offline24");
}

OfflineTerms offlineTerms(const std::vector<Outage>& outages, const QDate& issued) {
    // The terms when no outage interferes: the next working day after issue.
    OfflineTerms terms{OfflineMode::Offline24, workingDaysAfter(issued, 1)};
    // Issued during an announced outage: its mode, counted from its end (a
    // failure before an unavailability).
    for (const OutageKind kind : {OutageKind::Failure, OutageKind::Unavailable}) {
        const auto during = std::find_if(outages.begin(), outages.end(), [&](const Outage& each) {
            return each.kind == kind && covers(each, issued);
        });
        if (during != outages.end()) {
            terms = {kind == OutageKind::Failure ? OfflineMode::Emergency
                                                 : OfflineMode::Unavailable,
                     afterEnd(*during)};
            break;
        }
    }
    // A failure announced while the invoice waits: counted anew from its
    // end, each later failure again.
    std::vector<const Outage*> failures;
    for (const Outage& outage : outages)
        if (outage.kind == OutageKind::Failure)
            failures.push_back(&outage);
    // Sorting by start lets a single pass suffice: each failure may push the deadline far enough
    // for the next one to fall within the wait.
    std::sort(failures.begin(), failures.end(),
              [](const Outage* a, const Outage* b) { return a->from < b->from; });
    for (const Outage* failure : failures) {
        // A failure without an end has left the deadline open, and no later failure can extend
        // that.
        if (!terms.deadline.isValid())
            break;
        // The failure must overlap the time from issue to the current deadline. An invoice issued
        // on Monday 2 June 2025 is due on the 3rd; a failure on 3 and 4 June moves that to 13
        // June, and one starting by the 13th would move it again. The mode stays as it was.
        const bool whileWaiting =
            failure->from <= terms.deadline && (!failure->to.isValid() || failure->to >= issued);
        if (!whileWaiting)
            continue;
        const QDate moved = afterEnd(*failure);
        // The deadline only ever moves later or becomes open. The failure already counted above
        // gives the same date again and so changes nothing.
        if (!moved.isValid() || moved > terms.deadline)
            terms.deadline = moved;
    }
    return terms;
}

std::vector<Outage> outagesOf(const QSqlDatabase& db) {
    Query rows = runStatement(db, kOutages);
    return outagesIn(rows);
}

// The dates are checked before the transaction starts. The note is trimmed first and then cut to
// 200 characters, so surrounding spaces don't use up the limit.
void addOutage(const QSqlDatabase& db, const Outage& outage) {
    requireDates(outage.from, outage.to);
    WriteTransaction transaction(db);
    transaction.run(QStringLiteral("insert into ksef_awarie (id, rodzaj, od, do_dnia, opis) values "
                                   "(gen_id(klucz_ksef_awarie, 1), ?, ?, ?, ?)"),
                    {static_cast<int>(outage.kind), outage.from,
                     outage.to.isValid() ? QVariant(outage.to) : QVariant(),
                     outage.note.trimmed().left(200)});
    restateOfflineInvoices(transaction);
    transaction.commit();
}

void endOutage(const QSqlDatabase& db, int key, const QDate& last) {
    WriteTransaction transaction(db);
    // The row stays locked until the transaction ends, so the first day checked against `last`
    // can't be changed by someone else before the update.
    Query row =
        transaction.select(QStringLiteral("select od from ksef_awarie where id = ? for update with "
                                          "lock"),
                           {key});
    if (!row.next())
        throw DbError(QStringLiteral("Tego wpisu o awarii KSeF już nie ma: usunięto go w "
                                     "międzyczasie."));
    requireDates(row.value(0).toDate(), last);
    row.finish();
    transaction.run(QStringLiteral("update ksef_awarie set do_dnia = ? where id = ?"), {last, key});
    restateOfflineInvoices(transaction);
    transaction.commit();
}

// A key that no longer exists deletes nothing and isn't an error. Invoices that had their terms
// from the removed outage return to what the remaining ones give, offline24 if none applies.
void removeOutage(const QSqlDatabase& db, int key) {
    WriteTransaction transaction(db);
    transaction.run(QStringLiteral("delete from ksef_awarie where id = ?"), {key});
    restateOfflineInvoices(transaction);
    transaction.commit();
}

} // namespace ksef

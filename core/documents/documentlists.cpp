/*
 * Builds the SQL that lists rows of DOK for the register. Kind and period each give a piece of
 * condition, listed joins the two, and listingOf puts a condition between the select and its fixed
 * order by iden; documentByKey writes its own. Values that vary travel as named parameters beside
 * the text. Periods are half-open: the first day and the day after the last.
 */
#include "core/documents/documentlists.h"

#include "core/ksef/sendstate.h"

#include <QDateTime>

namespace documentlists {

namespace {

// The first day of the period and the day after its last.
std::optional<std::pair<QDate, QDate>> daysOf(const Within& within) {
    // Neither All nor AwaitingKsef is a range of days. periodCondition answers AwaitingKsef before
    // it calls this, so there an empty result means every document.
    switch (within.period) {
    case Period::ThisMonth:
        return daysOf(Span::ThisMonth, within.today, within.from, within.to);
    case Period::LastMonth:
        return daysOf(Span::LastMonth, within.today, within.from, within.to);
    case Period::Between:
        return daysOf(Span::Between, within.today, within.from, within.to);
    case Period::All:
    case Period::AwaitingKsef:
        break;
    }
    return std::nullopt;
}

QString kindCondition(Kind kind) {
    switch (kind) {
    case Kind::Summaries:
        return QStringLiteral("typ = 'Zestawienie'");
    case Kind::Orders:
        return QStringLiteral("typ = 'Zlecenie'");
    case Kind::Invoices:
        break;
    }
    return QStringLiteral("typ not in ('Zestawienie', 'Zlecenie')");
}

} // namespace

std::pair<QDate, QDate> daysOf(Span span, const QDate& today, const QDate& from, const QDate& to) {
    // Counting from the first of the month keeps addMonths from clipping a day: for 31 March,
    // LastMonth gives 1 February and 1 March.
    const QDate month(today.year(), today.month(), 1);
    switch (span) {
    case Span::ThisMonth:
        return {month, month.addMonths(1)};
    case Span::LastMonth:
        return {month.addMonths(-1), month};
    case Span::Between:
        break;
    }
    // `to` is itself included: 3 May to 3 May gives 3 May and 4 May, one whole day.
    return {from, to.addDays(1)};
}

search::Condition periodCondition(const Within& within) {
    if (within.period == Period::AwaitingKsef)
        return {ksef::awaitingCondition(), {}};
    const auto days = daysOf(within);
    if (!days)
        return {};
    // Both bounds are midnights; the strict upper one keeps a document made late on the last day.
    return {QStringLiteral("dataw >= :od and dataw < :do"),
            {{QStringLiteral("od"), QDateTime(days->first, QTime(0, 0))},
             {QStringLiteral("do"), QDateTime(days->second, QTime(0, 0))}}};
}

search::Condition listed(Kind kind, const Within& within) {
    const search::Condition period = periodCondition(within);
    const QString ofKind = kindCondition(kind);
    if (period.text.isEmpty())
        return {ofKind, {}};
    return {QStringLiteral("(%1) and %2").arg(ofKind, period.text), period.params};
}

Listing listingOf(const search::Condition& condition) {
    QStringList lines{QStringLiteral("select * from dok")};
    if (!condition.text.isEmpty())
        lines << QStringLiteral(" where ") + condition.text;
    lines << QStringLiteral(" order by iden");
    return {lines, condition.params};
}

Listing documentByKey(int document) {
    return {{QStringLiteral("select * from dok"), QStringLiteral(" where iden = :iden")},
            {{QStringLiteral("iden"), document}}};
}

} // namespace documentlists

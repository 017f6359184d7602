#include "core/documents/documentlists.h"

#include "core/ksef/sendstate.h"

#include <QDateTime>

namespace documentlists {

namespace {

// The first day of the period and the day after its last.
std::optional<std::pair<QDate, QDate>> daysOf(const Within& within) {
    const QDate month(within.today.year(), within.today.month(), 1);
    switch (within.period) {
    case Period::ThisMonth:
        return std::pair{month, month.addMonths(1)};
    case Period::LastMonth:
        return std::pair{month.addMonths(-1), month};
    case Period::Between:
        return std::pair{within.from, within.to.addDays(1)};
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

search::Condition periodCondition(const Within& within) {
    if (within.period == Period::AwaitingKsef)
        return {ksef::awaitingCondition(), {}};
    const auto days = daysOf(within);
    if (!days)
        return {};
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

#include "core/data/search.h"

#include "core/data/connection.h"
#include "core/data/dataset.h"
#include "core/data/searchindex.h"

namespace search {

// A run of wildcards matches what one does; collapsing runs keeps the
// meaning and lets a pasted run of them through.
QString containsPattern(const QString& typed) {
    QString pattern = QStringLiteral("%");
    for (const QChar letter : typed)
        if (letter != QLatin1Char('%') || !pattern.endsWith(QLatin1Char('%')))
            pattern += letter;
    if (!pattern.endsWith(QLatin1Char('%')))
        pattern += QLatin1Char('%');
    return pattern;
}

QString containsCondition(const QString& column, const QString& typed) {
    if (containsPattern(typed).size() > kWidestParameter)
        return QStringLiteral("1 = 0");
    return QStringLiteral("upper(%1) like upper(cast(:%2 as varchar(%3)))")
        .arg(column, kParameter)
        .arg(kWidestParameter);
}

Condition conditionOf(const Query& query) {
    Condition condition{containsCondition(query.column, query.typed),
                        {{kParameter, containsPattern(query.typed)}}};
    if (query.kind) {
        condition.text += QStringLiteral(" and %1 = :rodzaj").arg(query.kindColumn);
        condition.params.append({QStringLiteral("rodzaj"), *query.kind});
    }
    if (!query.alsoCondition.isEmpty()) {
        condition.text += QStringLiteral(" and ") + query.alsoCondition;
        condition.params += query.alsoParams;
    }
    return condition;
}

void requery(Dataset& dataset, const Query& query) {
    const QString pattern = containsPattern(query.typed);
    const Condition condition = conditionOf(query);
    const Dataset::Params& params = condition.params;
    QStringList lines{QStringLiteral("select %1 from %2").arg(query.selected, query.table),
                      QStringLiteral(" where ") + condition.text};
    const QString order =
        query.order.isEmpty() ? QString() : QStringLiteral(" order by ") + query.order;
    SearchIndex* index = dataset.connection()->searchIndex(query.table);
    // The index would hand out every row it matches, to be narrowed by the
    // further condition a batch at a time: reading much of the table to
    // find the few rows of a month. The engine finds those by its own index.
    if (index && (query.alsoCondition.isEmpty() || query.alsoHoldsForMost) &&
        index->covers(query.column) &&
        index->definition().orderColumn.compare(query.order, Qt::CaseInsensitive) == 0) {
        // A text that many rows hold is found as quickly by the engine,
        // which then needs no keys; the index tells which texts those are.
        auto keys = index->find(query.column, pattern, query.kind);
        if (keys && !keys->quickForEngine(static_cast<size_t>(dataset.fetchBatch()))) {
            dataset.requeryByKeys(lines, order, params, std::move(keys));
            return;
        }
    }
    if (!order.isEmpty())
        lines << order;
    dataset.requery(lines, params);
}

} // namespace search

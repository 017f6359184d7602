#include "search.h"

#include "dataset.h"

namespace search {

namespace {

// The widest text parameter in UTF-8: 32 765 bytes, four to a character.
constexpr int kWidestParameter = 8191;

} // namespace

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

void requery(Dataset& dataset, const QString& table, const QString& column, const QString& typed,
             const QString& order) {
    QString condition = QStringLiteral(" where ") + containsCondition(column, typed);
    if (!order.isEmpty())
        condition += QStringLiteral(" order by ") + order;
    dataset.requery({QStringLiteral("select * from %1").arg(table), condition},
                    {{kParameter, containsPattern(typed)}});
}

} // namespace search

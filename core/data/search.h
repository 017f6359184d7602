#pragma once

#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

class Dataset;

// A search box's containment search: rows whose upper-cased column holds
// the upper-cased typed text anywhere. The typed text's own wildcards keep
// their meaning, and it always travels as the parameter :szuk.
//
// The parameter is widened to the longest text the engine takes, so that a
// text longer than the column searches instead of failing. A text longer
// even than that cannot be found in any of our columns (each holds at most
// 500 characters), and the condition says so without asking the engine.
namespace search {

// The widest text parameter in UTF-8: 32 765 bytes, four to a character.
inline constexpr int kWidestParameter = 8191;

// The parameter's name in the condition.
inline const QString kParameter = QStringLiteral("szuk");

// The condition for `column` (a column name of ours, never typed text).
QString containsCondition(const QString& column, const QString& typed);

// The value to bind to :szuk: the typed text between wildcards.
QString containsPattern(const QString& typed);

struct Query {
    QString table;
    QString column; // searched
    QString typed;
    QString order; // none: as the engine returns them
    QString selected = QStringLiteral("*");
    // Rows must also hold this value in this integer column.
    QString kindColumn;
    std::optional<int> kind;
    // A further condition of our own (a period), its values named in it.
    QString alsoCondition;
    QVector<QPair<QString, QVariant>> alsoParams;
    // The further condition holds for most rows (the list's environment):
    // the rows the table held in memory finds are narrowed by it a batch at
    // a time, rather than left to the engine to find.
    bool alsoHoldsForMost = false;
};

// What a query selects its rows by: the condition (after "where") and the
// values named in it.
struct Condition {
    QString text;
    QVector<QPair<QString, QVariant>> params;
};
Condition conditionOf(const Query& query);

// Re-queries a shared dataset as a search box does (close, the new text,
// the typed text bound, open): the selected columns of the rows that match.
// Where the table is held in memory the rows are found there and read by
// key; the rows, their order and the dataset's behaviour are the same.
void requery(Dataset& dataset, const Query& query);

inline void requery(Dataset& dataset, const QString& table, const QString& column,
                    const QString& typed, const QString& order = QString()) {
    Query query;
    query.table = table;
    query.column = column;
    query.typed = typed;
    query.order = order;
    requery(dataset, query);
}

} // namespace search

#pragma once

#include <QString>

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

// The parameter's name in the condition.
inline const QString kParameter = QStringLiteral("szuk");

// The condition for `column` (a column name of ours, never typed text).
QString containsCondition(const QString& column, const QString& typed);

// The value to bind to :szuk: the typed text between wildcards.
QString containsPattern(const QString& typed);

// Re-queries a shared dataset as a search box does (close, the new text,
// the typed text bound, open): every column of `table` for the rows whose
// `column` holds the typed text, ordered by `order` (none: as the engine
// returns them).
void requery(Dataset& dataset, const QString& table, const QString& column, const QString& typed,
             const QString& order = QString());

} // namespace search

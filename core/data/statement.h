#pragma once

#include "core/data/query.h"

#include <QString>
#include <QStringList>

#include <vector>

// "?, ?, ?": the placeholders of a list of `count` parameters.
QString placeholders(qsizetype count);

// Keys as integer literals for "in (...)", a statement's worth at a time
// (the engine takes at most 1500 in one list): "1,2,3" for each 500.
QStringList keyLists(const std::vector<int>& keys);

// The engine's record key is 8 raw bytes, which the driver cannot carry
// intact; it travels as the text of a UUID whose first 8 bytes are the key.
// The key of a row of `table` (of the statement's one table, when empty)
// as that text:
QString recordKeyAsText(const QString& table = {});
// and the condition that picks the row whose key is the one "?" parameter,
// given as that text.
QString recordKeyCondition();

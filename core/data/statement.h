#pragma once

#include "core/data/query.h"

#include <QString>

// "?, ?, ?": the placeholders of a list of `count` parameters.
QString placeholders(qsizetype count);

// The engine's record key is 8 raw bytes, which the driver cannot carry
// intact; it travels as the text of a UUID whose first 8 bytes are the key.
// The key of a row of `table` (of the statement's one table, when empty)
// as that text:
QString recordKeyAsText(const QString& table = {});
// and the condition that picks the row whose key is the one "?" parameter,
// given as that text.
QString recordKeyCondition();

#pragma once

#include <QString>
#include <optional>

// Reads a number typed by a user: either decimal separator ("12,5", "12.5"),
// blanks as thousands grouping ("1 234,50"), an optional sign. Anything else
// (letters, two separators, an empty text) gives no value.
std::optional<double> parseDecimal(const QString& text);

// Whether values of this type (a QMetaType id) are numbers.
bool isNumericType(int metaTypeId);

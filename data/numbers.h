#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// Reads a number typed by a user: either decimal separator ("12,5", "12.5"),
// blanks as thousands grouping ("1 234,50"), an optional sign. Anything else
// (letters, two separators, an empty text) gives no value.
std::optional<double> parseDecimal(const QString& text);

// A typed number without the blanks that group its thousands (a space, the
// Polish no-break space, a narrow no-break space), trimmed.
QString withoutGrouping(const QString& text);

// A number as the user's locale writes it, without thousands grouping:
// 1234.5 is "1234,5" in Polish settings ('g', 15 digits, unless asked otherwise).
QString localNumber(double value, char format = 'g', int precision = 15);

// A stored NUMERIC in units of 10^-decimals (grosze for 2, thousandths for
// 3), exactly; none for null. The one way amounts and quantities come out
// of the database.
std::optional<qint64> scaledValue(const QVariant& stored, int decimals);

// Whether values of this type (a QMetaType id) are numbers.
bool isNumericType(int metaTypeId);

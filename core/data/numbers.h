#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

// A NUMERIC exactly as the engine keeps it: a whole number of units of
// 10^-places. Amounts and quantities are read from the database, held in
// datasets, added up by printouts and shown in this form: never as a
// binary fraction, which cannot hold 0,10 zł.
struct Decimal {
    qint64 units = 0;
    int places = 0; // 0 to 18

    // The same value in units of 10^-wanted, halves rounded away from zero
    // when fewer places are wanted; none when it does not fit in 64 bits.
    std::optional<qint64> unitsAt(int wanted) const;
    // The same value with `wanted` places (rounded as unitsAt); none when it
    // does not fit.
    std::optional<Decimal> withPlaces(int wanted) const;
    // As the engine reads a number: "-1234.50", "7".
    QString text() const;
    bool isZero() const { return units == 0; }
    // By value: 1,50 equals 1,5.
    friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
    friend bool operator<(const Decimal& a, const Decimal& b) { return compare(a, b) < 0; }

private:
    static int compare(const Decimal& a, const Decimal& b);
};
Q_DECLARE_METATYPE(Decimal)

// a + b, exactly, with the places of the more precise one; none when the
// sum does not fit.
std::optional<Decimal> add(const Decimal& a, const Decimal& b);

// Reads a number typed by a user or written by the engine: either decimal
// separator ("12,5", "12.5"), blanks as thousands grouping ("1 234,50"), an
// optional sign, at most 18 digits. Anything else (letters, two separators,
// an empty text, an exponent) gives no value. The places are the digits
// after the separator: "12,50" has two.
std::optional<Decimal> parseDecimal(const QString& text);

// A typed number without the blanks that group its thousands (a space, the
// Polish no-break space, a narrow no-break space), trimmed.
QString withoutGrouping(const QString& text);

// A number as the user's locale writes it, without thousands grouping or
// trailing zeros: 1234,50 is "1234,5" in Polish settings.
QString localNumber(const Decimal& value);

// The number a value holds, exactly: a NUMERIC as it is, a whole number
// with no places, a number's text parsed. None for null, for text that is
// no number, and for a binary fraction (which the program never stores).
std::optional<Decimal> decimalOf(const QVariant& value);

// A stored NUMERIC in units of 10^-decimals (grosze for 2, thousandths for
// 3), exactly; none for null. The one way amounts and quantities come out
// of the database.
std::optional<qint64> scaledValue(const QVariant& stored, int decimals);
// The same, null taken as nothing: grosze for an amount that may be unset.
inline qint64 scaledOrZero(const QVariant& stored, int decimals) {
    return scaledValue(stored, decimals).value_or(0);
}

// Whether values of this type (a QMetaType id) are numbers: whole numbers,
// NUMERIC (Decimal) and, from other programs' columns, binary fractions.
bool isNumericType(int metaTypeId);

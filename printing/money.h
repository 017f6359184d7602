#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// Money is kept in doubles; these are the program's only roundings.

// The nearest integer; an exact half goes to the even one (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

// To whole grosze: x * 100, rounded half to even, / 100, all in double
// precision (0.125 -> 0.12, 0.375 -> 0.38).
double roundToCents(double value);

// A running total with four decimal places: every partial sum is brought to
// four decimals, halves to even.
class FixedSum4 {
public:
    void add(double value);
    double value() const { return static_cast<double>(units_) / 10000.0; }

private:
    qint64 units_ = 0;
};

// "%2.2f": two decimals, no grouping, decimal comma: 1234.5 -> "1234,50".
QString formatFixed2(double value);

// "%2.2n": two decimals, thousands grouped as `locale` groups them, decimal
// comma: 1234.5 -> "1 234,50" in Polish settings.
QString formatNumber2(double value, const QLocale& locale = QLocale());

// A number in one of the display formats "%2.2f" or "%2.2n" ("%.Nf" and
// "%.Nn" are understood too). Other formats give the plain number.
QString formatDisplay(double value, const QString& format, const QLocale& locale = QLocale());

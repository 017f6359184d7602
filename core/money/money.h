#pragma once

#include "core/data/numbers.h"

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

// Money is computed exactly: amounts in whole grosze, quantities in
// thousandths, rates in whole percent, all integers. A rounding to the
// grosz drops less than half a grosz and counts half a grosz and more as a
// whole one (VAT act, art. 106e ust. 11): halves go away from zero.
using Grosze = qint64;
using Thousandths = qint64;

// The largest amount the program computes, stores and prints: 999 999 999,99 zł.
inline constexpr Grosze kLargestGrosze = 99999999999;

// numerator / denominator to the nearest integer, halves away from zero.
qint64 divideRounded(qint64 numerator, qint64 denominator);

// An amount as the engine reads a NUMERIC from text: "-1234.05".
QString decimalText(Grosze amount);

// An amount or a quantity as a user types it: either decimal separator,
// blanks grouping thousands, at most two (three) decimals. None for anything
// else, a negative or an amount beyond kLargestGrosze.
std::optional<Grosze> parseGrosze(const QString& text);
std::optional<Thousandths> parseThousandths(const QString& text);

// Net to gross and back at a rate, each rounded to the grosz.
Grosze grossFromNet(Grosze net, int ratePercent);
Grosze netFromGross(Grosze gross, int ratePercent);

// The amounts of a document line: quantity times unit net price, its VAT at
// the rate, and its gross value, each rounded to the grosz on its own from
// the exact product (so gross may differ by a grosz from net + VAT).
struct LineAmounts {
    Grosze net = 0;
    Grosze vat = 0;
    Grosze gross = 0;
};
// Throws std::range_error when the line is worth more than kLargestGrosze.
LineAmounts lineAmounts(Grosze unitNet, Thousandths quantity, int ratePercent);

// An amount as "%2.2n" shows it, straight from its grosze: -123456 ->
// "-1 234,56".
QString formatGrosze(Grosze amount, const QLocale& locale = QLocale());

// A number in one of the display formats "%2.2f" (two decimals, no
// grouping: 1234,5 -> "1234,50") or "%2.2n" (thousands grouped as `locale`
// groups them: "1 234,50"); "%.Nf" and "%.Nn" are understood too, rounding
// halves away from zero. Other formats give the plain number. "%n" and "%f"
// without a precision show the decimals the value has, trailing zeros
// dropped (1234,567 -> "1 234,567", 2,50 -> "2,5").
QString formatDisplay(const Decimal& value, const QString& format,
                      const QLocale& locale = QLocale());

// The display format of a VAT rate: the number a rate begins with is
// followed by "%" ("23" -> "23%", "0 WDT" -> "0% WDT"); "zw.", "np." stay
// as they are.
inline const QString kRateFormat = QStringLiteral("%%");

// Whether a template may use the format: "%2.2f", "%.3n", "%n" ... with at
// most 15 decimals.
bool isDisplayFormat(const QString& format);

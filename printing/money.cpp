/*
 * Rounds the program's amounts and turns numbers into text with a decimal comma. The formatting
 * functions share withDecimals, which builds the digits, the grouping and the sign, while
 * roundHalfEven underlies both roundToCents and the running total.
 */
#include "money.h"

#include <QRegularExpression>

#include <cmath>

// Works from the floor, so negatives follow the same rule: -2.5 has floor -3 and fraction 0.5, and
// since -3 is odd the result is -2.
double roundHalfEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5)
        return below + 1.0;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

double roundToCents(double value) {
    return roundHalfEven(value * 100.0) / 100.0;
}

void FixedSum4::add(double value) {
    // The total is kept as whole ten-thousandths, so adding 1.25 adds 12500 units and no binary
    // fractions pile up between additions.
    units_ += static_cast<qint64>(roundHalfEven(value * 10000.0));
}

namespace {

QString withDecimals(double value, int decimals, const QString& group) {
    const QString digits = QString::number(std::fabs(value), 'f', decimals);
    QString whole = digits.section(QLatin1Char('.'), 0, 0);
    const QString fraction = digits.section(QLatin1Char('.'), 1, 1);
    // Separators go in from the right, so an insertion doesn't shift the positions still to come:
    // "1234567" becomes "1234 567", then "1 234 567".
    if (!group.isEmpty())
        for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
            whole.insert(at, group);
    // A value that shows as zero shows without a sign ("-0,00" never appears).
    const bool negative = value < 0 && digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    QString text = negative ? QStringLiteral("-") + whole : whole;
    if (decimals > 0)
        text += QLatin1Char(',') + fraction;
    return text;
}

} // namespace

QString formatFixed2(double value) {
    return withDecimals(value, 2, QString());
}

QString formatNumber2(double value, const QLocale& locale) {
    return withDecimals(value, 2, locale.groupSeparator());
}

QString formatDisplay(double value, const QString& format, const QLocale& locale) {
    // The width is accepted but ignored; "%2.2n" gives 2 decimals with grouping, "%.3f" gives 3
    // without.
    static const QRegularExpression pattern(QStringLiteral("^%\\d*\\.(\\d+)([fn])$"));
    const auto match = pattern.match(format);
    if (!match.hasMatch())
        return QString::number(value, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    const int decimals = match.captured(1).toInt();
    const bool grouped = match.captured(2) == QLatin1String("n");
    return withDecimals(value, decimals, grouped ? locale.groupSeparator() : QString());
}

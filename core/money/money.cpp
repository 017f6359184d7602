/*
 * Does the integer arithmetic of money and the parsing and display of amounts. Typed text becomes
 * grosze or thousandths through parseFixed. Prices and document lines go through multiply, which
 * refuses a product too large for 64 bits, and then through divideRounded, so each result is
 * rounded once, at the end. formatGrosze and formatDisplay both end in withDecimals, which
 * arranges the digits of the number's text.
 */
#include "core/money/money.h"

#include "core/data/numbers.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <stdexcept>

qint64 divideRounded(qint64 numerator, qint64 denominator) {
    qint64 quotient = numerator / denominator;
    const qint64 remainder = numerator % denominator;
    // The denominator must be positive. Integer division cuts towards zero, so -250 / 100 leaves
    // -2 and a remainder of -50; twice 50 reaches 100, and the result moves away from zero to -3.
    if (2 * (remainder < 0 ? -remainder : remainder) >= denominator)
        quotient += numerator < 0 ? -1 : 1;
    return quotient;
}

QString decimalText(Grosze amount) {
    // The sign is written on its own because whole / 100 cannot carry it for small amounts: -5
    // gives "-0.05".
    const Grosze whole = amount < 0 ? -amount : amount;
    return QStringLiteral("%1%2.%3")
        .arg(amount < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

namespace {

// Digits of a typed decimal number in units of 10^-decimals.
std::optional<qint64> parseFixed(const QString& text, int decimals, qint64 largest) {
    const QString s = withoutGrouping(text);
    static const QRegularExpression number(QStringLiteral("^(\\d+)(?:[.,](\\d*))?$"));
    const auto match = number.match(s);
    // Fifteen whole digits stay within 64 bits even after scaling by 1000. A bare separator, as in
    // "12,", is accepted.
    if (!match.hasMatch() || match.captured(2).size() > decimals || match.captured(1).size() > 15)
        return std::nullopt;
    // Padding on the right gives the digits their place: "12,5" with two decimals becomes 12 * 100
    // + 50 = 1250.
    const QString fraction = match.captured(2).leftJustified(decimals, QLatin1Char('0'));
    qint64 value = match.captured(1).toLongLong();
    for (int i = 0; i < decimals; ++i)
        value *= 10;
    if (decimals > 0)
        value += fraction.toLongLong();
    if (value > largest)
        return std::nullopt;
    return value;
}

// a * b, or a range error where the product could not be an amount at all.
qint64 multiply(qint64 a, qint64 b) {
    // Checked by division before multiplying, since signed overflow is undefined; a zero a is let
    // through first, as it cannot be divided by.
    if (a != 0 && (b > std::numeric_limits<qint64>::max() / (a < 0 ? -a : a) ||
                   b < -std::numeric_limits<qint64>::max() / (a < 0 ? -a : a)))
        throw std::range_error("too large");
    return a * b;
}

} // namespace

std::optional<Grosze> parseGrosze(const QString& text) {
    return parseFixed(text, 2, kLargestGrosze);
}

std::optional<Thousandths> parseThousandths(const QString& text) {
    // A thousandth is ten times finer than a grosz, so the factor keeps the same limit, 999 999
    // 999,99.
    return parseFixed(text, 3, kLargestGrosze * 10);
}

Grosze grossFromNet(Grosze net, int ratePercent) {
    return divideRounded(multiply(net, 100 + ratePercent), 100);
}

Grosze netFromGross(Grosze gross, int ratePercent) {
    return divideRounded(multiply(gross, 100), 100 + ratePercent);
}

LineAmounts lineAmounts(Grosze unitNet, Thousandths quantity, int ratePercent) {
    // In thousandths of a grosz: exact, with room for any line that fits.
    const qint64 exactNet = multiply(unitNet, quantity);
    LineAmounts line;
    // For 3,33 times 1,5 at 23% exactNet is 499500. In grosze, net is 499,5 -> 500, VAT 114,885 ->
    // 115 and gross 614,385 -> 614, where adding the rounded net and VAT would give 615.
    line.net = divideRounded(exactNet, 1000);
    line.vat = divideRounded(multiply(exactNet, ratePercent), 100000);
    line.gross = divideRounded(multiply(exactNet, 100 + ratePercent), 100000);
    const auto beyond = [](Grosze amount) {
        return amount > kLargestGrosze || amount < -kLargestGrosze;
    };
    if (beyond(line.net) || beyond(line.gross))
        throw std::range_error("too large");
    return line;
}

namespace {

// The most decimals a display format may ask for.
constexpr int kMostDecimals = 15;

// decimals < 0: as many as the value has, none when whole.
QString withDecimals(const Decimal& value, int decimals, const QString& group) {
    Decimal shown = value;
    if (decimals >= 0 && decimals < value.places)
        shown = *value.withPlaces(decimals); // fewer places always fit
    QString digits = shown.text();
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    QString whole = digits.section(QLatin1Char('.'), 0, 0);
    QString fraction = digits.section(QLatin1Char('.'), 1, 1);
    if (decimals < 0) {
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
    } else {
        fraction = fraction.leftJustified(decimals, QLatin1Char('0'));
    }
    // Separators go in from the right, so the positions still to come do not shift: 1234567 is
    // split at 4, then at 1. The sign has to be off by now, or it would count as a digit.
    if (!group.isEmpty())
        for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
            whole.insert(at, group);
    // A value that shows as zero shows without a sign ("-0,00" never appears).
    QString text = negative && !shown.isZero() ? QStringLiteral("-") + whole : whole;
    if (!fraction.isEmpty())
        text += QLatin1Char(',') + fraction;
    return text;
}

} // namespace

QString formatGrosze(Grosze amount, const QLocale& locale) {
    return withDecimals(Decimal{amount, 2}, 2, locale.groupSeparator());
}

bool isDisplayFormat(const QString& format) {
    if (format == kRateFormat)
        return true;
    static const QRegularExpression pattern(QStringLiteral("^%\\d{0,2}(?:\\.(\\d{1,2}))?[fn]$"));
    const auto match = pattern.match(format);
    return match.hasMatch() && match.captured(1).toInt() <= kMostDecimals;
}

QString formatDisplay(const Decimal& value, const QString& format, const QLocale& locale) {
    static const QRegularExpression pattern(QStringLiteral("^%\\d*(?:\\.(\\d+))?([fn])$"));
    const auto match = pattern.match(format);
    if (!match.hasMatch())
        return withDecimals(value, -1, QString());
    // The width before the dot has no effect, and a precision above 15 is cut to 15.
    const int decimals =
        match.captured(1).isEmpty() ? -1 : std::min(match.captured(1).toInt(), kMostDecimals);
    const bool grouped = match.captured(2) == QLatin1String("n");
    return withDecimals(value, decimals, grouped ? locale.groupSeparator() : QString());
}

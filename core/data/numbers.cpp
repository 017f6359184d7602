#include "core/data/numbers.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

constexpr int kMostPlaces = 18;

// 10^n for n of 0 to 18.
qint64 powerOfTen(int n) {
    qint64 power = 1;
    for (int i = 0; i < n; ++i)
        power *= 10;
    return power;
}

// The value and its digits as text, the point where the places begin.
QString digitsOf(qint64 units, int places) {
    // The magnitude as an unsigned number: the most negative units have none
    // as a signed one.
    const quint64 magnitude =
        units < 0 ? quint64(0) - static_cast<quint64>(units) : static_cast<quint64>(units);
    QString digits = QString::number(magnitude).rightJustified(places + 1, QLatin1Char('0'));
    if (places > 0)
        digits.insert(digits.size() - places, QLatin1Char('.'));
    return digits;
}

// Registers how a Decimal is written as text (what QVariant::toString gives
// and what a statement's parameter carries to the engine).
const bool kTextRegistered = [] {
    return QMetaType::registerConverter<Decimal, QString>(&Decimal::text);
}();

} // namespace

std::optional<qint64> Decimal::unitsAt(int wanted) const {
    if (wanted < 0 || wanted > kMostPlaces)
        return std::nullopt;
    if (wanted >= places) {
        qint64 scaled = 0;
        if (__builtin_mul_overflow(units, powerOfTen(wanted - places), &scaled))
            return std::nullopt;
        return scaled;
    }
    const qint64 divisor = powerOfTen(places - wanted);
    qint64 quotient = units / divisor;
    const qint64 remainder = units % divisor;
    // Halves away from zero; the remainder is below the divisor, so twice it
    // cannot overflow for a divisor of at most 10^18.
    const quint64 twice = 2 * static_cast<quint64>(remainder < 0 ? -remainder : remainder);
    if (twice >= static_cast<quint64>(divisor))
        quotient += units < 0 ? -1 : 1;
    return quotient;
}

std::optional<Decimal> Decimal::withPlaces(int wanted) const {
    const auto scaled = unitsAt(wanted);
    if (!scaled)
        return std::nullopt;
    return Decimal{*scaled, wanted};
}

QString Decimal::text() const {
    return (units < 0 ? QStringLiteral("-") : QString()) + digitsOf(units, places);
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
    const int places = std::max(a.places, b.places);
    const auto left = a.unitsAt(places);
    const auto right = b.unitsAt(places);
    if (left && right)
        return *left < *right ? -1 : *left > *right ? 1 : 0;
    // One of them too large to scale up: it is the larger in magnitude.
    const auto sign = [](qint64 units) { return units < 0 ? -1 : units > 0 ? 1 : 0; };
    return left ? -sign(b.units) : sign(a.units);
}

std::optional<Decimal> add(const Decimal& a, const Decimal& b) {
    const int places = std::max(a.places, b.places);
    const auto left = a.unitsAt(places);
    const auto right = b.unitsAt(places);
    qint64 sum = 0;
    if (!left || !right || __builtin_add_overflow(*left, *right, &sum))
        return std::nullopt;
    return Decimal{sum, places};
}

QString withoutGrouping(const QString& text) {
    QString s = text.trimmed();
    s.remove(QChar(' '));
    s.remove(QChar(0x00A0)); // no-break space, Polish thousands grouping
    s.remove(QChar(0x202F)); // narrow no-break space
    return s;
}

std::optional<Decimal> parseDecimal(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^([+-]?)(\\d*)(?:[.,](\\d*))?$"));
    const auto match = plain.match(withoutGrouping(text));
    if (!match.hasMatch())
        return std::nullopt;
    QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.size() + fraction.size() > kMostPlaces)
        return std::nullopt;
    bool ok = false;
    const qint64 magnitude = (whole + fraction).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    return Decimal{negative ? -magnitude : magnitude, static_cast<int>(fraction.size())};
}

QString localNumber(const Decimal& value) {
    QString text = value.text();
    if (value.places > 0) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    return text;
}

std::optional<Decimal> decimalOf(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    const int type = value.metaType().id();
    if (type == qMetaTypeId<Decimal>())
        return value.value<Decimal>();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        // Never stored by the program; a control's value is taken as the
        // digits it shows (a huge one without places, to be refused as too
        // large rather than as no number).
        const double number = value.toDouble();
        return parseDecimal(QString::number(number, 'f', std::abs(number) < 1e12 ? 6 : 0));
    }
    if (isNumericType(type))
        return Decimal{value.toLongLong(), 0};
    if (type == QMetaType::QString || type == QMetaType::QByteArray)
        return parseDecimal(value.toString());
    return std::nullopt;
}

bool isNumericType(int metaTypeId) {
    switch (metaTypeId) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return true;
    default:
        return metaTypeId == qMetaTypeId<Decimal>();
    }
}

std::optional<qint64> scaledValue(const QVariant& stored, int decimals) {
    const auto value = decimalOf(stored);
    if (!value)
        return std::nullopt;
    return value->unitsAt(decimals);
}

#include "numbers.h"

#include <QLocale>
#include <QMetaType>
#include <QRegularExpression>

#include <cmath>

QString withoutGrouping(const QString& text) {
    QString s = text.trimmed();
    s.remove(QChar(' '));
    s.remove(QChar(0x00A0)); // no-break space, Polish thousands grouping
    s.remove(QChar(0x202F)); // narrow no-break space
    return s;
}

std::optional<double> parseDecimal(const QString& text) {
    QString s = withoutGrouping(text);
    s.replace(QChar(','), QChar('.'));
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!plain.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = s.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString localNumber(double value, char format, int precision) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, format, precision);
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
        return false;
    }
}

// The driver hands a NUMERIC over as a double holding the nearest binary
// value; every amount the program stores has at most 15 digits, so rounding
// gives back the exact decimal.
std::optional<qint64> scaledValue(const QVariant& stored, int decimals) {
    if (stored.isNull())
        return std::nullopt;
    const double scale = std::pow(10.0, decimals);
    const int type = stored.metaType().id();
    if (type == QMetaType::QString) {
        const auto parsed = parseDecimal(stored.toString());
        if (!parsed)
            return std::nullopt;
        return std::llround(*parsed * scale);
    }
    if (type == QMetaType::Double || type == QMetaType::Float)
        return std::llround(stored.toDouble() * scale);
    return stored.toLongLong() * static_cast<qint64>(std::llround(scale));
}

#include "numbers.h"

#include <QLocale>
#include <QMetaType>
#include <QRegularExpression>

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

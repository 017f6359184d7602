#include "core/data/statement.h"

#include <QStringList>

QString placeholders(qsizetype count) {
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString recordKeyAsText(const QString& table) {
    return QStringLiteral("uuid_to_char(%1rdb$db_key || x'0000000000000000')")
        .arg(table.isEmpty() ? QString() : table + QLatin1Char('.'));
}

QString recordKeyCondition() {
    return QStringLiteral(
        "rdb$db_key = cast(left(char_to_uuid(?), 8) as char(8) character set octets)");
}

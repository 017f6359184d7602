/*
 * Builds fragments of SQL text for other code to put into its statements; nothing is run here.
 */
#include "core/data/statement.h"

#include <QStringList>

QString placeholders(qsizetype count) {
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString recordKeyAsText(const QString& table) {
    // uuid_to_char takes 16 bytes, so the 8-byte key is filled up with 8 zero bytes.
    return QStringLiteral("uuid_to_char(%1rdb$db_key || x'0000000000000000')")
        .arg(table.isEmpty() ? QString() : table + QLatin1Char('.'));
}

QString recordKeyCondition() {
    return QStringLiteral(
        "rdb$db_key = cast(left(char_to_uuid(?), 8) as char(8) character set octets)");
}

QStringList keyLists(const std::vector<int>& keys) {
    constexpr size_t kKeysPerStatement = 500;
    QStringList lists;
    // 1200 keys give three lists, of 500, 500 and 200; no keys give no list.
    for (size_t from = 0; from < keys.size(); from += kKeysPerStatement) {
        QStringList literals;
        for (size_t i = from; i < from + kKeysPerStatement && i < keys.size(); ++i)
            literals << QString::number(keys[i]);
        lists << literals.join(QLatin1Char(','));
    }
    return lists;
}

/*
 * Lists the forms of payment, works out what a new invoice starts with from the firm's stored
 * choice, and recognises cash.
 */
#include "core/documents/payment.h"

#include "core/data/query.h"

#include <algorithm>

namespace payment {

QStringList forms() {
    return {QStringLiteral("przelewem"),       QStringLiteral("gotówką"),
            QStringLiteral("kartą płatniczą"), QStringLiteral("kartą kredytową"),
            QStringLiteral("za pobraniem"),    QStringLiteral("przekaz pocztowy"),
            QStringLiteral("kompensata"),      QStringLiteral("wekslem"),
            QStringLiteral("akredytywą"),      QStringLiteral("czekiem")};
}

// Each value falls back on its own: a blank form keeps "przelewem", null days keep 14. Stored days
// are clamped, so 400 becomes 365 and -5 becomes 0.
Defaults defaultsOf(const QVariant& form, const QVariant& days) {
    Defaults defaults{QStringLiteral("przelewem"), 14};
    if (!form.toString().trimmed().isEmpty())
        defaults.form = form.toString().trimmed();
    if (!days.isNull())
        defaults.days = std::clamp(days.toInt(), 0, kLongestTerm);
    return defaults;
}

Defaults defaultsOf(const QSqlDatabase& db) {
    Query firm = runStatement(db, QStringLiteral("select first 1 zaplata, termindni from dane"));
    if (!firm.next())
        return defaultsOf(QVariant(), QVariant());
    return defaultsOf(firm.value(0), firm.value(1));
}

// Matching the stem accepts other endings and capitals, such as "Gotówka".
bool isCash(const QString& form) {
    return form.trimmed().toLower().startsWith(QStringLiteral("gotów"));
}

} // namespace payment

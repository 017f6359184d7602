/*
 * Supplies the payment forms on offer and the firm's default form and term, and recognises cash by
 * its wording.
 */
#include "payment.h"

#include "data/dataset.h"

#include <algorithm>

namespace payment {

QStringList forms() {
    return {QStringLiteral("przelewem"),       QStringLiteral("gotówką"),
            QStringLiteral("kartą płatniczą"), QStringLiteral("kartą kredytową"),
            QStringLiteral("za pobraniem"),    QStringLiteral("przekaz pocztowy"),
            QStringLiteral("kompensata"),      QStringLiteral("wekslem"),
            QStringLiteral("akredytywą"),      QStringLiteral("czekiem")};
}

// Form and term fall back separately: a blank ZAPLATA keeps "przelewem" even when TERMINDNI sets
// the days.
Defaults defaultsOf(const Dataset& firm) {
    Defaults defaults{QStringLiteral("przelewem"), 14};
    if (!firm.isActive() || firm.recNo() < 0)
        return defaults;
    if (firm.hasField(QStringLiteral("ZAPLATA"))) {
        const QString form = firm.text(QStringLiteral("ZAPLATA")).trimmed();
        if (!form.isEmpty())
            defaults.form = form;
    }
    // A null keeps 14 days, a stored 0 stays 0, and -5 is raised to 0.
    if (firm.hasField(QStringLiteral("TERMINDNI")) && !firm.isNull(QStringLiteral("TERMINDNI")))
        defaults.days =
            std::clamp(firm.value(QStringLiteral("TERMINDNI")).toInt(), 0, kLongestTerm);
    return defaults;
}

// Matching the stem accepts "Gotówką" and "gotówka" alike, in any case and with blanks around.
bool isCash(const QString& form) {
    return form.trimmed().toLower().startsWith(QStringLiteral("gotów"));
}

} // namespace payment

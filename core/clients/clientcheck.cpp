/*
 * Checks a client's fields and brings its country to the stored form. faultOf changes nothing and
 * stops at the first fault: control characters in any text column, then the country, then the NIP.
 * Both functions read the country through einvoice::countryOf, so the check judges the same form
 * that normalise stores.
 */
#include "core/clients/clientcheck.h"

#include "core/data/dataset.h"
#include "core/documents/einvoice.h"

namespace clients {

namespace {

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar(0xFFFE) || c == QChar(0xFFFF))
            return true;
    return false;
}

} // namespace

std::optional<Fault> faultOf(const Dataset& clients) {
    for (const QString& column : clients.fieldNames()) {
        const QVariant value = clients.value(column);
        if (value.metaType().id() == QMetaType::QString && hasControlCharacter(value.toString()))
            return Fault{column, QStringLiteral("tekst zawiera znak sterujący (tabulator, koniec "
                                                "wiersza albo inny niewidoczny znak): usuń go.")};
    }
    const QString country = einvoice::countryOf(clients.text(QStringLiteral("KRAJ")));
    if (!country.isEmpty() && !einvoice::isCountryCode(country))
        return Fault{QStringLiteral("KRAJ"),
                     QStringLiteral("„%1” nie jest kodem kraju: wpisz dwie litery, np. PL, DE, "
                                    "CZ, UA.")
                         .arg(country)};
    const QString nip = clients.text(QStringLiteral("NIP"));
    // A NIP that plainNip reduces to nothing passes, so the number is optional; one from a country
    // that isPolish rejects is not checked here.
    if (einvoice::isPolish(country) && !einvoice::plainNip(nip).isEmpty() &&
        !einvoice::isValidNip(nip))
        return Fault{QStringLiteral("NIP"),
                     QStringLiteral("„%1” nie jest poprawnym NIP-em: NIP ma 10 cyfr, z których "
                                    "ostatnia jest cyfrą kontrolną (myślniki i spacje są "
                                    "dozwolone). Kontrahent z zagranicy: wpisz jego kraj.")
                         .arg(nip.trimmed())};
    return std::nullopt;
}

void normalise(Dataset& clients) {
    const QString country = einvoice::countryOf(clients.text(QStringLiteral("KRAJ")));
    // An empty country is stored as null, not as an empty string.
    const QVariant stored = country.isEmpty() ? QVariant() : QVariant(country);
    if (clients.value(QStringLiteral("KRAJ")) != stored)
        clients.setValue(QStringLiteral("KRAJ"), stored);
}

} // namespace clients

/*
 * Builds the client queries as SQL pieces with their parameters; the key travels as :id, outside
 * the SQL text.
 */
#include "core/clients/clientlists.h"

namespace clientlists {

Listing clientByKey(const QVariant& client) {
    return {{QStringLiteral("select * from kontrachent"), QStringLiteral(" where idk = :id")},
            {{QStringLiteral("id"), client}}};
}

Listing allClients() {
    return {{QStringLiteral("select * from kontrachent"), QStringLiteral(" order by klient")}, {}};
}

} // namespace clientlists

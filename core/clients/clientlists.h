#pragma once

#include "core/data/dataset.h"

#include <QVariant>

// Which clients a window shows: one by its key, or all of them.
namespace clientlists {

// The one client of `client` (a key of KONTRAHENT); none when it is null or
// the client has since been deleted.
Listing clientByKey(const QVariant& client);

// Every client, by name.
Listing allClients();

} // namespace clientlists

#pragma once

#include "core/documents/received.h"

class WriteTransaction;

// The sellers of purchase invoices among the firm's contractors: a seller
// not known yet (by its NIP, or its EU VAT number) is added once, with its
// name, address and the account it asks to be paid to; one already known
// is left as the firm keeps it.
namespace suppliers {

// The key (KONTRACHENT.IDK) of the contractor `seller` is, added now if
// none is; 0 for a seller without a tax number, which cannot be told from
// another of the same name.
int contractorOf(WriteTransaction& transaction, const received::Party& seller,
                 const QString& account);

} // namespace suppliers

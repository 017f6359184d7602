#pragma once

#include <QString>

#include <optional>

class Dataset;

// What a client must be before it is saved: an invoice prints and sends
// what is stored here.
namespace clients {

struct Fault {
    QString column;  // the client's column that holds the fault
    QString message; // what is wrong, in the user's words, without the field's name
};

// The first fault of the client being edited in `clients`; none when it
// can be saved. A Polish buyer's NIP has ten digits and its check digit
// (dashes, spaces and a "PL" prefix allowed); a foreign buyer's country is
// a two-letter code and its number is the buyer's own tax or VAT number;
// no text holds a control character (a tab, a line break pasted in).
std::optional<Fault> faultOf(const Dataset& clients);

// Stores the country as every check and export reads it: upper case, empty
// for Poland.
void normalise(Dataset& clients);

} // namespace clients

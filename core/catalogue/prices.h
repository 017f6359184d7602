#pragma once

#include "core/money/money.h"

#include <QString>
#include <QStringList>

#include <optional>

class Dataset;

// A product's prices: its net price is what the user sets; its gross price
// is what the net price makes at the product's VAT label.
namespace prices {

// The program's own VAT labels, in the order the product editor lists them.
QStringList programLabels();

// The rate of one of the program's VAT labels ("23%", ".zw", "0% WDT" ...);
// none for a label of the firm's own VAT dictionary.
std::optional<int> rateOfLabel(const QString& label);

// The rate a product's prices are converted at: a label of the dictionary
// has no rate of its own and takes the standard rate.
int conversionRateOf(const QString& label);

// The net price whose gross is `gross` at the rate, when there is one (at
// 23 % not every gross can be reached from a whole grosz of net); else the
// nearest.
Grosze netForGross(Grosze gross, int ratePercent);

// The gross price at the label from a net price; a Polish message (DbError)
// beyond what the program prints.
Grosze grossOf(Grosze net, const QString& label);

// The gross price as the product editor shows it while a net price is
// typed: none beyond what the program prints.
std::optional<Grosze> shownGrossOf(Grosze net, const QString& label);

// The net price a typed gross price comes from at the label (see netForGross).
Grosze netOf(Grosze gross, const QString& label);

// Sets the product being edited its gross price from its net price and VAT
// label; a product without either keeps what it has. The data module runs
// it at every write of a product, whoever writes it.
void derivePrices(Dataset& product);

} // namespace prices

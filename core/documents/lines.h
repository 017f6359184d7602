#pragma once

#include "core/money/money.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class Dataset;

// The VAT rate of a document line. A line keeps its rate as text: a bare
// number ("23", "8", "0"); "0 WDT" and "0 EX" for an intra-EU supply and an
// export; "zw." for an exempt sale; "np." for an out-of-scope sale and
// "np UE" for a service taxed where the EU buyer is; so that each reaches
// its own row of the VAT summary.
namespace lines {

struct Rate {
    QString text;    // as the line stores it
    int percent = 0; // for the amounts
};

// The rate a product's VAT label gives its line: "23%" -> "23", ".zw" ->
// "zw.", ".np" -> "np.", "0% WDT" -> "0 WDT", "0% EX" -> "0 EX", ".np UE" ->
// "np UE"; "0%", a name of the VAT dictionary, an empty label and anything
// else -> "0".
Rate rateOfProductLabel(const QString& label);

// The percent of a line's stored rate; 0 for anything but a known rate.
int percentOf(const QString& lineRate);

// Writes into the line being edited its quantity, unit net price and the
// amounts computed from them.
void writeAmounts(Dataset& line, Grosze unitNet, Thousandths quantity, const LineAmounts& amounts);

// A line made from a product as it is stored: its name, unit, symbol,
// PKWiU, the rate its VAT label gives, the annex 15 mark, one unit at its
// net price and the amounts these make.
struct ProductLine {
    QString name;
    Rate rate;
    QVariant annex15;
    QVariant unit, symbol, pkwiu; // null: not given
    Grosze unitNet = 0;
    Thousandths quantity = 1000;
    LineAmounts amounts;
};
// Of the product `product` (a key of PRODUKTY). Throws DbError naming the
// product when it has no net price, and when it is no longer there.
ProductLine lineOfProduct(const QSqlDatabase& db, const QVariant& product);
// Into the new line being edited.
void writeProductLine(Dataset& line, const ProductLine& made);

// The amounts of a line at a quantity, unit net price and rate; a Polish
// message (DbError) for a line worth more than the program can print.
LineAmounts amountsOf(Grosze unitNet, Thousandths quantity, const QString& lineRate);

// A line's net value, VAT and gross value are what its quantity, unit net
// price and rate make them: set on the line being edited from those three.
// A line without a quantity or a price is refused. The data module runs it
// at every write of a line, whoever writes it.
void deriveAmounts(Dataset& line);

} // namespace lines

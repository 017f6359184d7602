#pragma once

#include "core/data/numbers.h"
#include "core/money/money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

// What a builder pays for cement and timber goes into its estimates: a line
// of a purchase invoice becomes a product of the catalogue (its name, unit,
// net price and rate, the supplier and the day as the source of its price),
// or gives a product already there its last purchase price, which the
// catalogue shows beside the list price.
namespace purchasecosts {

struct CostLine {
    int index = 0; // its place among the invoice's lines, from 0
    QString name;
    QString unit;
    std::optional<Decimal> quantity;
    std::optional<Grosze> unitNet; // rounded to the grosz; none when the line gives none
    QString rate;                  // as the file states it ("23", "zw")
    QString label;                 // the catalogue's VAT label for it; empty: none fits
};

// The lines of a purchase that can be taken: those of an invoice, or a
// correction's lines after it. Throws UserError for a purchase no longer
// stored or one whose file could not be read.
std::vector<CostLine> linesOf(const QSqlDatabase& db, int purchase);

// The catalogue's VAT label for a rate of FA(3) (P_12); empty when none
// of the program's labels means it.
QString labelOfRate(const QString& rate);

// A product found for a line.
struct Product {
    int id = 0;
    QString name;
    QString unit;
    std::optional<Grosze> listNet;     // CENAN
    std::optional<Grosze> purchaseNet; // CENA_ZAKUPU
};

// Products whose name holds `typed` (any case), by name; at most `most`.
std::vector<Product> productsNamed(const QSqlDatabase& db, const QString& typed, int most = 50);

// Adds the line `line` of `purchase` to the catalogue as a new product, at
// its net price as both list and purchase price; returns its key. Refused
// (UserError) for a line without a net price.
int addAsProduct(const QSqlDatabase& db, int purchase, int line);

// Gives `product` the line's net price as its last purchase price, with its
// source. Refused (UserError) for a line without a net price, a product
// gone, and one whose purchase price comes from a later invoice.
void updatePurchasePrice(const QSqlDatabase& db, int purchase, int line, int product);

} // namespace purchasecosts

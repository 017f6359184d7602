#pragma once

#include "core/documents/totals.h"

#include <QString>

#include <vector>

// Advances on an order and the invoice that settles it (VAT act, art. 106f).
// An advance received before the work is done is taxed as it is received:
// it is split over the order's rates in proportion to their gross values.
// The final invoice charges per rate what the whole is worth less what the
// advances have charged already, and asks for what they have not paid.
namespace advances {

// The part of a payment falling to one rate.
struct RateShare {
    QString rate; // as the VAT summary names it: "23", "zw." ...
    Grosze gross = 0;
    Grosze net = 0;
    Grosze vat = 0;
    bool operator==(const RateShare&) const = default;
};

// `amount` (an advance received; below zero, one given back) split over the
// rates of an order worth `order`: each rate's share is the amount times its
// gross over the order's gross, rounded to the grosz with halves away from
// zero, except the last rate with a value, which takes what the others
// leave, so that the shares add up to the amount exactly. A share's tax is
// share × rate / (100 + rate), rounded the same way; its net the rest.
// Throws DbError when the order is worth nothing.
std::vector<RateShare> split(const totals::Totals& order, Grosze amount);

// What a final invoice charges.
struct Settlement {
    std::vector<RateShare> rates; // per rate of the whole, less the advances
    Grosze due = 0;               // the whole's amount due less the advances received
};

// The settlement of an order worth `whole`, after `advances` (each as
// split gave it, corrections included).
Settlement settle(const totals::Totals& whole, const std::vector<std::vector<RateShare>>& advances);

} // namespace advances

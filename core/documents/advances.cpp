/*
 * Splits an advance over VAT rates and works out what is left for the final invoice, in whole
 * grosze. split gives each rate with a value its part of the gross, and shareAt takes the tax out
 * of it; settle subtracts such shares from the whole, rate by rate and from the amount due.
 */
#include "core/documents/advances.h"

#include "core/documents/lines.h"
#include "core/errors.h"

#include <algorithm>

namespace advances {

namespace {

// Amounts times amounts: beyond 64 bits.
__extension__ typedef __int128 Wide;

// numerator / denominator to the nearest grosz, halves away from zero.
Grosze divideRounded(Wide numerator, Wide denominator) {
    // Rounding works on the magnitude and the sign is put back after it, so 150 / 100 gives 2 and
    // -150 / 100 gives -2. The denominator must be above zero.
    const Wide magnitude = numerator < 0 ? -numerator : numerator;
    Wide quotient = magnitude / denominator;
    if (2 * (magnitude % denominator) >= denominator)
        ++quotient;
    return static_cast<Grosze>(numerator < 0 ? -quotient : quotient);
}

RateShare shareAt(const QString& rate, Grosze gross) {
    const int percent = lines::percentOf(rate);
    // The tax is contained in the gross: 10000 at 23 percent gives 10000 * 23 / 123 = 1870 and a
    // net of 8130.
    const Grosze vat = divideRounded(Wide(gross) * percent, 100 + percent);
    return {rate, gross, gross - vat, vat};
}

} // namespace

std::vector<RateShare> split(const totals::Totals& order, Grosze amount) {
    std::vector<const totals::RateRow*> valued;
    Grosze whole = 0;
    // Rates without a value stay out, or the last of them could be handed the remainder.
    for (const totals::RateRow& row : order.rows)
        if (row.gross != 0) {
            valued.push_back(&row);
            whole += row.gross;
        }
    if (whole == 0)
        throw DbError(QStringLiteral("Zlecenie nie ma wartości: zaliczki nie da się rozdzielić "
                                     "na stawki VAT."));
    std::vector<RateShare> shares;
    Grosze given = 0;
    for (size_t i = 0; i < valued.size(); ++i) {
        // 100 over three equal rates gives 33, 33 and 34.
        const bool last = i + 1 == valued.size();
        const Grosze gross =
            last ? amount - given : divideRounded(Wide(amount) * valued[i]->gross, whole);
        given += gross;
        shares.push_back(shareAt(valued[i]->rate, gross));
    }
    return shares;
}

Settlement settle(const totals::Totals& whole,
                  const std::vector<std::vector<RateShare>>& advances) {
    Settlement settlement;
    settlement.due = whole.due;
    for (const totals::RateRow& row : whole.rows) {
        RateShare left{row.rate, row.gross, row.net, row.vat};
        for (const auto& advance : advances)
            for (const RateShare& share : advance)
                if (share.rate == row.rate) {
                    left.gross -= share.gross;
                    left.net -= share.net;
                    left.vat -= share.vat;
                }
        settlement.rates.push_back(left);
    }
    // Shares of an advance given back are below zero, so subtracting them raises what is due.
    for (const auto& advance : advances)
        for (const RateShare& share : advance)
            settlement.due -= share.gross;
    return settlement;
}

} // namespace advances

/*
 * Converts product prices between net and gross at the rate of their VAT label. Conversions by
 * label take the rate from conversionRateOf, which searches one fixed table and falls back to a
 * default. Above kLargestGrosze, grossOf throws while shownGrossOf returns none. derivePrices uses
 * grossOf, so its caller must expect that exception.
 */
#include "core/catalogue/prices.h"

#include "core/data/dataset.h"
#include "core/errors.h"

namespace prices {

namespace {

struct VatLabel {
    const char* label;
    int rate;
};
// "0% WDT" and "0% EX": intra-EU supply and export; ".np UE": a service
// taxed where the EU buyer is (the buyer accounts for the tax).
constexpr VatLabel kVatLabels[] = {{"23%", 23},  {"22%", 22}, {"8%", 8},  {"7%", 7},
                                   {"5%", 5},    {"3%", 3},   {"0%", 0},  {"0% WDT", 0},
                                   {"0% EX", 0}, {".zw", 0},  {".np", 0}, {".np UE", 0}};

constexpr int kRateOfDictionaryLabel = 23;

} // namespace

QStringList programLabels() {
    QStringList labels;
    for (const VatLabel& known : kVatLabels)
        labels << QLatin1String(known.label);
    return labels;
}

std::optional<int> rateOfLabel(const QString& label) {
    for (const VatLabel& known : kVatLabels)
        if (label == QLatin1String(known.label))
            return known.rate;
    return std::nullopt;
}

int conversionRateOf(const QString& label) {
    return rateOfLabel(label).value_or(kRateOfDictionaryLabel);
}

Grosze netForGross(Grosze gross, int ratePercent) {
    const Grosze nearest = netFromGross(gross, ratePercent);
    // The nearest net is tried first, then its neighbours, as rounding can miss by a grosz. With
    // rounding to the nearest grosz, gross 104 at 23 % has no match: 84 gives 103 and 85 gives
    // 105.
    for (const Grosze net : {nearest, nearest - 1, nearest + 1})
        if (net >= 0 && grossFromNet(net, ratePercent) == gross)
            return net;
    return nearest;
}

Grosze grossOf(Grosze net, const QString& label) {
    const Grosze gross = grossFromNet(net, conversionRateOf(label));
    if (gross > kLargestGrosze)
        throw DbError(QStringLiteral("Cena brutto przekroczyłaby 999 999 999,99 zł: zmniejsz cenę "
                                     "netto."));
    return gross;
}

std::optional<Grosze> shownGrossOf(Grosze net, const QString& label) {
    const Grosze gross = grossFromNet(net, conversionRateOf(label));
    return gross <= kLargestGrosze ? std::optional<Grosze>(gross) : std::nullopt;
}

Grosze netOf(Grosze gross, const QString& label) {
    return netForGross(gross, conversionRateOf(label));
}

void derivePrices(Dataset& product) {
    const std::optional<Grosze> net = product.grosze(QStringLiteral("CENAN"));
    const QString label = product.text(QStringLiteral("VAT"));
    if (!net || label.isEmpty())
        return;
    const Grosze gross = grossOf(*net, label);
    // An empty CENAB differs from any gross, so it is filled; an equal one is not written again.
    // If grossOf threw, CENAB is untouched.
    if (product.grosze(QStringLiteral("CENAB")) != gross)
        product.setGrosze(QStringLiteral("CENAB"), gross);
}

} // namespace prices

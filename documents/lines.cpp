/*
 * Works out the money of a document line: a product's rate label becomes the line's rate text,
 * that text a percentage, and the percentage with unit price and quantity gives net, VAT and
 * gross. deriveAmounts recalculates a line from its own columns and writes back only what differs;
 * writeAmounts stores a ready set unconditionally.
 */
#include "lines.h"

#include "data/dataset.h"
#include "data/dberror.h"

#include <stdexcept>

namespace lines {

namespace {
// Shared by both lookups below: a percentage missing here is taken as 0.
constexpr int kRates[] = {23, 22, 8, 7, 5, 3};
}

// "23%" gives {"23", 23} and ".np UE" gives {"np UE", 0}. Labels must match exactly, blanks
// included; an unknown or empty one becomes plain "0".
Rate rateOfProductLabel(const QString& label) {
    for (const int percent : kRates)
        if (label == QStringLiteral("%1%").arg(percent))
            return {QString::number(percent), percent};
    // Each kind of 0 % and of out-of-scope sale keeps its own rate text, so
    // that it has its own row of the VAT summary and its own field in FA(3).
    static const std::pair<const char*, const char*> kinds[] = {{".zw", "zw."},
                                                                {".np", "np."},
                                                                {"0% WDT", "0 WDT"},
                                                                {"0% EX", "0 EX"},
                                                                {".np UE", "np UE"}};
    for (const auto& [productLabel, lineRate] : kinds)
        if (label == QLatin1String(productLabel))
            return {QString::fromLatin1(lineRate), 0};
    return {QStringLiteral("0"), 0};
}

int percentOf(const QString& lineRate) {
    // Older files may hold the rate padded with blanks.
    const QString rate = lineRate.trimmed();
    for (const int percent : kRates)
        if (rate == QString::number(percent))
            return percent;
    // Texts such as "zw." and "0 WDT" end here, as does any unknown rate.
    return 0;
}

void writeAmounts(Dataset& line, Grosze unitNet, Thousandths quantity, const LineAmounts& amounts) {
    line.setThousandths(QStringLiteral("ILOSC"), quantity);
    line.setGrosze(QStringLiteral("CENAN"), unitNet);
    line.setGrosze(QStringLiteral("WARTN"), amounts.net);
    line.setGrosze(QStringLiteral("KWVAT"), amounts.vat);
    // CENAB takes the gross of the whole line, although CENAN above holds the price of one unit.
    line.setGrosze(QStringLiteral("CENAB"), amounts.gross);
}

LineAmounts amountsOf(Grosze unitNet, Thousandths quantity, const QString& lineRate) {
    // The range error becomes a DbError whose message tells the user what to change.
    try {
        return lineAmounts(unitNet, quantity, percentOf(lineRate));
    } catch (const std::range_error&) {
        throw DbError(QStringLiteral("Wartość pozycji przekroczyłaby 999 999 999,99 zł: zmniejsz "
                                     "ilość."));
    }
}

// A missing quantity or price throws before anything is written, so the line keeps its amounts; a
// stored zero counts as present.
void deriveAmounts(Dataset& line) {
    const QString name = line.text(QStringLiteral("NAZWA")).trimmed();
    const std::optional<Thousandths> quantity = line.thousandths(QStringLiteral("ILOSC"));
    if (!quantity)
        throw DbError(QStringLiteral("Pozycja „%1” nie ma ilości: wpisz ją.").arg(name));
    const std::optional<Grosze> unitNet = line.grosze(QStringLiteral("CENAN"));
    if (!unitNet)
        throw DbError(QStringLiteral("Pozycja „%1” nie ma ceny netto: wpisz ją.").arg(name));
    const LineAmounts amounts = amountsOf(*unitNet, *quantity, line.text(QStringLiteral("VAT")));
    const auto keep = [&line](const char* field, Grosze amount) {
        // An empty column differs from every amount, so it is filled even when the result is 0.
        if (line.grosze(QLatin1String(field)) != amount)
            line.setGrosze(QLatin1String(field), amount);
    };
    keep("WARTN", amounts.net);
    keep("KWVAT", amounts.vat);
    keep("CENAB", amounts.gross);
}

} // namespace lines

/*
 * Turns a catalogue product into a document line and keeps a line's amounts equal to what its
 * quantity, unit net price and rate make them. lineOfProduct reads one PRODUKTY row into a
 * ProductLine and writeProductLine puts that into a Dataset, while deriveAmounts starts from the
 * fields a line already holds. Both ways compute through amountsOf, which gets the percent from
 * the rate text and turns an overflow into a message for the user. The line stores the rate as
 * text, so the kinds of zero rate stay apart although they are all computed at 0.
 */
#include "core/documents/lines.h"

#include "core/data/dataset.h"
#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/errors.h"

#include <stdexcept>

namespace lines {

namespace {
// Both lookups below use this table, so a rate text made from a product label can be read back by
// percentOf. A percent that is not listed is computed as 0.
constexpr int kRates[] = {23, 22, 8, 7, 5, 3};
}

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
    // Labels are compared exactly, blanks and case included: "zw." without the leading dot is not
    // found here and ends as plain "0".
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
    return 0;
}

void writeAmounts(Dataset& line, Grosze unitNet, Thousandths quantity, const LineAmounts& amounts) {
    line.setThousandths(QStringLiteral("ILOSC"), quantity);
    line.setGrosze(QStringLiteral("CENAN"), unitNet);
    line.setGrosze(QStringLiteral("WARTN"), amounts.net);
    line.setGrosze(QStringLiteral("KWVAT"), amounts.vat);
    line.setGrosze(QStringLiteral("CENAB"), amounts.gross);
}

ProductLine lineOfProduct(const QSqlDatabase& db, const QVariant& product) {
    Query row = runStatement(db,
                             QStringLiteral("select nazwa, cenan, vat, zal15, jednostka, symbol, "
                                            "pkwiu from produkty where id = ?"),
                             {product});
    if (!row.next())
        throw DbError(QStringLiteral("Tego produktu nie ma już w katalogu: usunięto go w "
                                     "międzyczasie."));
    ProductLine made;
    made.name = row.value(0).toString();
    // Only a missing price is refused; a price of 0,00 is a value and passes.
    const std::optional<Grosze> price = scaledValue(row.value(1), 2);
    if (!price)
        throw DbError(QStringLiteral("Produkt „%1” nie ma ceny netto: uzupełnij ją, zanim dodasz "
                                     "go do dokumentu.")
                          .arg(made.name));
    made.rate = rateOfProductLabel(row.value(2).toString());
    made.annex15 = row.value(3);
    // An empty text becomes a null QVariant, so writeProductLine can tell a value that was not
    // given by isNull alone.
    const auto given = [&](int column) {
        return row.value(column).toString().isEmpty() ? QVariant() : row.value(column);
    };
    made.unit = given(4);
    made.symbol = given(5);
    made.pkwiu = given(6);
    made.unitNet = *price;
    // The quantity is still the struct's 1000 thousandths, one unit.
    made.amounts = amountsOf(made.unitNet, made.quantity, made.rate.text);
    return made;
}

void writeProductLine(Dataset& line, const ProductLine& made) {
    line.setValue(QStringLiteral("NAZWA"), made.name);
    line.setValue(QStringLiteral("VAT"), made.rate.text);
    line.setValue(QStringLiteral("ZAL15"), made.annex15);
    const std::pair<const char*, QVariant> copied[] = {
        {"JEDNOSTKA", made.unit}, {"SYMBOL", made.symbol}, {"PKWIU", made.pkwiu}};
    // A null is skipped, not written, so the new line keeps what it already holds in that column.
    for (const auto& [column, value] : copied)
        if (!value.isNull())
            line.setValue(QLatin1String(column), value);
    writeAmounts(line, made.unitNet, made.quantity, made.amounts);
}

LineAmounts amountsOf(Grosze unitNet, Thousandths quantity, const QString& lineRate) {
    try {
        // For 10,00 a unit, a quantity of 2,500 (2500 thousandths) and the rate "23", the net
        // value is 25,00, the VAT 5,75 and the gross value 30,75.
        return lineAmounts(unitNet, quantity, percentOf(lineRate));
    } catch (const std::range_error&) {
        throw DbError(QStringLiteral("Wartość pozycji przekroczyłaby 999 999 999,99 zł: zmniejsz "
                                     "ilość."));
    }
}

void deriveAmounts(Dataset& line) {
    const QString name = line.text(QStringLiteral("NAZWA")).trimmed();
    const std::optional<Thousandths> quantity = line.thousandths(QStringLiteral("ILOSC"));
    if (!quantity)
        throw DbError(QStringLiteral("Pozycja „%1” nie ma ilości: wpisz ją.").arg(name));
    const std::optional<Grosze> unitNet = line.grosze(QStringLiteral("CENAN"));
    if (!unitNet)
        throw DbError(QStringLiteral("Pozycja „%1” nie ma ceny netto: wpisz ją.").arg(name));
    const LineAmounts amounts = amountsOf(*unitNet, *quantity, line.text(QStringLiteral("VAT")));
    // Writes only an amount that differs, so running this again on an unchanged line sets nothing.
    // A field without a value differs from any amount, 0,00 included, and is filled.
    const auto keep = [&line](const char* field, Grosze amount) {
        if (line.grosze(QLatin1String(field)) != amount)
            line.setGrosze(QLatin1String(field), amount);
    };
    keep("WARTN", amounts.net);
    keep("KWVAT", amounts.vat);
    keep("CENAB", amounts.gross);
}

} // namespace lines

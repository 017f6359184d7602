/*
 * Takes prices from a stored purchase invoice into the product catalogue. linesOf parses the
 * invoice file and lists its lines, each with an index by which addAsProduct and
 * updatePurchasePrice identify it. Those two parse the file again and pass the line through
 * requireLine, so the price they write comes from the file and not from the caller. This happens
 * before their write transaction opens, so a refused line never gets that far. productsNamed
 * searches the catalogue by name.
 */
#include "core/purchases/purchasecosts.h"

#include "core/catalogue/prices.h"
#include "core/data/engine.h"
#include "core/data/query.h"
#include "core/data/search.h"
#include "core/documents/received.h"
#include "core/errors.h"
#include "core/purchases/purchaselists.h"

#include <QRegularExpression>

namespace purchasecosts {

namespace {

// A purchase's file read again, with what names it to the user.
struct Read {
    received::Invoice invoice;
    QString ksefNumber;
};

Read readPurchase(const QSqlDatabase& db, int purchase) {
    Query row = runStatement(db, QStringLiteral("select plik, nrksef from zakupy where id = ?"),
                             {purchase});
    if (!row.next())
        throw UserError(QStringLiteral("Tej faktury zakupowej już nie ma w bazie."));
    // A file that cannot be read ends here, with the reader's own refusal in the message, so
    // callers hold a parsed invoice.
    const received::Reading reading = received::read(row.value(0).toByteArray());
    if (!reading.invoice)
        throw FileError(QStringLiteral("Pozycji faktury %1 nie można wziąć do katalogu: jej pliku "
                                       "nie udało się odczytać. %2")
                            .arg(row.value(1).toString(), reading.refusal));
    return {*reading.invoice, row.value(1).toString()};
}

// The unit net price in grosze: as stated (P_9A), else the line's net value
// over its quantity; rounded half away from zero.
std::optional<Grosze> unitNetOf(const received::Line& line, bool margin) {
    if (margin)
        return std::nullopt; // a margin invoice states no net price
    // A stated price is not checked for sign or size here; requireLine does that before it is
    // written.
    if (line.unitPrice)
        return line.unitPrice->unitsAt(2);
    if (!line.net || !line.quantity || line.quantity->isZero())
        return std::nullopt;
    // net / quantity in grosze; within the largest amount the program keeps
    // and at most six places of quantity, the product fits in 64 bits.
    if (*line.net < 0 || *line.net > kLargestGrosze || line.quantity->units < 0)
        return std::nullopt;
    // The scale brings net to the decimal places of the quantity's units: 100,00 for a quantity of
    // 3.000 is 10000 * 1000 / 3000 = 3333, or 33,33. Zero and negative quantities are gone by now,
    // as divideRounded needs a positive denominator.
    qint64 scale = 1;
    for (int place = 0; place < line.quantity->places; ++place)
        scale *= 10;
    return divideRounded(*line.net * scale, line.quantity->units);
}

// index is the line's position in the invoice, which requireLine takes to find it again. unitNet
// and label may come out empty, and the line is still listed.
CostLine costLineOf(int index, const received::Line& line, bool margin) {
    return {index,
            line.name.left(500),
            line.unit.left(30),
            line.quantity,
            unitNetOf(line, margin),
            line.rate,
            labelOfRate(line.rate)};
}

CostLine requireLine(const Read& read, int line) {
    const std::vector<received::Line>& lines = read.invoice.lines;
    if (line < 0 || line >= static_cast<int>(lines.size()))
        throw UserError(
            QStringLiteral("Faktura %1 nie ma takiej pozycji.").arg(read.invoice.number));
    const CostLine cost = costLineOf(line, lines[static_cast<size_t>(line)], read.invoice.margin);
    // Past this check callers may dereference unitNet: lines without a net price, such as those of
    // a margin invoice, and prices outside 0 to kLargestGrosze are refused.
    if (!cost.unitNet || *cost.unitNet < 0 || *cost.unitNet > kLargestGrosze)
        throw UserError(QStringLiteral("Pozycja „%1” faktury %2 nie podaje ceny netto: nie ma "
                                       "czego wziąć do katalogu.")
                            .arg(cost.name, read.invoice.number));
    return cost;
}

// Where a purchase price came from, as the catalogue shows it.
QString sourceOf(const Read& read) {
    return QStringLiteral("%1, faktura %2")
        .arg(read.invoice.seller.name, read.invoice.number)
        .left(300);
}

} // namespace

// Translates an invoice's rate code into the catalogue's label, so "23" becomes "23%" if prices
// accepts that label. An empty result means no label was found, and addAsProduct then stores
// neither a rate nor a gross price.
QString labelOfRate(const QString& rate) {
    static const QRegularExpression percent(QStringLiteral("^\\d{1,2}$"));
    if (percent.match(rate).hasMatch()) {
        const QString label = rate + QLatin1Char('%');
        return prices::rateOfLabel(label) ? label : QString();
    }
    // Codes must match whole: "0 KR" becomes plain "0%", while "0 WDT" and "0 EX" keep their
    // suffix.
    static const std::pair<const char*, const char*> kOthers[] = {
        {"0 KR", "0%"}, {"0 WDT", "0% WDT"}, {"0 EX", "0% EX"},
        {"zw", ".zw"},  {"np I", ".np"},     {"np II", ".np UE"}};
    for (const auto& [fa3, label] : kOthers)
        if (rate == QLatin1String(fa3))
            return QString::fromLatin1(label);
    return QString();
}

std::vector<CostLine> linesOf(const QSqlDatabase& db, int purchase) {
    const Read read = readPurchase(db, purchase);
    const bool correction = purchaselists::isCorrection(read.invoice.kind);
    std::vector<CostLine> lines;
    for (size_t at = 0; at < read.invoice.lines.size(); ++at) {
        const received::Line& line = read.invoice.lines[at];
        // Lines marked as before are left out of a correction, but at still counts them: for a
        // before line followed by its new version, the single result has index 1, the position
        // requireLine looks up.
        if (correction && line.before)
            continue;
        lines.push_back(costLineOf(static_cast<int>(at), line, read.invoice.margin));
    }
    return lines;
}

std::vector<Product> productsNamed(const QSqlDatabase& db, const QString& typed, int most) {
    // The row limit goes into the statement as text and is at least 1; the search pattern is bound
    // as a parameter.
    Query rows(db, QStringLiteral("select first %1 id, nazwa, jednostka, cenan, cena_zakupu from "
                                  "produkty where %2 order by nazwa")
                       .arg(std::max(most, 1))
                       .arg(search::containsCondition(QStringLiteral("nazwa"), typed)));
    rows.run(Query::Named{{search::kParameter, search::containsPattern(typed)}});
    std::vector<Product> products;
    while (rows.next())
        products.push_back({rows.value(0).toInt(), rows.value(1).toString(),
                            rows.value(2).toString(), scaledValue(rows.value(3), 2),
                            scaledValue(rows.value(4), 2)});
    return products;
}

int addAsProduct(const QSqlDatabase& db, int purchase, int line) {
    const Read read = readPurchase(db, purchase);
    const CostLine cost = requireLine(read, line);
    // Without a label there is no rate to compute a gross price from, so cenab stays null along
    // with vat.
    const QVariant gross = cost.label.isEmpty()
                               ? QVariant()
                               : QVariant(decimalText(prices::grossOf(*cost.unitNet, cost.label)));
    WriteTransaction transaction(db);
    // The unit net price goes into both cenan and cena_zakupu, so a new product starts with the
    // two equal; updatePurchasePrice later leaves cenan as it is.
    const QVariant product = transaction.run(
        QStringLiteral("insert into produkty (nazwa, jednostka, cenan, vat, cenab, cena_zakupu, "
                       "zakup_data, zakup_zrodlo, zakup_nrksef) values (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "returning id"),
        {cost.name, cost.unit.isEmpty() ? QVariant() : QVariant(cost.unit),
         decimalText(*cost.unitNet), cost.label.isEmpty() ? QVariant() : QVariant(cost.label),
         gross, decimalText(*cost.unitNet), read.invoice.issued, sourceOf(read), read.ksefNumber});
    transaction.commit();
    return product.toInt();
}

void updatePurchasePrice(const QSqlDatabase& db, int purchase, int line, int product) {
    const Read read = readPurchase(db, purchase);
    const CostLine cost = requireLine(read, line);
    WriteTransaction transaction(db);
    // Locked so that the date compared below cannot change before the update.
    Query current = transaction.select(
        QStringLiteral("select nazwa, zakup_data from produkty where id = ? for update with lock"),
        {product});
    if (!current.next())
        throw UserError(QStringLiteral("Tego produktu już nie ma w katalogu."));
    const QDate last = current.value(1).toDate();
    // Only a strictly later stored date refuses: with 12.03 stored, an invoice of 10.03 is turned
    // away and one of 12.03 replaces the price. A product without a date passes.
    if (last.isValid() && last > read.invoice.issued)
        throw UserError(QStringLiteral("Produkt „%1” ma już cenę zakupu z późniejszej faktury (z "
                                       "dnia %2); cena z faktury %3 jest starsza i jej nie "
                                       "zastąpi.")
                            .arg(current.value(0).toString(),
                                 last.toString(QStringLiteral("dd.MM.yyyy")), read.invoice.number));
    current.finish();
    // Price, date, source and number are written together, so that they describe the same invoice.
    transaction.run(QStringLiteral("update produkty set cena_zakupu = ?, zakup_data = ?, "
                                   "zakup_zrodlo = ?, zakup_nrksef = ? where id = ?"),
                    {decimalText(*cost.unitNet), read.invoice.issued, sourceOf(read),
                     read.ksefNumber, product});
    transaction.commit();
}

} // namespace purchasecosts

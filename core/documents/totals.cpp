/*
 * Sums a document's lines into one row per VAT rate and works out the amount due. totalsOf starts
 * with a row for each rate of summaryRates, so rates without lines stay in the result as zeros, in
 * that order; dueOf picks from the document's type how the due amount is formed.
 */
#include "core/documents/totals.h"

#include "core/documents/lines.h"
#include "core/errors.h"

#include <algorithm>

namespace totals {

const std::vector<QString>& summaryRates() {
    static const std::vector<QString> rates{
        QStringLiteral("23"),  QStringLiteral("22"),    QStringLiteral("8"),
        QStringLiteral("7"),   QStringLiteral("5"),     QStringLiteral("3"),
        QStringLiteral("0"),   QStringLiteral("0 WDT"), QStringLiteral("0 EX"),
        QStringLiteral("zw."), QStringLiteral("np."),   QStringLiteral("np UE")};
    return rates;
}

Due dueOf(const QString& type) {
    if (type == QStringLiteral("Faktura VAT Marża"))
        return Due::Gross;
    if (type == QStringLiteral("Rachunek"))
        return Due::Net;
    return Due::PerRate;
}

Totals totalsOf(const std::vector<Line>& lines, Due due) {
    Totals result;
    Grosze linesGross = 0;
    Grosze linesNet = 0;
    for (const QString& rate : summaryRates())
        result.rows.push_back({rate});
    for (const Line& line : lines) {
        // One line without amounts stops the whole sum; skipping it would give a total that is too
        // low.
        if (!line.net || !line.vat || !line.gross)
            throw DbError(
                QStringLiteral("Pozycja „%1” nie ma wyliczonych kwot: otwórz ją („Edytuj”) i "
                               "naciśnij „Dodaj”.")
                    .arg(line.name));
        auto row = std::find_if(result.rows.begin(), result.rows.end(),
                                [&](const RateRow& r) { return r.rate == line.rate; });
        if (row == result.rows.end())
            throw DbError(QStringLiteral("Pozycja „%1” ma stawkę VAT „%2”, której nie ma w "
                                         "zestawieniu stawek.")
                              .arg(line.name, line.rate));
        row->net += *line.net;
        result.annex15 = result.annex15 || line.annex15;
        linesNet += *line.net;
        linesGross += *line.gross;
    }
    // Tax is taken on the row's net, not added up from the lines: three lines of 10 grosze at 23%
    // give 690 / 100, rounded to 7, where rounding each line would give 6.
    for (RateRow& row : result.rows) {
        row.vat = divideRounded(row.net * lines::percentOf(row.rate), 100);
        row.gross = row.net + row.vat;
        result.due += row.gross;
    }
    // Replaces the sum of the rows' gross, which stands for Due::PerRate; the rows themselves keep
    // their tax.
    if (due == Due::Gross)
        result.due = linesGross;
    else if (due == Due::Net)
        result.due = linesNet;
    return result;
}

} // namespace totals

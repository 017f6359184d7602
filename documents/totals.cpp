/*
 * Sums document lines into one row per VAT rate and a total due. Tax is worked out on each row's
 * summed net, so it can differ from the sum of the lines' own VAT.
 */
#include "totals.h"

#include "data/dberror.h"
#include "documents/lines.h"

#include <algorithm>

namespace totals {

// Fixes the row order of the result; a rate missing here makes totalsOf throw.
const std::vector<QString>& summaryRates() {
    static const std::vector<QString> rates{
        QStringLiteral("23"), QStringLiteral("22"),  QStringLiteral("8"),
        QStringLiteral("7"),  QStringLiteral("5"),   QStringLiteral("3"),
        QStringLiteral("0"),  QStringLiteral("zw."), QStringLiteral("np.")};
    return rates;
}

Totals totalsOf(const std::vector<Line>& lines) {
    Totals result;
    for (const QString& rate : summaryRates())
        result.rows.push_back({rate});
    // VAT and gross must be present but are not added up; only net is.
    for (const Line& line : lines) {
        if (!line.net || !line.vat || !line.gross)
            throw DbError(QStringLiteral("Pozycja „%1” nie ma wyliczonych kwot: otwórz ją i "
                                         "naciśnij „Przelicz”.")
                              .arg(line.name));
        // The match is on exact text, so "zw" without its dot finds no row.
        auto row = std::find_if(result.rows.begin(), result.rows.end(),
                                [&](const RateRow& r) { return r.rate == line.rate; });
        if (row == result.rows.end())
            throw DbError(QStringLiteral("Pozycja „%1” ma stawkę VAT „%2”, której nie ma w "
                                         "zestawieniu stawek.")
                              .arg(line.name, line.rate));
        row->net += *line.net;
    }
    for (RateRow& row : result.rows) {
        // Rounds once per rate: three nets of 10 at 23% give 690 / 100, not 230 / 100 three times.
        row.vat = divideRounded(row.net * lines::percentOf(row.rate), 100);
        row.gross = row.net + row.vat;
        result.due += row.gross;
    }
    return result;
}

} // namespace totals

#pragma once

#include "printing/money.h"

#include <QString>

#include <optional>
#include <vector>

// What a printed document adds up to, as the VAT act computes it (art. 106e
// ust. 1 pkt 13-15): per rate the sum of the lines' net values, the tax on
// that sum rounded to the grosz, and their sum; one amount due, the sum of
// the rates' gross values. The lines keep their own values.
namespace totals {

struct Line {
    QString name;
    QString rate; // as the line stores it: "23", "zw." ...
    std::optional<Grosze> net;
    std::optional<Grosze> vat;
    std::optional<Grosze> gross;
};

struct RateRow {
    QString rate;
    Grosze net = 0;
    Grosze vat = 0;
    Grosze gross = 0;
};

struct Totals {
    std::vector<RateRow> rows; // the nine rates in their printed order
    Grosze due = 0;
};

// The nine rows of the summary, in order: "23", "22", "8", "7", "5", "3",
// "0", "zw.", "np.".
const std::vector<QString>& summaryRates();

// Throws DbError naming the line for a line without its amounts or of a
// rate the summary has no row for.
Totals totalsOf(const std::vector<Line>& lines);

} // namespace totals

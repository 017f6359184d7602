#pragma once

#include "core/money/money.h"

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
    bool annex15 = false; // goods or services of annex 15
};

struct RateRow {
    QString rate;
    Grosze net = 0;
    Grosze vat = 0;
    Grosze gross = 0;
};

struct Totals {
    std::vector<RateRow> rows; // every rate in its printed order
    Grosze due = 0;
    bool annex15 = false; // some line is of annex 15
};

// The rows of the summary, in order: "23", "22", "8", "7", "5", "3", "0",
// "0 WDT", "0 EX", "zw.", "np.", "np UE".
const std::vector<QString>& summaryRates();

// The amount due from which an invoice of goods or services of annex 15 is
// paid by split payment (art. 106e ust. 1 pkt 18a): over 15 000,00 zł.
inline constexpr Grosze kSplitPaymentThreshold = 1500000;

// Whether the document is paid by split payment: over the threshold with a
// line of annex 15.
inline bool paidBySplitPayment(const Totals& totals) {
    return totals.annex15 && totals.due > kSplitPaymentThreshold;
}

// What the amount due of a document is.
enum class Due {
    PerRate, // a VAT invoice: the rates' gross values (art. 106e ust. 1 pkt 13-15)
    Gross,   // a margin invoice: its lines' gross values; it shows no tax (art. 106e ust. 3)
    Net,     // a bill of a seller outside VAT: its lines' values with no tax added
};

// How a document of `type` ("Faktura VAT Marża", "Rachunek", ...) is due.
Due dueOf(const QString& type);

// Throws DbError naming the line for a line without its amounts or of a
// rate the summary has no row for.
Totals totalsOf(const std::vector<Line>& lines, Due due = Due::PerRate);

} // namespace totals

#pragma once

#include "core/data/dataset.h"
#include "core/data/search.h"

#include <QDate>

// Which documents the register lists: by kind, within a period, or one
// document alone. The conditions are the program's own texts; dates and
// keys travel as parameters.
namespace documentlists {

// What the register is opened for.
enum class Kind { Invoices, Summaries, Orders };

// The periods the register offers, in the order of its "Okres" box.
enum class Period { All, ThisMonth, LastMonth, Between, AwaitingKsef };

// The first day of a stretch of days and the day after its last: the month
// of `today`, the month before it, or `from` to `to` (both included). The
// registers of sales and of purchases list by these.
enum class Span { ThisMonth, LastMonth, Between };
std::pair<QDate, QDate> daysOf(Span span, const QDate& today, const QDate& from, const QDate& to);

// A period: `from` and `to` (both days included) for Between, otherwise
// counted from `today`. AwaitingKsef: the issued invoices KSeF has not
// accepted yet, whenever issued.
struct Within {
    Period period = Period::All;
    QDate today;
    QDate from;
    QDate to;
};

// The condition on DOK of a period alone (empty for every document), for a
// search by number within it.
search::Condition periodCondition(const Within& within);

// The documents of `kind` within a period.
search::Condition listed(Kind kind, const Within& within);

// The rows of a condition on DOK, in the order the documents were made.
Listing listingOf(const search::Condition& condition);

// One document alone, by its key.
Listing documentByKey(int document);

} // namespace documentlists

#pragma once

#include "core/documents/advances.h"
#include "core/documents/correction.h"
#include "core/documents/totals.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

class Query;
class WriteTransaction;

// A job paid in parts (VAT act, art. 106b ust. 1 pkt 4 and art. 106f).
// The order ("Zlecenie") holds what was agreed: its lines, its buyer, its
// value. Each advance received before the work is done is documented by an
// advance invoice that states the order and charges the tax of the amount
// received; the work is settled by a final invoice that lists the advance
// invoices and charges what they left, or, when the advances pay the whole
// price, by the last advance invoice itself (art. 106f ust. 4).
//
// An advance or final invoice holds copies of the order's lines: an advance
// the order as it stood when it was issued (its printout and its e-invoice
// state the order, not what was sold), a final invoice the work at its full
// values, which the user may still change before it is issued.
namespace orders {

const QString& orderType();   // "Zlecenie"
const QString& advanceType(); // "Faktura zaliczkowa"
const QString& finalType();   // "Faktura rozliczeniowa"

// An advance or a final invoice: a document made from an order.
bool madeFromOrder(const QString& type);

enum class State { Open = 0, Settled = 1, Cancelled = 2 };

// "otwarte", "rozliczone", "anulowane": as the register shows it.
QString stateText(State state);

// An advance invoice issued on an order.
struct Advance {
    int document = 0;
    QString number;
    QDate issued;
    QDate received;
    Grosze amount = 0;
    std::vector<advances::RateShare> shares; // per rate, as its issue stored them
    bool exported = false;                   // its e-invoice was made
    QString ksefNumber;                      // empty until KSeF numbers it
};

// Where an order stands.
struct Standing {
    int order = 0;
    QString number;
    State state = State::Open;
    totals::Totals value;          // what was agreed, per rate
    std::vector<Advance> advances; // issued, in the order of their issue
    int settledBy = 0; // the final invoice, or the advance that paid the rest; 0: none yet

    Grosze advanced() const;
    Grosze remaining() const { return value.due - advanced(); }
};

// What the register of orders shows of one: the job's money at a glance.
struct Overview {
    QString buyer;
    State state = State::Open;
    Grosze value = 0;    // gross, per rate as the VAT act adds it up
    Grosze advanced = 0; // by the advance invoices issued
    Grosze remaining() const { return value - advanced; }
};
// The overviews of the orders `keys` (others are left out); a key without
// an order is missing from the answer.
std::unordered_map<int, Overview> overviewsOf(const QSqlDatabase& db, const std::vector<int>& keys);

// The invoices issued on an order, in the user's words, one a line: the
// advance invoices with their amounts and dates, and what settled it.
QString invoicesText(const Standing& order);

// What the printout of an advance or final invoice says of its order, by
// the name of the template's object that shows it: "Zamowienie" (the order
// and its value; for an advance, the day it was received) and "Zaliczki"
// (the advance invoices settled, with their amounts; empty on an advance
// invoice that settles nothing).
std::vector<std::pair<QString, QString>> printedTexts(const QSqlDatabase& db, int document);

// Runs a select where the reading must happen: on its own, or inside the
// transaction of a print that holds the order's row.
using Select = std::function<Query(const QString& statement, const QVariantList& params)>;

// The advance invoices issued on `order`, each as it stands after its
// corrections, in the order of their issue (Standing::advances alone).
std::vector<Advance> advancesOf(const Select& select, int order);

// The order `order` as it stands. Throws DbError when there is no such order.
Standing standingOf(const QSqlDatabase& db, int order);
Standing standingOf(const Select& select, int order);

// What an advance invoice charges: `amount` split over the rates of the
// order worth `order` (advances::split), in the summary's rows, with the
// amount as its amount due.
totals::Totals advanceTotals(const totals::Totals& order, Grosze amount);

// What a final invoice charges: per rate its whole less what `advances`
// charged, and its amount due less what they received.
totals::Totals finalTotals(const totals::Totals& whole, const std::vector<Advance>& advances);

// What a correction of the advance invoice's state `corrected` changes
// when it holds `lines` (the order as it stands after it), names `buyer`
// and puts the advance at `amount` (0: all of it given back): per rate the
// split of the amount after less the split before, and the amount to pay
// (or, below zero, to return); the changed lines of the order as any
// correction's. Throws DbError when it changes nothing, or for an amount
// below zero.
correction::Difference advanceDifference(const QSqlDatabase& db, int corrected,
                                         const correction::Buyer& buyer,
                                         const std::vector<correction::Line>& lines, Grosze amount);
// The same, of the order's lines compared already (`ofLines`, as
// correction::compare gives them) and the advance before (`was`) and after.
correction::Difference advanceDifference(correction::Difference ofLines, Grosze was, Grosze amount);

// The amount the advance invoice (or its correction) `document` stands at.
Grosze advanceOf(const QSqlDatabase& db, int document);

// Starts an advance invoice on the open order `order`: a draft dated
// `today`, with the order's buyer and lines, of `amount` received on
// `received`, counted as paid. Returns its key. Throws DbError, in the
// user's words, for an order not open, an amount not above zero or beyond
// what remains of the order, a receipt after `today`.
int startAdvance(const QSqlDatabase& db, int order, Grosze amount, const QDate& received,
                 const QDate& today);

// A new order made of the cost summary `summary` in one step: its buyer
// and its lines, dated `today`, numbered as the orders' counter offers.
// Returns its key. Throws DbError for anything but a summary with lines.
int orderOfSummary(const QSqlDatabase& db, int summary, const QDate& today);

// Starts the final invoice of the open order `order`: a draft dated
// `today` with the order's buyer and lines. Throws DbError for an order not
// open or without an advance invoice (an ordinary invoice settles it then).
int startFinal(const QSqlDatabase& db, int order, const QDate& today);

// What issuing an advance or final invoice (or a correction of one) checks
// and writes, in the print's transaction, after the order's row is locked:
// an advance takes the order's lines as they stand; the document that pays
// the rest marks the order settled, a correction giving an advance back
// opens an order the advances had settled. Throws DbError, in the user's words, when the
// document may not be issued.
struct Issue {
    int document = 0;
    QString type;
    int order = 0;
    Grosze amount = 0; // an advance's, or its correction's
    QDate received;    // an advance's
    QDate issued;
    int corrected = 0;    // a correction's: the state it corrects
    QString originalType; // a correction's: the type of the invoice it corrects
};
void issueOnOrder(WriteTransaction& transaction, const Issue& issue);

// The order's number, given by its counter (NRZLEC) the first time it is
// printed or an invoice is issued on it, in that print's transaction; a
// number the user typed over the offered one stays. Until then an order
// shows the number offered when it was made, which another order may take
// first.
QString numberOrder(WriteTransaction& transaction, int order, const QDate& today);

// Cancels an open order on which no invoice was issued, or opens a
// cancelled one again. Throws DbError when its state does not allow it.
void cancel(const QSqlDatabase& db, int order);
void reopen(const QSqlDatabase& db, int order);

} // namespace orders

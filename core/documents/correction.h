#pragma once

#include "core/documents/totals.h"
#include "core/money/money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class Query;

// Correction invoices (VAT act, art. 106j): the only way to change an
// issued invoice. A correction is a document of its own that holds the
// whole invoice as it stands after it; it names the document whose state it
// changes (the invoice, or the correction of it issued last) and each of
// its lines the line it continues. What it corrects is the difference of
// the two states: line by line, and per rate as the difference of the
// per-rate totals of each state, each computed as the VAT act rounds.
namespace correction {

// "Faktura korygująca"
const QString& type();

// Reasons offered in the editor; any other text may be typed.
const QStringList& commonReasons();

// The buyer as an invoice names it.
struct Buyer {
    QString name;
    QString nip;
    QString street;
    QString postcode;
    QString town;
    QString country;
    bool operator==(const Buyer&) const = default;
};

struct Line {
    qint64 key = 0;                  // the line's own record (ZESTAW.ID)
    std::optional<qint64> continues; // in a correction: the line of the corrected state
    QString name;
    QString unit;
    QString rate; // as the line stores it: "23", "zw." ...
    Thousandths quantity = 0;
    Grosze unitNet = 0;
    Grosze net = 0;
    Grosze vat = 0;
    Grosze gross = 0;
    bool annex15 = false;
    // Whether the two say the same on an invoice (their records aside).
    bool sameAs(const Line& other) const;
};

// A document as it stands: its own lines and buyer.
struct State {
    int document = 0;
    QString type;
    QString number;
    QDate issued;
    Buyer buyer;
    std::vector<Line> lines;
};

struct LineChange {
    std::optional<Line> before; // none: a line the correction adds
    std::optional<Line> after;  // none: a line the correction removes
};

struct Difference {
    std::vector<LineChange> lines; // the changed lines only: in the corrected order, added last
    totals::Totals before;
    totals::Totals after;
    // Per rate, after less before; only the rates either state uses.
    std::vector<totals::RateRow> rates;
    Grosze due = 0; // after less before: above zero to pay, below to refund
    Buyer buyerBefore;
    bool buyerChanged = false;
    bool changesAnything() const { return !lines.empty() || buyerChanged; }
};

// The difference a correction makes, for an invoice whose amount due is
// computed as `due` says (a margin invoice's is its gross).
Difference compare(const State& before, const State& after, totals::Due due);

// The invoice a document is, or corrects (through any number of corrections).
int originalOf(const QSqlDatabase& db, int document);

// The document holding the invoice's state as it stands now: its
// correction issued last, or the invoice itself.
int currentStateOf(const QSqlDatabase& db, int document);

// A document as stored: an issued one with its buyer as issued, a draft
// with its client's record as it stands.
State stateOf(const QSqlDatabase& db, int document);

// The buyer a stored document names: as issued once it is, a draft's
// client's record as it stands.
Buyer buyerOf(const QSqlDatabase& db, int document);

// The buyer a client's record names now; none for no client.
Buyer clientRecord(const QSqlDatabase& db, const QVariant& client);

// The columns of ZESTAW a Line is read from, in linesOf's order.
const QString& lineColumns();
// The lines of a select of lineColumns(), each as it is stored.
std::vector<Line> linesOf(Query& rows);

// What a correction of the state `corrected` changes when it holds `lines`
// and names `buyer`. Throws DbError when it changes nothing.
Difference differenceOf(const QSqlDatabase& db, int corrected, const Buyer& buyer,
                        const std::vector<Line>& lines);

// The invoice a correction corrects, as the correction names it.
struct Corrected {
    int document = 0;
    QString type;
    QString number;
    QDate issued;
};
Corrected correctedBy(const QSqlDatabase& db, int correction);

// Starts a correction of the invoice that `document` is or corrects: a
// draft "Faktura korygująca" dated `today`, on the state as it stands after
// every issued correction, with that state's buyer and lines. An unfinished
// draft of a correction of the same state is returned instead of a second
// one. Throws DbError, in the user's words, for anything that is not an
// issued invoice or correction.
struct Started {
    int document = 0;
    bool created = false; // false: an unfinished one, found again
};
Started start(const QSqlDatabase& db, int document, const QDate& today);

// The statement of the changed lines as a correction's printout lists
// them: for each, the state before (columns ending _PRZED) and after
// (_PO), none for a line added or removed, and the difference (_ROZNICA);
// parameters :korekta (the correction) and :przed (the state it corrects).
QStringList changedLinesStatement();
} // namespace correction

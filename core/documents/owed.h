#pragma once

#include "core/data/query.h"
#include "core/money/money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// What the register shows beside each document: whom it was for, what it
// is worth, and, for an issued invoice or bill, what the buyer still owes.
//
// An invoice is owed as it stands after its issued corrections, less what
// was paid; a correction shows the difference it makes (below zero when it
// lowers the invoice) and owes nothing itself: its amount is owed through
// the invoice. Pro-forma invoices, summaries and drafts are worth their
// amount but owed by nobody.
namespace owed {

struct Figures {
    QString buyer;
    std::optional<Grosze> gross; // none: the lines do not add up yet
    bool claim = false;          // an issued invoice or bill: the buyer owes it
    Grosze paid = 0;
    std::optional<Grosze> toPay; // claims only; below zero: overpaid
    QDate dueDate;
    int daysOverdue = 0;  // above zero: a claim still owed after its due date
    QString ksef;         // the KSeF number, "wyeksportowana", or nothing yet
    bool inTotal = false; // issued invoices, bills, corrections and summaries

    // "zapłacona", "do zapłaty", "po terminie (12 dni)", "nadpłata"; none
    // for what nobody owes.
    QString paymentText() const;
};

// The figures of `documents` (keys of DOK) as of `today`; a key no longer
// stored has none.
std::unordered_map<int, Figures> figuresOf(const QSqlDatabase& db,
                                           const std::vector<int>& documents, const QDate& today);

// What a list of documents adds up to.
struct Sum {
    int documents = 0;
    Grosze gross = 0; // of the documents in the total
    Grosze paid = 0;
    Grosze toPay = 0;
    int overdue = 0;
    Grosze overdueToPay = 0;
    void add(const Figures& figures);
};

// The documents one page of a sum takes: read cold from the disk, a page
// stays well within the time a keystroke may wait.
inline constexpr int kSummingPage = 40;

// Adds up the documents of a condition on DOK a page at a time, so that a
// window can go on answering between pages. The condition is our own text;
// anything typed travels in `params` (named, as ":szuk").
class Summing {
public:
    using Params = QVector<QPair<QString, QVariant>>;
    Summing(const QSqlDatabase& db, const QString& condition, const Params& params,
            const QDate& today, int page = kSummingPage);
    ~Summing();
    // Sums the next page; false once every document is summed.
    bool step();
    bool done() const { return done_; }
    const Sum& sum() const { return sum_; }

private:
    QSqlDatabase db_;
    QDate today_;
    int page_;
    std::unique_ptr<Query> keys_;
    Sum sum_;
    bool done_ = false;
};

} // namespace owed

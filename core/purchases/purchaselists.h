#pragma once

#include "core/data/dataset.h"
#include "core/data/search.h"
#include "core/documents/owed.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <unordered_map>
#include <vector>

// Which purchase invoices the register lists, what each row owes and what
// the list adds up to. The register shows the purchases of the KSeF
// environment the program works with now: a test environment's invoices are
// no firm's costs.
namespace purchaselists {

// The periods the register offers, in the order of its "Okres" box: by the
// invoice's issue date, or every invoice still to be paid.
enum class Period { All, ThisMonth, LastMonth, Between, ToPay };

struct Within {
    Period period = Period::All;
    QDate today;
    QDate from; // Between: both days included
    QDate to;
};

// The columns a search may look in, in the order of its "wg" box.
enum class SearchedBy { Seller, Number, Nip, KsefNumber };
QString columnOf(SearchedBy by);

// The columns the register reads (never the file itself).
extern const QString kListedColumns;

// The condition on ZAKUPY of a period within an environment.
search::Condition listed(const QString& environment, const Within& within);

// The rows of a condition, in the order they were kept.
Listing listingOf(const search::Condition& condition);

// What a listed row owes as of `today`, from the row's own columns (those
// of kListedColumns, by name): an invoice owes its amount as its kept
// corrections change it, less what was paid; a correction shows the
// difference it makes and owes nothing itself; a file that could not be
// read shows nothing.
struct Row {
    QString kind;
    QString seller;
    QVariant gross;       // BRUTTO; null for a file not read
    QVariant corrections; // KOREKTY
    QVariant paid;        // ZAPLACONO
    QDate dueDate;
    QString ksefNumber;
    bool readable = false;
};
owed::Figures figuresOf(const Row& row, const QDate& today);

// The sums per rate of `purchases` (keys of ZAKUPY), as the register's
// column shows them: "23%: 251,00 + 57,73 · zw: 300,00"; a key without
// sums (a file not read) has none.
std::unordered_map<int, QString> ratesOf(const QSqlDatabase& db, const std::vector<int>& purchases);

// A correction's kind: it owes nothing itself.
bool isCorrection(const QString& kind);

// Whether a kept purchase is owed at all: its file read, its amount known,
// and no correction (the sums' statement asks the same of each row).
bool isClaim(const QString& kind, bool readable, const QVariant& gross);

// The kind (RodzajFaktury) in the user's words: "faktura", "korekta" ...
QString kindText(const QString& kind);

// What a condition's invoices add up to, in złoty; invoices in another
// currency are only counted.
struct Sum {
    owed::Sum inZloty;
    int otherCurrency = 0;
    int unreadable = 0;
    QString text() const;
};
Sum sumOf(const QSqlDatabase& db, const search::Condition& condition, const QDate& today);

// The same a range of keys at a time, so that a window can go on answering
// between ranges: each step reads at most `keys` keys' worth of rows.
class Summing {
public:
    static constexpr int kKeysAStep = 1000;
    Summing(const QSqlDatabase& db, search::Condition condition, const QDate& today,
            int keys = kKeysAStep);
    // Sums the next range; false once every range is summed.
    bool step();
    const Sum& sum() const { return sum_; }

private:
    QSqlDatabase db_;
    search::Condition condition_;
    QDate today_;
    int keys_;
    qint64 from_ = 0;    // keys above this are still to be summed
    qint64 highest_ = 0; // the highest key drawn when the sum began
    Sum sum_;
};

} // namespace purchaselists

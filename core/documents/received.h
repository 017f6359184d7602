#pragma once

#include "core/data/numbers.h"
#include "core/money/money.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// An FA(3) e-invoice another program wrote, as KSeF hands it to the buyer:
// outside input. It is checked against the bundled schema first, then every
// value the program keeps is read and range-checked; a file that fails
// anywhere is refused whole, with the reason, never half-read.
namespace received {

struct Party {
    QString nip;   // ten digits for a Polish party; empty when it has none
    QString vatId; // an EU party's: country code and number
    QString name;
    QString address; // the address lines, joined
    QStringList addressLines;
    QString country; // two letters
};

// The invoice's sum at one group of rates, as FA(3) groups them.
struct RateSum {
    QString group; // "23", "8", "5", "0 KR", "0 WDT", "0 EX", "zw", "np I", "np II", "marża" ...
    Grosze net = 0;
    Grosze vat = 0;
};

struct Line {
    QString name;
    QString unit;
    std::optional<Decimal> quantity;  // up to 6 places
    std::optional<Decimal> unitPrice; // net (or gross on a margin invoice), up to 8 places
    std::optional<Grosze> net;
    std::optional<Grosze> gross;
    QString rate;        // P_12 as written: "23", "zw" ...
    bool before = false; // a correction's state before (StanPrzed)
};

// A payment the seller states in the file as made before the invoice.
struct Payment {
    QDate on;
    Grosze amount = 0;
};

struct Invoice {
    QString kind; // RodzajFaktury: VAT, KOR, ZAL, ROZ, UPR, KOR_ZAL, KOR_ROZ
    QString currency;
    QString number;
    QDate issued;
    QDate sold; // none: the issue date
    Party seller;
    Party buyer;
    std::vector<RateSum> rates;
    Grosze due = 0; // P_15
    bool splitPayment = false;
    bool margin = false;
    bool paid = false;             // Zaplacono: paid in full
    std::vector<Payment> payments; // paid in full, or the parts paid
    QDate dueDate;
    QString account; // the first bank account named for payment
    std::vector<Line> lines;
    // A correction's.
    QString correctedNumber;
    QString correctedKsef;
    QString reason;
};

// Either the invoice, whole, or why the file cannot be read.
struct Reading {
    std::optional<Invoice> invoice;
    QString refusal; // in the user's words, naming the field
};

// The largest file taken: KSeF takes 1 MB, 3 MB with attachments.
inline constexpr qsizetype kLargestFile = 4 * 1024 * 1024;

Reading read(const QByteArray& xml);

} // namespace received

#pragma once

#include "core/documents/correction.h"
#include "core/documents/totals.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

// The life of a sales document. It is a draft until its first print issues
// it; from then on its number is its own, a reprint changes nothing stored,
// and it is changed only by a correction (VAT act, art. 106j). Drafts can
// be dropped without a trace.
//
// Every service here takes a connection and a document's key and reads what
// it needs itself: a window stores what the user typed first, calls the
// service, and then shows what is stored.
namespace issuing {

// The types that the first print issues: the sales documents.
bool issuedByPrint(const QString& type);

// The report template (a file of the folder wydruki) a document of `type`
// prints with; empty for a type without a printout. A correction (stored
// as `document`) of a margin invoice prints as margin invoices do, without
// net prices or tax.
QString templateOf(const QSqlDatabase& db, const QString& type, int document);

// What of the firm's own data a sales document needs and the firm has not
// given yet: "nazwa firmy", "NIP", "adres" (VAT act, art. 106e ust. 1 pkt
// 3 and 5); empty when all is there.
QStringList missingFirmData(const QSqlDatabase& db);

// Whether a document of `type`, issued or not, may be deleted: a draft, a
// summary, a pro-forma (no invoice); never an issued invoice or bill.
bool deletable(const QString& type, bool issued);

// What a print adds up to.
struct Figures {
    totals::Totals totals;
    QString words; // the amount due in words
    // A correction's: what it changes.
    std::optional<correction::Difference> correction = std::nullopt;
};

// What `lines` add up to on a document of `type`. Throws DbError naming the
// fault when the amount due is negative or beyond what the program prints.
Figures figuresOf(const std::vector<totals::Line>& lines, const QString& type);
// The same of totals already added up.
Figures figuresOf(const totals::Totals& totals);

// What an advance or final invoice on `order` adds up to when it holds
// `lines` (an advance: of `advance` received), as its print will store it.
Figures orderFiguresOf(const QSqlDatabase& db, const QString& type, int order, Grosze advance,
                       const std::vector<totals::Line>& lines);

// What a correction of the state `corrected` changes when it holds `lines`
// and is made out to `client` (a key of KONTRAHENT, or null); its amount to
// pay (above zero) or to refund (below) in words without the sign. A
// correction of an advance invoice also puts the advance at `advance`.
// Throws DbError when it changes nothing.
Figures correctionFiguresOf(const QSqlDatabase& db, int corrected, const QVariant& client,
                            const std::vector<correction::Line>& lines,
                            std::optional<Grosze> advance = std::nullopt);

// What the stored document adds up to, as its printout shows it: a
// correction what it changes, against the buyer as issued once it is.
Figures figuresOf(const QSqlDatabase& db, int document);

// The texts a printout carries by law, by the name of the template's
// object that shows each: the legal basis of exempt lines and "odwrotne
// obciążenie" for services taxed where the EU buyer is, the seller's
// exemption under art. 113 (left out when the firm is not exempt), the
// split payment mark; on a correction, the invoice it corrects (with its
// KSeF number), the buyer's data before it when it changes them, and the
// amount to pay or to refund. An object the template lacks is passed over.
std::vector<std::pair<QString, QString>> legalTexts(const QSqlDatabase& db, int document,
                                                    const Figures& figures);

// The first stored line of `document` at a rate that went out of use at
// the end of 2010 (22%, 7%, 3%), when it is issued after that; empty when
// there is none.
QString outdatedRateLine(const QSqlDatabase& db, int document, const QDate& issued);

// One print to store.
struct Print {
    QString type;        // written into TYP
    QString counter;     // the column of NR whose value numbers the document; empty: the
                         // document keeps the number it has
    bool issues = false; // the first print of a sales document
    QDate today;
};

// Stores a print of the stored document in one transaction: the number
// taken from the counter by an update that returns it, the document marked
// issued while it is still a draft and its number checked against every
// issued document of its kind, the seller and buyer kept as issued, the VAT
// summary and the amount due of its stored lines. A failure leaves each of
// them as it was. Returns what the print adds up to.
Figures storePrint(const QSqlDatabase& db, int document, const Print& print);

// A reprint of an issued document shows the VAT summary and the amount due
// its issue stored, as they are stored, and writes nothing. Only a document
// issued before each document kept its own (an old file) has none: its
// first reprint stores what its lines give, once. Returns the figures.
Figures storedFigures(const QSqlDatabase& db, int document);

// The document, while it is a draft (or an issued pro-forma, which is no
// invoice), deleted with all its lines in one transaction. Throws DbError
// for an issued invoice or bill, also one issued on another desk meanwhile.
void deleteDraft(const QSqlDatabase& db, int document);

} // namespace issuing

#pragma once

#include "documents/correction.h"
#include "documents/totals.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class Dataset;
class TForm3;

// The life of a sales document. It is a draft until its first print issues
// it; from then on its number is its own, a reprint changes nothing stored,
// and it is changed only by a correction (VAT act, art. 106j). Drafts can
// be dropped without a trace.
namespace issuing {

// The types that the first print issues: the sales documents.
bool issuedByPrint(const QString& type);

// What of the firm's own data a sales document needs and the firm has not
// given yet: "nazwa firmy", "NIP", "adres" (VAT act, art. 106e ust. 1 pkt
// 3 and 5); empty when all is there, or when the data cannot be read.
QStringList missingFirmData(TForm3& data);

// Whether the current document of qdok has been issued.
bool isIssued(const Dataset& documents);

// Whether the current document of qdok may be deleted: a draft, a summary,
// a pro-forma (no invoice); never an issued invoice or bill.
bool deletable(const Dataset& documents);

// What a print adds up to.
struct Figures {
    totals::Totals totals;
    QString words; // the amount due in words
    // A correction's: what it changes.
    std::optional<correction::Difference> correction = std::nullopt;
};

// What the lines of a document of `type` add up to, as the dataset holds
// them (a line still being edited included). Throws DbError naming the
// fault when the amount due is negative or beyond what the program prints.
Figures figuresOf(Dataset& lines, const QString& type);

// What a correction being edited (the current document of qdok, its lines
// in qzestaw) changes: per rate the differences, and the amount to pay
// (above zero) or to refund (below), its words without the sign. Throws
// DbError when it changes nothing.
Figures correctionFiguresOf(TForm3& data);

// The texts a printout carries by law, by the name of the template's
// object that shows each: the legal basis of exempt lines and "odwrotne
// obciążenie" for services taxed where the EU buyer is, the seller's
// exemption under art. 113 (left out when the firm is not exempt), the
// split payment mark; on a correction, the invoice it corrects (with its
// KSeF number), the buyer's data before it when it changes them, and the
// amount to pay or to refund. An object the template lacks is passed over.
std::vector<std::pair<QString, QString>> legalTexts(TForm3& data, const Figures& figures);

// The first line at a rate that went out of use at the end of 2010 (22%,
// 7%, 3%) on a document issued after that; empty when there is none.
QString outdatedRateLine(Dataset& lines, const QDate& issued);

// One print to store.
struct Print {
    QString type;        // written into TYP
    QString counter;     // the column of NR whose value numbers the document; empty: the
                         // document keeps the number it has
    bool issues = false; // the first print of a sales document
    QDate today;
};

// Stores a print in one transaction on the current rows of qdok and
// qzestaw: the number taken from the counter by an update that returns it,
// the document marked issued and its number checked against every issued
// document of its kind, the document row, a line still being edited, the
// VAT summary and the amount due. A failure leaves each of them as it was.
void storePrint(TForm3& data, const Print& print, const Figures& figures);

// A reprint of an issued document shows the VAT summary and the amount due
// its issue stored, as they are stored, and writes nothing. Only a document
// issued before each document kept its own (an old file) has none: its
// first reprint stores what its lines give, once.
void showStoredFigures(TForm3& data, const Figures& figures);

// The current document of qdok, a draft (or an issued pro-forma, which is
// no invoice), deleted with all its lines in one transaction. Throws
// DbError for an issued invoice or bill.
void deleteDraft(TForm3& data);

} // namespace issuing

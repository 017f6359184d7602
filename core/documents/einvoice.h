#pragma once

#include "core/documents/totals.h"
#include "core/money/money.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A VAT invoice as the national e-invoice system takes it: the structure
// FA(3) ("Faktura", variant 3, schema version 1-0E). The document is written
// from the same lines and per-rate totals as its printout, then checked
// against the bundled official schema and against the rules the schema
// cannot express; only a document that passes both becomes a file.
namespace einvoice {

// The document types that are invoices in the system's sense.
const QStringList& exportedTypes();
bool isExported(const QString& documentType);

struct Party {
    QString nip;     // as typed: dashes and spaces are stripped on export; a
                     // foreign buyer's VAT or tax number
    QString country; // two letters (ISO 3166); empty for Poland
    QString name;
    QString street;
    QString postcode;
    QString town;
    QString email;
    QString phone;
};

struct Line {
    QString name;
    QString unit;
    Thousandths quantity = 0;
    Grosze unitNet = 0;
    Grosze net = 0;
    Grosze gross = 0;
    QString rate;         // as the line stores it: "23", "0", "zw.", "np." ...
    bool annex15 = false; // goods or services of annex 15 (split payment)
};

// What a correction invoice adds (RodzajFaktury KOR): what it corrects,
// why, and each changed line before and after.
struct Correction {
    QString reason;          // PrzyczynaKorekty
    QString correctedType;   // the corrected invoice's: "Faktura VAT", "Faktura VAT Marża",
                             // "Faktura zaliczkowa" or "Faktura rozliczeniowa"
    QDate correctedIssued;   // DataWystFaKorygowanej
    QString correctedNumber; // NrFaKorygowanej
    QString correctedKsef;   // NrKSeFFaKorygowanej; empty: issued outside KSeF
    // Podmiot2K: the buyer as the corrected invoice named it, when the
    // correction changes the buyer's data.
    std::optional<Party> buyerBefore;
    struct Change {
        std::optional<Line> before; // written with StanPrzed
        std::optional<Line> after;
    };
    std::vector<Change> changes;
};

// What an advance invoice states of the order it is paid on (Zamowienie):
// the order's value with tax and its lines; a correction's, the lines it
// changes before (StanPrzedZ) and after, or, when it changes none, each
// line before and after to confirm it stays.
struct Order {
    struct Row {
        Line line;
        bool before = false;
    };
    Grosze value = 0;
    std::vector<Row> rows;
};

// An advance invoice that a final invoice, or the advance invoice paying
// the rest of an order, settles (FakturaZaliczkowa).
struct AdvanceInvoice {
    QString number;
    QString ksefNumber; // empty: issued outside KSeF
};

struct Document {
    QString type;   // "Faktura VAT", "Faktura VAT Marża", "Faktura korygująca",
                    // "Faktura zaliczkowa" or "Faktura rozliczeniowa"
    QString number; // P_2
    QDate issued;   // P_1
    QDate sold;     // P_6, written only when it differs from P_1
    QDate due;
    QString place;
    QString paymentMethod; // the document's own text ("przelewem" ...)
    Grosze paidInCash = 0;
    Party seller;
    QString sellerRegon;
    QString sellerBank;
    QString sellerAccount;
    QString exemptionBasis; // the firm's legal basis of its exempt sales
    std::optional<Party> buyer;
    std::vector<Line> lines;              // an invoice's; a correction's are its changes; an
                                          // advance invoice has none of its own
    std::optional<Correction> correction; // for "Faktura korygująca"
    std::optional<Order> order;           // an advance invoice's, or its correction's
    std::vector<AdvanceInvoice> advances; // a final invoice's, or the settling advance's
    QDate paidOn; // when paid in full before the issue: the day (none: the issue date)
};

// A check that failed: what the user must put right, in the user's words.
struct Refusal {
    QString message;
};

// The NIP without dashes and spaces; whether it is ten digits with a
// correct check digit.
QString plainNip(const QString& typed);
bool isValidNip(const QString& typed);

// A country as a client's record keeps it: two capital letters, empty for
// Poland.
QString countryOf(const QString& typed);
bool isPolish(const QString& country);
// Two capital letters, as a country code is written.
bool isCountryCode(const QString& country);
// A member state of the EU other than Poland (its VAT numbers go as such).
bool isEuCountry(const QString& country);

// Checks what the schema cannot (the NIPs, the firm's data, the totals
// against the lines, the exemption basis where a line is exempt, lengths the
// schema would cut short, the clock for DataWytworzeniaFa = `created`) and
// returns the first failure, if any.
std::optional<Refusal> checkRules(const Document& document, const totals::Totals& totals,
                                  const QDateTime& created);

// The file: UTF-8 without a byte order mark, in the schema's namespace.
// `created` is DataWytworzeniaFa.
QByteArray toXml(const Document& document, const totals::Totals& totals, const QDateTime& created);

// Validates a file against the bundled FA(3) schema without network
// access; the first error in the user's words, if any.
std::optional<Refusal> checkSchema(const QByteArray& xml);

// The SHA-256 of the file, in Base64URL without padding.
QString fileHash(const QByteArray& xml);

// What a file says of itself: the seller's NIP, the issue date, the number.
struct Header {
    QString sellerNip;
    QDate issued;
    QString number;
};
Header headerOf(const QByteArray& xml);

// The verification code's address on `qrHost` (production's by default):
// the seller's NIP and the issue date as the file states them (the date as
// DD-MM-YYYY), and the file's hash.
QString verificationUrl(const QByteArray& xml,
                        const QString& qrHost = QStringLiteral("qr.ksef.mf.gov.pl"));

} // namespace einvoice

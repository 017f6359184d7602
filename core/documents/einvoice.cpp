/*
 * Turns a Document and its totals into the FA(3) file KSeF takes, and reads back what a
 * verification link needs. checkRules has to pass first, because toXml uses the buyer and the rate
 * groups without testing them; checkSchema, fileHash and verificationUrl then work on the bytes
 * toXml returned. The write functions append to one shared Writer, so the order of their calls is
 * the order of elements in the file. Checks and writers share the helpers for rates, numbers,
 * countries and texts, so a value is judged in the form in which it is written.
 */
#include "core/documents/einvoice.h"

#include "core/documents/xmlschema.h"

#include <QCryptographicHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>

namespace einvoice {

namespace {

const QString kNamespace = QStringLiteral("http://crd.gov.pl/wzor/2025/06/25/13775/");
// These names are compared with the stored document type letter for letter, and exportedTypes
// lists them too: a changed spelling here would make checkRules refuse the documents that carry
// the old one.
const QString kMargin = QStringLiteral("Faktura VAT Marża");
const QString kAdvance = QStringLiteral("Faktura zaliczkowa");
const QString kFinal = QStringLiteral("Faktura rozliczeniowa");

// Where each rate of the program goes in FA(3): the line's P_12 and the
// group of the invoice's sums (net P_13_x, tax P_14_x where there is tax).
struct RateGroup {
    const char* rate; // the line's stored rate
    const char* p12;  // FaWiersz/P_12
    const char* net;  // Fa/P_13_x
    const char* tax;  // Fa/P_14_x, or null
};

// The 22 % and 7 % of older sales share the groups of 23 % and 8 %, as the
// schema's own documentation says ("aktualnie 23% albo 22%").
constexpr std::array<RateGroup, 11> kGroups{{
    {"23", "23", "P_13_1", "P_14_1"},
    {"22", "22", "P_13_1", "P_14_1"},
    {"8", "8", "P_13_2", "P_14_2"},
    {"7", "7", "P_13_2", "P_14_2"},
    {"5", "5", "P_13_3", "P_14_3"},
    {"0", "0 KR", "P_13_6_1", nullptr},
    {"0 WDT", "0 WDT", "P_13_6_2", nullptr},
    {"0 EX", "0 EX", "P_13_6_3", nullptr},
    {"zw.", "zw", "P_13_7", nullptr},
    {"np.", "np I", "P_13_8", nullptr},
    {"np UE", "np II", "P_13_9", nullptr},
}};

// The order of the sums in the schema.
const char* const kSumOrder[] = {"P_13_1",   "P_14_1",   "P_13_2",   "P_14_2", "P_13_3", "P_14_3",
                                 "P_13_6_1", "P_13_6_2", "P_13_6_3", "P_13_7", "P_13_8", "P_13_9"};

// The match is exact: "zw." is found, "zw" is not. The result points into the constant table and
// stays valid; it is null for a rate FA(3) has no group for, which checkRules must have refused
// before writeLine uses it.
const RateGroup* groupOf(const QString& rate) {
    for (const RateGroup& group : kGroups)
        if (rate == QLatin1String(group.rate))
            return &group;
    return nullptr;
}

// A correction of a margin invoice is written as a margin invoice is.
bool isMargin(const Document& document) {
    // A correction's own type is "Faktura korygująca", which tells nothing of margin, so the type
    // of the corrected invoice decides.
    return (document.correction ? document.correction->correctedType : document.type) == kMargin;
}

struct WrittenLine {
    // Borrowed from the Document or its correction: the rows must not outlive it, nor may its
    // vectors change while they are in use.
    const Line* line;
    bool before; // the state before a correction (StanPrzed)
};

// The rows of FaWiersz: an invoice's lines; a correction's changed lines,
// each before (if it was there) and after (if it stays), numbered apart.
std::vector<WrittenLine> writtenLines(const Document& document) {
    std::vector<WrittenLine> rows;
    if (!document.correction) {
        for (const Line& line : document.lines)
            rows.push_back({&line, false});
        return rows;
    }
    // A line whose price changed gives two rows, before and then after, which writeInvoice numbers
    // 1 and 2. A line added gives only the row after, a line removed only the row before.
    for (const Correction::Change& change : document.correction->changes) {
        if (change.before)
            rows.push_back({&*change.before, true});
        if (change.after)
            rows.push_back({&*change.after, false});
    }
    return rows;
}

// Every line the file carries: FaWiersz's, and an advance invoice's order.
std::vector<WrittenLine> checkedLines(const Document& document) {
    // The order's rows come after the others, so one pass in checkRules covers both with the same
    // limits, and hasExemptLine finds an exempt line in either.
    std::vector<WrittenLine> rows = writtenLines(document);
    if (document.order)
        for (const Order::Row& row : document.order->rows)
            rows.push_back({&row.line, row.before});
    return rows;
}

// The sign is taken off first because division truncates toward zero: -5 grosze divided by 100 is
// 0 and would lose its minus. So -5 gives "-0.05" and 123456 gives "1234.56".
QString amount(Grosze grosze) {
    const QString sign = grosze < 0 ? QStringLiteral("-") : QString();
    const qint64 value = grosze < 0 ? -grosze : grosze;
    return QStringLiteral("%1%2.%3")
        .arg(sign)
        .arg(value / 100)
        .arg(value % 100, 2, 10, QLatin1Char('0'));
}

// Writes three decimals and then drops what is not needed: 1500 gives "1.500" and then "1.5";
// 10000 gives "10.000", "10." and then "10". The zeros of the whole part survive because the first
// loop stops at the point. A negative quantity keeps its sign even below one: -250 gives "-0.25".
QString quantity(Thousandths thousandths) {
    QString text = QStringLiteral("%1%2.%3")
                       .arg(thousandths < 0 ? QStringLiteral("-") : QString())
                       .arg(std::abs(thousandths) / 1000)
                       .arg(std::abs(thousandths) % 1000, 3, 10, QLatin1Char('0'));
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// An account or REGON number as typed, without its spaces and dashes.
QString plainDigits(const QString& typed) {
    QString plain = typed;
    return plain.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
}

QString isoDate(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// The schema's text types collapse white space; line breaks typed in a
// name become single spaces, as the schema would read them anyway.
QString token(const QString& text) {
    // A text of blanks alone becomes empty, so an empty token is the test for a missing value
    // throughout, and lengths are measured on the token, as it is written.
    return text.simplified();
}

// A character an XML 1.0 file cannot hold.
bool hasForbiddenCharacter(const QString& text) {
    // Tab, line feed and carriage return pass, as XML allows them. The test goes by UTF-16 units,
    // so a character beyond the basic plane passes as its two surrogates.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            return true;
        if (u == 0xFFFE || u == 0xFFFF)
            return true;
    }
    return false;
}

// FA(3)'s payment forms; any other text goes as "other" with its own words.
std::optional<int> paymentForm(const QString& method) {
    // Only the beginning is compared, in lower case, so endings and additions do not matter:
    // "Gotówka" and "gotówką" both give 1, "Przelew 14 dni" gives 6. A text such as "za pobraniem"
    // matches none, and writePayment then passes on its words. The beginnings are read as UTF-8
    // because of the "ó" in the first.
    const QString text = method.trimmed().toLower();
    const std::pair<const char*, int> forms[] = {{"gotów", 1}, {"kart", 2},   {"bon", 3},
                                                 {"czek", 4},  {"kredyt", 5}, {"przelew", 6},
                                                 {"mobil", 7}};
    for (const auto& [start, form] : forms)
        if (text.startsWith(QString::fromUtf8(start)))
            return form;
    return std::nullopt;
}

bool hasExemptLine(const Document& document) {
    // Goes through every line the file carries, so an exempt line that a correction removes, or
    // one in an advance invoice's order, also calls for the legal basis.
    for (const WrittenLine& row : checkedLines(document))
        if (row.line->rate == QLatin1String("zw."))
            return true;
    return false;
}

// The sums of the invoice by FA(3) group, from the printout's totals.
std::map<QString, Grosze> sumsOf(const totals::Totals& totals) {
    // Rates that share a group are added up: 100.00 net at 23 % and 50.00 at 22 % give P_13_1
    // 150.00 and P_14_1 34.00 (23.00 and 11.00). A rate whose amounts are all zero gets no entry,
    // so its fields stay out of the file. A rate without a group is left out as well, and the
    // comparison with the amount due in checkRules then shows the gap.
    std::map<QString, Grosze> sums;
    for (const totals::RateRow& row : totals.rows) {
        const RateGroup* group = groupOf(row.rate);
        if (!group || (row.net == 0 && row.vat == 0 && row.gross == 0))
            continue;
        sums[QLatin1String(group->net)] += row.net;
        if (group->tax)
            sums[QLatin1String(group->tax)] += row.vat;
    }
    return sums;
}

// A thin layer over QXmlStreamWriter that takes element names as Latin-1 literals. Each start
// needs its own end, paired by hand in the functions below.
class Writer {
public:
    // The stream keeps a pointer to the array and appends to it, so the array must outlive the
    // writer.
    explicit Writer(QByteArray& out) : xml_(&out) {}

    void start(const char* name) { xml_.writeStartElement(QLatin1String(name)); }
    void end() { xml_.writeEndElement(); }
    // Writes the element even when the value is empty, and escapes markup in it, so "A & B" needs
    // no preparation by the caller.
    void text(const char* name, const QString& value) {
        xml_.writeTextElement(QLatin1String(name), value);
    }
    // Optional texts are left out rather than written empty.
    void optional(const char* name, const QString& value) {
        if (!token(value).isEmpty())
            text(name, token(value));
    }
    // For what the layer does not wrap: the XML declaration, the namespace, attributes and
    // formatting.
    QXmlStreamWriter& stream() { return xml_; }

private:
    QXmlStreamWriter xml_;
};

// The EU's VAT numbers begin with the country's code, which for Greece is
// EL rather than the ISO code GR.
QString vatCountryCode(const QString& country) {
    // Compares the code as it stands. A lower-case "gr" would not match, but checkRules refuses a
    // foreign country that is not two capital letters.
    return country == QLatin1String("GR") ? QStringLiteral("EL") : country;
}

// A foreign buyer's number as the file carries it: no blanks or dashes, and
// an EU VAT number without the country prefix (KodUE says the country).
QString foreignNumber(const Party& buyer) {
    // Upper case comes first, so that a prefix typed small is recognised too: for DE, "de
    // 123-456-789" becomes "DE123456789" and then "123456789". For Greece the prefix taken off is
    // EL. A number typed without a prefix stays whole, and so does any number from outside the EU.
    QString number = plainDigits(buyer.nip).toUpper();
    const QString prefix = vatCountryCode(buyer.country);
    if (isEuCountry(buyer.country) && number.startsWith(prefix))
        number.remove(0, prefix.size());
    return number;
}

void writeAddress(Writer& out, const Party& party) {
    out.start("Adres");
    // An empty country means Poland here, so the code has to be supplied rather than copied.
    out.text("KodKraju", isPolish(party.country) ? QStringLiteral("PL") : party.country);
    const QString street = token(party.street);
    // With both parts empty only the blank between them is left, and token removes it. When there
    // is no street, the town moves up to AdresL1 and AdresL2 is left out, so the first line is
    // empty only if the whole address is; checkRules and writeBuyer see to it that a street or a
    // town is there.
    const QString town = token(QStringLiteral("%1 %2").arg(party.postcode, party.town));
    out.text("AdresL1", street.isEmpty() ? town : street);
    if (!street.isEmpty() && !town.isEmpty())
        out.text("AdresL2", town);
    out.end();
}

void writeSeller(Writer& out, const Document& document) {
    const Party& seller = document.seller;
    out.start("Podmiot1");
    out.start("DaneIdentyfikacyjne");
    out.text("NIP", plainNip(seller.nip));
    out.text("Nazwa", token(seller.name));
    out.end();
    writeAddress(out, seller);
    // Contact data is optional: what the schema could not take stays off.
    QString email = token(seller.email);
    // An address that is too long or has no "@" is dropped whole rather than cut, since a
    // shortened one would be a different address. The phone below is treated alike, its length
    // counted without spaces and dashes.
    if (email.size() > 255 || !email.contains(QLatin1Char('@')))
        email.clear();
    QString phone = QString(seller.phone).remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    if (phone.size() > 16)
        phone.clear();
    // The group is opened only if something goes into it; with both values dropped it would stand
    // empty.
    if (!email.isEmpty() || !phone.isEmpty()) {
        out.start("DaneKontaktowe");
        out.optional("Email", email);
        out.optional("Telefon", phone);
        out.end();
    }
    out.end();
}

// The buyer's DaneIdentyfikacyjne (TPodmiot2), as Podmiot2 and Podmiot2K
// write it.
void writeBuyerIdentity(Writer& out, const Party& buyer) {
    out.start("DaneIdentyfikacyjne");
    const QString number = foreignNumber(buyer);
    // The order of these tests matters. A buyer without a number gets BrakID whatever the country,
    // so a private person abroad needs no number. Poland comes next, also for an empty country;
    // then the EU, with the country in KodUE and the number without its prefix; what remains is
    // identified by its own country's code and number.
    if (plainNip(buyer.nip).isEmpty()) {
        out.text("BrakID", QStringLiteral("1"));
    } else if (isPolish(buyer.country)) {
        out.text("NIP", plainNip(buyer.nip));
    } else if (isEuCountry(buyer.country)) {
        out.text("KodUE", vatCountryCode(buyer.country));
        out.text("NrVatUE", number);
    } else {
        out.text("KodKraju", buyer.country);
        out.text("NrID", number);
    }
    out.optional("Nazwa", buyer.name);
    out.end();
}

void writeBuyer(Writer& out, const Party& buyer) {
    out.start("Podmiot2");
    writeBuyerIdentity(out, buyer);
    // The buyer's address may be missing, unlike the seller's: it is written once there is a
    // street or a town, and a postcode alone does not count.
    if (!token(buyer.street).isEmpty() || !token(buyer.town).isEmpty())
        writeAddress(out, buyer);
    // These two marks are the same for every buyer; nothing in Party changes them.
    out.text("JST", QStringLiteral("2"));
    out.text("GV", QStringLiteral("2"));
    out.end();
}

// Goes by the document's own lines, not by the rows of a correction's changes or of an order.
bool reverseCharge(const Document& document) {
    return std::any_of(document.lines.begin(), document.lines.end(),
                       [](const Line& line) { return line.rate == QLatin1String("np UE"); });
}

// Each question here gets an answer even when it does not apply: the exemption, the means of
// transport and the margin each have a field ending in N that is written in place of the details.
// Exactly one side of each such choice goes into the file.
void writeNotes(Writer& out, const Document& document, const totals::Totals& totals) {
    out.start("Adnotacje");
    for (const char* flag : {"P_16", "P_17"})
        out.text(flag, QStringLiteral("2"));
    // A service taxed where the EU buyer is: the buyer accounts for the tax.
    out.text("P_18", reverseCharge(document) ? QStringLiteral("1") : QStringLiteral("2"));
    // Over 15 000 zł with goods or services of annex 15 (art. 106e ust. 1 pkt 18a).
    out.text("P_18A",
             totals::paidBySplitPayment(totals) ? QStringLiteral("1") : QStringLiteral("2"));
    out.start("Zwolnienie");
    // P_19A is not empty here, because checkRules refuses an exempt line when no legal basis is
    // given.
    if (hasExemptLine(document)) {
        out.text("P_19", QStringLiteral("1"));
        out.text("P_19A", token(document.exemptionBasis));
    } else {
        out.text("P_19N", QStringLiteral("1"));
    }
    out.end();
    out.start("NoweSrodkiTransportu");
    out.text("P_22N", QStringLiteral("1"));
    out.end();
    out.text("P_23", QStringLiteral("2"));
    out.start("PMarzy");
    if (isMargin(document)) {
        // The program's margin invoices sell used goods (art. 120 ust. 4).
        out.text("P_PMarzy", QStringLiteral("1"));
        out.text("P_PMarzy_3_1", QStringLiteral("1"));
    } else {
        out.text("P_PMarzyN", QStringLiteral("1"));
    }
    out.end();
    out.end();
}

void writeLine(Writer& out, const Document& document, const WrittenLine& row, int number,
               bool split) {
    const Line& line = *row.line;
    out.start("FaWiersz");
    out.text("NrWierszaFa", QString::number(number));
    out.text("P_7", token(line.name));
    out.optional("P_8A", line.unit);
    out.text("P_8B", quantity(line.quantity));
    // The unit price is worked out from the line's gross; the factor 1000 is there because the
    // quantity is in thousandths. For 123.00 gross and a quantity of 1.5 it is 12300 * 1000 / 1500
    // = 8200, that is 82.00. With a quantity of zero there is nothing to divide by, and the gross
    // itself stands as the price.
    if (isMargin(document)) {
        // A margin invoice shows no net price, rate or tax (art. 106e ust. 3).
        const Grosze unitGross =
            line.quantity == 0 ? line.gross : divideRounded(line.gross * 1000, line.quantity);
        out.text("P_9B", amount(unitGross));
        out.text("P_11A", amount(line.gross));
    } else {
        out.text("P_9A", amount(line.unitNet));
        out.text("P_11", amount(line.net));
        // Uses the group without testing it, which holds only after checkRules: there a line with
        // an unknown rate is refused unless the invoice is a margin one, and that takes the branch
        // above.
        out.text("P_12", QLatin1String(groupOf(line.rate)->p12));
        // The line's mark needs both conditions: goods of annex 15 on an invoice below the
        // threshold of split payment go unmarked.
        if (split && line.annex15)
            out.text("P_12_Zal_15", QStringLiteral("1"));
    }
    // The mark is what sets the old row apart from the new one; both carry full amounts, not
    // differences.
    if (row.before)
        out.text("StanPrzed", QStringLiteral("1"));
    out.end();
}

// What a correction says of itself, after RodzajFaktury.
void writeCorrection(Writer& out, const Correction& correction) {
    out.optional("PrzyczynaKorekty", correction.reason);
    out.start("DaneFaKorygowanej");
    out.text("DataWystFaKorygowanej", isoDate(correction.correctedIssued));
    out.text("NrFaKorygowanej", token(correction.correctedNumber));
    // One of two forms: a corrected invoice that has a KSeF number is named by it, any other is
    // marked as having none. The invoice's own number and date are written in both cases.
    if (correction.correctedKsef.isEmpty()) {
        out.text("NrKSeFN", QStringLiteral("1"));
    } else {
        out.text("NrKSeF", QStringLiteral("1"));
        out.text("NrKSeFFaKorygowanej", correction.correctedKsef);
    }
    out.end();
    // Present only when the correction has a buyer from before: Podmiot2K then names that one,
    // while Podmiot2, written earlier, names the buyer of the correction itself.
    if (const auto& buyer = correction.buyerBefore) {
        out.start("Podmiot2K");
        writeBuyerIdentity(out, *buyer);
        if (!token(buyer->street).isEmpty() || !token(buyer->town).isEmpty())
            writeAddress(out, *buyer);
        out.end();
    }
}

// Cash decides the shape of the whole element. With 100.00 due, 120.00 in cash counts as paid in
// full, 40.00 as paid in part, and 0 leaves only the terms of payment.
void writePayment(Writer& out, const Document& document, Grosze due) {
    out.start("Platnosc");
    const Grosze cash = document.paidInCash;
    // The test for cash above zero is needed because a correction's amount due can be zero or
    // negative, and no cash at all would then pass as payment in full.
    if (cash > 0 && cash >= due) {
        // An invoice paid at once may carry no date of payment; the day of issue then stands for
        // it.
        out.text("Zaplacono", QStringLiteral("1"));
        out.text("DataZaplaty",
                 isoDate(document.paidOn.isValid() ? document.paidOn : document.issued));
    } else if (cash > 0) {
        out.text("ZnacznikZaplatyCzesciowej", QStringLiteral("1"));
        out.start("ZaplataCzesciowa");
        out.text("KwotaZaplatyCzesciowej", amount(cash));
        out.text("DataZaplatyCzesciowej", isoDate(document.issued));
        // 1 is cash, as in paymentForm's table: the part paid here is by definition paid in cash.
        out.text("FormaPlatnosci", QStringLiteral("1"));
        out.end();
    }
    const bool paidInFull = cash > 0 && cash >= due;
    // A term makes sense only while something is still owed. After a part payment it is written
    // too, for the rest.
    if (!paidInFull && document.due.isValid()) {
        out.start("TerminPlatnosci");
        out.text("Termin", isoDate(document.due));
        out.end();
    }
    // Payment in full by cash overrides the method named on the document. Otherwise a known method
    // goes as its number, an unknown one in its own words, and an empty one leaves both out.
    if (paidInFull) {
        out.text("FormaPlatnosci", QStringLiteral("1"));
    } else if (const auto form = paymentForm(document.paymentMethod)) {
        out.text("FormaPlatnosci", QString::number(*form));
    } else if (!token(document.paymentMethod).isEmpty()) {
        out.text("PlatnoscInna", QStringLiteral("1"));
        out.text("OpisPlatnosci", token(document.paymentMethod));
    }
    const QString account = plainDigits(document.sellerAccount);
    // The account serves a payment still to come, so it is left out once the invoice is paid.
    if (!paidInFull && !account.isEmpty()) {
        out.start("RachunekBankowy");
        out.text("NrRB", account);
        out.optional("NazwaBanku", document.sellerBank);
        out.end();
    }
    out.end();
}

// RodzajFaktury of a correction: by the kind of the invoice it corrects.
QString kindOfCorrection(const Correction& correction) {
    // Ordinary and margin invoices share KOR; the margin shows in the notes and in the fields of
    // the lines instead.
    if (correction.correctedType == kAdvance)
        return QStringLiteral("KOR_ZAL");
    if (correction.correctedType == kFinal)
        return QStringLiteral("KOR_ROZ");
    return QStringLiteral("KOR");
}

// RodzajFaktury of an invoice that corrects nothing.
QString kindOf(const Document& document) {
    // Margin invoices are VAT here as well. Corrections do not pass through this function:
    // writeInvoice sends them to kindOfCorrection.
    if (document.type == kAdvance)
        return QStringLiteral("ZAL");
    if (document.type == kFinal)
        return QStringLiteral("ROZ");
    return QStringLiteral("VAT");
}

// The advance invoices settled: by KSeF number, or by their own number
// with the mark that KSeF has none.
void writeAdvanceInvoices(Writer& out, const std::vector<AdvanceInvoice>& advances) {
    for (const AdvanceInvoice& advance : advances) {
        out.start("FakturaZaliczkowa");
        if (advance.ksefNumber.isEmpty()) {
            out.text("NrKSeFZN", QStringLiteral("1"));
            out.text("NrFaZaliczkowej", token(advance.number));
        } else {
            out.text("NrKSeFFaZaliczkowej", advance.ksefNumber);
        }
        out.end();
    }
}

// The order an advance invoice is paid on, line by line with tax.
void writeOrder(Writer& out, const Order& order, bool split) {
    out.start("Zamowienie");
    out.text("WartoscZamowienia", amount(order.value));
    // The order's rows are numbered from 1 on their own, apart from the rows of FaWiersz.
    int number = 0;
    for (const Order::Row& row : order.rows) {
        const Line& line = row.line;
        out.start("ZamowienieWiersz");
        out.text("NrWierszaZam", QString::number(++number));
        out.text("P_7Z", token(line.name));
        out.optional("P_8AZ", line.unit);
        out.text("P_8BZ", quantity(line.quantity));
        out.text("P_9AZ", amount(line.unitNet));
        out.text("P_11NettoZ", amount(line.net));
        // The tax is taken as gross less net, so that the two amounts in the row always add up to
        // the line's gross: 123.00 and 100.00 give 23.00.
        out.text("P_11VatZ", amount(line.gross - line.net));
        out.text("P_12Z", QLatin1String(groupOf(line.rate)->p12));
        if (split && line.annex15)
            out.text("P_12Z_Zal_15", QStringLiteral("1"));
        if (row.before)
            out.text("StanPrzedZ", QStringLiteral("1"));
        out.end();
    }
    out.end();
}

void writeInvoice(Writer& out, const Document& document, const totals::Totals& totals) {
    out.start("Fa");
    out.text("KodWaluty", QStringLiteral("PLN"));
    out.text("P_1", isoDate(document.issued));
    out.optional("P_1M", document.place);
    out.text("P_2", token(document.number));
    // The date of sale is written only when it says more than P_1 does.
    if (document.sold.isValid() && document.sold != document.issued)
        out.text("P_6", isoDate(document.sold));
    // A margin invoice gives its whole amount in one field and no sums by rate, so that neither
    // the net nor the tax is disclosed.
    if (isMargin(document)) {
        out.text("P_13_11", amount(totals.due));
    } else {
        const std::map<QString, Grosze> sums = sumsOf(totals);
        // The map is sorted by name, which would put P_13_2 before P_14_1, while the schema wants
        // each tax right after its net. So the fixed list leads and the map is only looked up,
        // with find rather than [], which would add the missing groups as zeros.
        for (const char* field : kSumOrder) {
            const auto sum = sums.find(QLatin1String(field));
            if (sum != sums.end())
                out.text(field, amount(sum->second));
        }
    }
    out.text("P_15", amount(totals.due));
    writeNotes(out, document, totals);
    if (document.correction) {
        out.text("RodzajFaktury", kindOfCorrection(*document.correction));
        writeCorrection(out, *document.correction);
    } else {
        out.text("RodzajFaktury", kindOf(document));
    }
    writeAdvanceInvoices(out, document.advances);
    // The same test as behind P_18A in writeNotes, so the marks on the lines and on the order's
    // rows cannot contradict the note on the invoice.
    const bool split = totals::paidBySplitPayment(totals);
    int number = 0;
    for (const WrittenLine& row : writtenLines(document))
        writeLine(out, document, row, ++number, split);
    writePayment(out, document, totals.due);
    if (document.order)
        writeOrder(out, *document.order, split);
    out.end();
}

// --- the schema --------------------------------------------------------------

XmlSchema& fa3Schema() {
    // Built at the first call and kept for the life of the program, so the schema files are named
    // in one place and later checks use the same object.
    static XmlSchema schema(QStringLiteral(":/fa3/"),
                            {QStringLiteral("FA3.xsd"),
                             QStringLiteral("StrukturyDanych_v10-0E.xsd"),
                             QStringLiteral("ElementarneTypyDanych_v10-0E.xsd"),
                             QStringLiteral("KodyKrajow_v10-0E.xsd")},
                            QStringLiteral("FA(3)"));
    return schema;
}

} // namespace

const QStringList& exportedTypes() {
    // Summaries and orders are not in the list, so isExported turns them away and checkRules
    // refuses them before anything else. checkCorrection names the same types, less the correction
    // itself.
    static const QStringList types{QStringLiteral("Faktura VAT"), kMargin,
                                   QStringLiteral("Faktura korygująca"), kAdvance, kFinal};
    return types;
}

bool isExported(const QString& documentType) {
    return exportedTypes().contains(documentType);
}

QString plainNip(const QString& typed) {
    // Spaces and dashes go first, so that the prefix is found however it was typed: "pl
    // 123-456-32-18" gives "1234563218". Only PL is taken off; other countries' prefixes are
    // foreignNumber's concern.
    QString nip = plainDigits(typed);
    if (nip.startsWith(QLatin1String("PL"), Qt::CaseInsensitive))
        nip.remove(0, 2);
    return nip;
}

// Poland is kept as an empty code: " pl " gives an empty text and " de " gives "DE". isPolish
// rests on this and so takes a country that was never filled in as Poland.
QString countryOf(const QString& typed) {
    const QString code = typed.trimmed().toUpper();
    return code == QLatin1String("PL") ? QString() : code;
}

bool isPolish(const QString& country) {
    return countryOf(country).isEmpty();
}

bool isCountryCode(const QString& country) {
    // Tests the shape alone and does not tidy the text first: "de" fails, while any two capitals
    // pass, whether or not such a country exists.
    static const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
    return code.match(country).hasMatch();
}

bool isEuCountry(const QString& country) {
    // Greece is listed under both of its codes. Poland is absent, and countryOf would turn its
    // code into an empty text anyway, so the answer for Poland is false: "EU" here means the other
    // member states.
    static const QStringList members{
        QStringLiteral("AT"), QStringLiteral("BE"), QStringLiteral("BG"), QStringLiteral("CY"),
        QStringLiteral("CZ"), QStringLiteral("DK"), QStringLiteral("EE"), QStringLiteral("FI"),
        QStringLiteral("FR"), QStringLiteral("DE"), QStringLiteral("GR"), QStringLiteral("EL"),
        QStringLiteral("HR"), QStringLiteral("HU"), QStringLiteral("IE"), QStringLiteral("IT"),
        QStringLiteral("LV"), QStringLiteral("LT"), QStringLiteral("LU"), QStringLiteral("MT"),
        QStringLiteral("NL"), QStringLiteral("PT"), QStringLiteral("RO"), QStringLiteral("SK"),
        QStringLiteral("SI"), QStringLiteral("ES"), QStringLiteral("SE")};
    return members.contains(countryOf(country));
}

// Ten digits, the last the weighted sum of the others modulo 11 (which is
// never 10 for a NIP that was ever issued).
bool isValidNip(const QString& typed) {
    const QString nip = plainNip(typed);
    if (nip.size() != 10)
        return false;
    // Compared with '0' and '9' rather than by isDigit, which would also accept the digits of
    // other scripts.
    for (const QChar c : nip)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    static constexpr int kWeights[] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
    int sum = 0;
    // For 1234563218 the sum is 6 + 10 + 21 + 8 + 15 + 24 + 15 + 12 + 7 = 118, and 118 modulo 11
    // is 8, the last digit: valid.
    for (int i = 0; i < 9; ++i)
        sum += kWeights[i] * nip[i].digitValue();
    const int check = sum % 11;
    return check != 10 && check == nip[9].digitValue() && nip[0] != QLatin1Char('0');
}

namespace {

std::optional<Refusal> checkCorrection(const Correction& correction) {
    auto refuse = [](const QString& message) { return std::optional<Refusal>(Refusal{message}); };
    // correctedType has to be the type of the invoice at the root: a correction's own type is not
    // in this list, so a correction of a correction must still name the original's type.
    if (correction.correctedType != QLatin1String("Faktura VAT") &&
        correction.correctedType != kMargin && correction.correctedType != kAdvance &&
        correction.correctedType != kFinal)
        return refuse(QStringLiteral("Korekta dotyczy dokumentu „%1”, a do KSeF wysyła się "
                                     "tylko korekty faktur VAT, faktur VAT marża, faktur "
                                     "zaliczkowych i rozliczeniowych.")
                          .arg(correction.correctedType));
    // writeCorrection writes both without a test, so they must be known to be there.
    if (token(correction.correctedNumber).isEmpty() || !correction.correctedIssued.isValid())
        return refuse(QStringLiteral("Korygowana faktura nie ma numeru albo daty wystawienia."));
    if (token(correction.reason).size() > 256)
        return refuse(QStringLiteral("Przyczyna korekty jest za długa: e-faktura przyjmuje "
                                     "najwyżej 256 znaków."));
    if (hasForbiddenCharacter(correction.reason))
        return refuse(QStringLiteral("Przyczyna korekty zawiera znak sterujący, którego e-faktura "
                                     "nie dopuszcza: usuń go."));
    return std::nullopt;
}

} // namespace

// Returns the first reason found, so the user mends one thing at a time; no value means that toXml
// may be called. The order of the tests matters where a later one relies on an earlier: the buyer
// must be there before its fields are read, and the lines must have known rates before their sums
// are compared.
std::optional<Refusal> checkRules(const Document& document, const totals::Totals& totals,
                                  const QDateTime& created) {
    auto refuse = [](const QString& message) { return std::optional<Refusal>(Refusal{message}); };
    if (!isExported(document.type))
        return refuse(QStringLiteral("„%1” nie jest fakturą VAT: do KSeF wysyła się tylko faktury "
                                     "VAT i faktury VAT marża.")
                          .arg(document.type));
    if (token(document.seller.name).isEmpty())
        return refuse(QStringLiteral("Brak nazwy firmy: uzupełnij dane firmy w „Opcjach”."));
    if (!isValidNip(document.seller.nip))
        return refuse(QStringLiteral("NIP sprzedawcy jest niepoprawny: %1. Popraw go w danych "
                                     "firmy w „Opcjach”.")
                          .arg(document.seller.nip.isEmpty() ? QStringLiteral("(pusty)")
                                                             : document.seller.nip));
    if (token(document.seller.street).isEmpty() && token(document.seller.town).isEmpty())
        return refuse(QStringLiteral("Brak adresu firmy: uzupełnij dane firmy w „Opcjach”."));
    // The number may be missing, but one that is given must have 9 or 14 digits once spaces and
    // dashes are gone.
    const QString regon = plainDigits(document.sellerRegon);
    if (!regon.isEmpty() &&
        ((regon.size() != 9 && regon.size() != 14) ||
         !std::all_of(regon.begin(), regon.end(), [](QChar c) { return c.isDigit(); })))
        return refuse(QStringLiteral("REGON firmy jest niepoprawny: %1 (9 albo 14 cyfr). Popraw go "
                                     "albo usuń w danych firmy w „Opcjach”.")
                          .arg(document.sellerRegon));
    const QString account = plainDigits(document.sellerAccount);
    if (!account.isEmpty() && (account.size() < 10 || account.size() > 34))
        return refuse(
            QStringLiteral("Numer rachunku firmy jest niepoprawny: %1. Popraw go w danych "
                           "firmy w „Opcjach”.")
                .arg(document.sellerAccount));
    if (!document.buyer)
        return refuse(QStringLiteral("Dokument nie ma nabywcy: wybierz klienta."));
    const Party& buyer = *document.buyer;
    // Only a number that was given is checked: a buyer without one passes and is written with
    // BrakID.
    if (isPolish(buyer.country) && !plainNip(buyer.nip).isEmpty() && !isValidNip(buyer.nip))
        return refuse(QStringLiteral("NIP nabywcy jest niepoprawny: %1").arg(buyer.nip));
    static const QRegularExpression vatNumber(QStringLiteral("^[0-9A-Z+*]{1,12}$"));
    // The pattern is applied to foreignNumber's result, the text that goes into NrVatUE, so the
    // country's prefix does not count toward the 12 characters.
    if (isEuCountry(buyer.country) && !plainNip(buyer.nip).isEmpty() &&
        !vatNumber.match(foreignNumber(buyer)).hasMatch())
        return refuse(QStringLiteral("Numer VAT UE nabywcy jest niepoprawny: %1 (do 12 liter i "
                                     "cyfr po kodzie kraju).")
                          .arg(buyer.nip));
    // An empty country has already passed as Poland. For the rest the code is tested exactly as
    // stored, since the writers put it into the file unchanged.
    if (!isPolish(buyer.country) && !isCountryCode(buyer.country))
        return refuse(QStringLiteral("Kraj nabywcy „%1” nie jest dwuliterowym kodem kraju (np. "
                                     "DE, CZ, UA).")
                          .arg(buyer.country));
    if (token(document.number).isEmpty())
        return refuse(QStringLiteral("Dokument nie ma numeru."));
    // What must not be empty depends on the kind: an advance invoice needs the rows of its order,
    // other invoices their lines. A correction needs neither, as one that changes only the buyer
    // has no changed lines to show.
    if (document.correction) {
        if (const auto refusal = checkCorrection(*document.correction))
            return refusal;
    } else if (document.type == kAdvance) {
        if (!document.order || document.order->rows.empty())
            return refuse(QStringLiteral("Faktura zaliczkowa nie podaje pozycji zlecenia."));
    } else if (document.lines.empty()) {
        return refuse(QStringLiteral("Faktura nie ma pozycji."));
    }
    if (document.type == kFinal && document.advances.empty())
        return refuse(QStringLiteral("Faktura rozliczeniowa nie wymienia faktur zaliczkowych."));
    if (document.advances.size() > 100)
        return refuse(QStringLiteral("E-faktura wymienia najwyżej 100 faktur zaliczkowych."));
    // A KSeF number is enough to name an advance invoice. Its own number is looked at only when
    // that is missing, because only then is it written.
    for (const AdvanceInvoice& advance : document.advances)
        if (advance.ksefNumber.isEmpty() &&
            (token(advance.number).isEmpty() || hasForbiddenCharacter(advance.number)))
            return refuse(QStringLiteral("Faktura zaliczkowa „%1” nie ma poprawnego numeru.")
                              .arg(token(advance.number)));
    // The schema takes files made from September 2025 on.
    if (created.toUTC() < QDateTime(QDate(2025, 9, 1), QTime(0, 0), Qt::UTC))
        return refuse(QStringLiteral("Data i godzina komputera (%1) są wcześniejsze niż 1 września "
                                     "2025: ustaw je, zanim wyślesz fakturę do KSeF.")
                          .arg(created.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    // KSeF refuses an invoice issued after the day it receives it; the day
    // is Poland's, whatever the desk's clock says.
    const QDate today = created.toTimeZone(QTimeZone(QByteArrayLiteral("Europe/Warsaw"))).date();
    // In summer 23:30 UTC on 30 June is 01:30 on 1 July in Warsaw, so an invoice dated 1 July is
    // accepted at that moment.
    if (document.issued > today)
        return refuse(QStringLiteral("Data wystawienia %1 jest późniejsza niż dzisiejsza (%2): "
                                     "KSeF nie przyjmuje faktur z datą z przyszłości.")
                          .arg(isoDate(document.issued), isoDate(today)));
    if (hasExemptLine(document) && token(document.exemptionBasis).isEmpty())
        return refuse(QStringLiteral("Faktura ma pozycję zwolnioną z VAT („zw.”): wpisz podstawę "
                                     "prawną zwolnienia w danych firmy w „Opcjach”."));
    // The document's own texts that go into the file. The names and units of lines are tested in
    // the loop below, a correction's reason in checkCorrection and the numbers of advance invoices
    // above. The buyer can be read here because its absence was refused earlier.
    const QString texts[] = {document.seller.name,   document.seller.street, document.seller.town,
                             document.buyer->name,   document.buyer->street, document.buyer->town,
                             document.number,        document.place,         document.paymentMethod,
                             document.exemptionBasis};
    for (const QString& text : texts)
        if (hasForbiddenCharacter(text))
            return refuse(QStringLiteral("Tekst „%1” zawiera znak sterujący, którego e-faktura nie "
                                         "dopuszcza: usuń go.")
                              .arg(token(text)));
    int number = 0;
    // Net amounts of the lines, keyed by the same fields as sumsOf uses, so 22 % and 23 % fall
    // together here too. In a correction a line going from 100.00 to 80.00 adds -100.00 and 80.00,
    // that is -20.00.
    std::map<QString, Grosze> lineSums;
    for (const WrittenLine& row : checkedLines(document)) {
        const Line& line = *row.line;
        // Counts through checkedLines, so in a message an order's rows go on from the lines before
        // them, although writeOrder numbers them from 1.
        ++number;
        const QString name = token(line.name);
        if (name.isEmpty())
            return refuse(QStringLiteral("Pozycja %1 nie ma nazwy.").arg(number));
        if (name.size() > 512)
            return refuse(QStringLiteral("Nazwa pozycji %1 ma %2 znaków, a e-faktura przyjmuje "
                                         "najwyżej 512: skróć ją.")
                              .arg(number)
                              .arg(name.size()));
        if (token(line.unit).size() > 256)
            return refuse(QStringLiteral("Jednostka pozycji %1 jest za długa (najwyżej 256 "
                                         "znaków).")
                              .arg(number));
        if (hasForbiddenCharacter(line.name) || hasForbiddenCharacter(line.unit))
            return refuse(QStringLiteral("Pozycja %1 zawiera znak sterujący, którego e-faktura nie "
                                         "dopuszcza: usuń go.")
                              .arg(number));
        const RateGroup* group = groupOf(line.rate);
        // A margin invoice writes no rate, so any stored one will do there.
        if (!isMargin(document) && !group)
            return refuse(QStringLiteral("Pozycja %1 („%2”) ma stawkę VAT „%3”, której struktura "
                                         "FA(3) nie przyjmuje: popraw stawkę.")
                              .arg(number)
                              .arg(name.left(60), line.rate));
        // A correction's sums are the lines after less the lines before.
        if (group)
            lineSums[QLatin1String(group->net)] += row.before ? -line.net : line.net;
    }
    // A margin invoice has no sums by rate to compare, only its amount due.
    if (!isMargin(document)) {
        const std::map<QString, Grosze> sums = sumsOf(totals);
        Grosze total = 0;
        // Net and tax fields alike, so the total is a gross amount.
        for (const auto& [field, sum] : sums)
            total += sum;
        // An advance invoice's lines are its order's, a final invoice's the
        // whole of the work: their sums are what the advances leave.
        const bool sumsOfLines =
            document.type != kAdvance && document.type != kFinal &&
            !(document.correction && document.correction->correctedType == kAdvance);
        // A group missing from the sums is in order when its lines cancel out: sumsOf drops a rate
        // whose amounts are all zero, as when a correction changes only a name. Any other
        // difference, even one grosz, stops the invoice.
        for (const auto& [field, sum] : lineSums)
            if (sumsOfLines && (!sums.count(field) ? sum != 0 : sums.at(field) != sum))
                return refuse(
                    QStringLiteral("Suma netto pozycji (%1) nie zgadza się z "
                                   "podsumowaniem (%2): dokumentu nie wysłano.")
                        .arg(amount(sum), amount(sums.count(field) ? sums.at(field) : 0)));
        // This holds for advance and final invoices as well: 100.00 net and 23.00 tax must meet
        // 123.00 due. It also catches a rate that sumsOf left out for want of a group.
        if (total != totals.due)
            return refuse(QStringLiteral("Kwota do zapłaty (%1) nie jest sumą kwot według stawek "
                                         "(%2).")
                              .arg(amount(totals.due), amount(total)));
    }
    return std::nullopt;
}

// Expects a document that checkRules has passed, as it reads the buyer directly.
QByteArray toXml(const Document& document, const totals::Totals& totals, const QDateTime& created) {
    QByteArray bytes;
    Writer out(bytes);
    QXmlStreamWriter& xml = out.stream();
    // The indentation is part of the file: fileHash covers every byte, so the result has to be
    // kept and sent exactly as returned, not formatted again.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    // No element is open yet, so the declaration lands on Faktura, which starts next, and covers
    // everything inside it.
    xml.writeDefaultNamespace(kNamespace);
    out.start("Faktura");
    out.start("Naglowek");
    // Goes through the stream itself because the element carries attributes, which must be written
    // before its text.
    xml.writeStartElement(QStringLiteral("KodFormularza"));
    xml.writeAttribute(QStringLiteral("kodSystemowy"), QStringLiteral("FA (3)"));
    xml.writeAttribute(QStringLiteral("wersjaSchemy"), QStringLiteral("1-0E"));
    xml.writeCharacters(QStringLiteral("FA"));
    xml.writeEndElement();
    out.text("WariantFormularza", QStringLiteral("3"));
    // The "Z" in the format is plain text that declares UTC, so the time has to be converted
    // first. As the moment is in the file, the same document written a second later has another
    // hash.
    out.text("DataWytworzeniaFa", created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    out.text("SystemInfo", QStringLiteral("Zudoziveri Vodezozaz VX"));
    out.end();
    writeSeller(out, document);
    writeBuyer(out, *document.buyer);
    writeInvoice(out, document, totals);
    // The footer holds nothing but the REGON, so without one it is left out whole.
    if (!token(document.sellerRegon).isEmpty()) {
        out.start("Stopka");
        out.start("Rejestry");
        out.text("REGON", plainDigits(document.sellerRegon));
        out.end();
        out.end();
    }
    out.end();
    xml.writeEndDocument();
    return bytes;
}

std::optional<Refusal> checkSchema(const QByteArray& xml) {
    // The validator gives an error text or nothing. The file is not changed, and the text reaches
    // the user inside the refusal.
    if (const auto error = fa3Schema().validate(xml))
        return Refusal{
            QStringLiteral("Plik e-faktury nie jest zgodny ze schematem FA(3): %1").arg(*error)};
    return std::nullopt;
}

// The 32 bytes of the digest give 43 characters: the URL alphabet has no "+" or "/", and the
// padding is dropped, so the text can stand in a link as it is.
QString fileHash(const QByteArray& xml) {
    return QString::fromLatin1(
        QCryptographicHash::hash(xml, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Fields not found stay empty or invalid, and it is for the caller to look. On malformed XML the
// reader reports its end, so the loop stops with what was read by then.
Header headerOf(const QByteArray& xml) {
    // The fields sit four elements deep at most: deeper elements are counted,
    // not named, so that a file nested ever deeper costs only its length.
    constexpr int kNamedDepth = 4;
    Header header;
    QXmlStreamReader reader(xml);
    QStringList path;
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // The path holds names only down to the fourth level, so it is shortened only when one
            // of those ends: leaving level 5 just lowers the count to 4, leaving level 4 also
            // removes a name.
            if (depth-- <= kNamedDepth)
                path.removeLast();
            continue;
        }
        // The depth is raised only for a start element, since the first half of the test shields
        // the second. Text and comments change nothing.
        if (token != QXmlStreamReader::StartElement || ++depth > kNamedDepth)
            continue;
        path << reader.name().toString();
        // The whole path is compared, not the last name, because a NIP also stands under Podmiot2.
        // Names come without a namespace prefix, so a file that uses one is read the same way.
        const QString where = path.join(QLatin1Char('/'));
        if (where == QLatin1String("Faktura/Podmiot1/DaneIdentyfikacyjne/NIP"))
            header.sellerNip = reader.readElementText();
        else if (where == QLatin1String("Faktura/Fa/P_1"))
            header.issued =
                QDate::fromString(reader.readElementText(), QStringLiteral("yyyy-MM-dd"));
        else if (where == QLatin1String("Faktura/Fa/P_2"))
            header.number = reader.readElementText();
        else
            continue;
        // readElementText consumed the end of the element
        path.removeLast();
        // The loop will not see that end element, so the name and the level are taken back by
        // hand; otherwise every later path would be wrong.
        --depth;
        // Stops once all three are known; they stand near the top, so the lines of a long invoice
        // are not read.
        if (!header.sellerNip.isEmpty() && header.issued.isValid() && !header.number.isEmpty())
            break;
    }
    return header;
}

// Everything but the host comes from the file, so the link fits these bytes only. The date is
// written day first, unlike in the file. One arg call fills all four places at once, so a "%"
// within a value is not taken for a place.
QString verificationUrl(const QByteArray& xml, const QString& qrHost) {
    const Header header = headerOf(xml);
    return QStringLiteral("https://%1/invoice/%2/%3/%4")
        .arg(qrHost, header.sellerNip, header.issued.toString(QStringLiteral("dd-MM-yyyy")),
             fileHash(xml));
}

} // namespace einvoice

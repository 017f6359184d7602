/*
 * Turns the bytes of an e-invoice into an Invoice in two passes. collect flattens the XML into
 * texts keyed by path, one Fields for the document and one for each FaWiersz; invoiceOf and its
 * helpers then look the paths up and convert the texts. A converter that meets a bad value calls
 * refuse, which throws, and read turns that into a refusal, so a partly filled Invoice is dropped
 * on the way. Parsing starts only after the size and schema checks have passed.
 */
#include "core/documents/received.h"

#include "core/documents/einvoice.h"
#include "core/errors.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

#include <map>

namespace received {

namespace {

// A file that cannot be read, with the reason; caught once, by read().
struct Unreadable {
    // Shown to the user as it stands: read() moves it unchanged into Reading::refusal.
    QString reason;
};

// Being noreturn, it lets the converters go on after a failed check as if the value were good,
// with no dummy result to return.
[[noreturn]] void refuse(const QString& reason) {
    throw Unreadable{reason};
}

// The leaf elements of a part of the file, by their path below it
// ("Podmiot1/DaneIdentyfikacyjne/NIP"), each with the texts of its
// occurrences in order.
class Fields {
public:
    // The only place that creates an entry, and it appends a text at once, so a list found in the
    // map has at least one element and front() in first() is valid.
    void add(const QString& path, const QString& text) { values_[path].push_back(text); }
    // Gives an empty string both for an absent element and for an empty one; where the difference
    // matters, ask has() first.
    QString first(const QString& path) const {
        const auto found = values_.find(path);
        return found == values_.end() ? QString() : found->second.front();
    }
    bool has(const QString& path) const { return values_.count(path) > 0; }
    QStringList all(const QString& path) const {
        const auto found = values_.find(path);
        return found == values_.end() ? QStringList() : found->second;
    }

private:
    std::map<QString, QStringList> values_;
};

// An amount of a TKwotowy field: at most two places, in grosze.
Grosze groszeOf(const QString& field, const QString& text) {
    // Spaces and commas are refused here whatever parseDecimal makes of them, since the file's
    // amounts use a plain decimal point. "12.5" gives 1250 grosze; "12.345" has three places and
    // is refused instead of rounded.
    const std::optional<Decimal> value = parseDecimal(text);
    if (!value || value->places > 2 || text.contains(QLatin1Char(' ')) ||
        text.contains(QLatin1Char(',')))
        refuse(QStringLiteral("Pole %1 nie jest kwotą: „%2”.").arg(field, text.left(40)));
    const std::optional<qint64> grosze = value->unitsAt(2);
    // 10^16 zł: more than the schema's 18 digits allow.
    if (!grosze || *grosze > 1'000'000'000'000'000'000LL || *grosze < -1'000'000'000'000'000'000LL)
        refuse(
            QStringLiteral("Kwota w polu %1 jest poza zakresem: „%2”.").arg(field, text.left(40)));
    return *grosze;
}

// None means that the element is absent, which differs from a stated zero. An element that is
// present but malformed still refuses the file. The message names only the last part of the path:
// "P_13_1" for "Fa/P_13_1".
std::optional<Grosze> optionalGrosze(const Fields& fields, const QString& path) {
    if (!fields.has(path))
        return std::nullopt;
    return groszeOf(path.section(QLatin1Char('/'), -1), fields.first(path));
}

// A quantity or a unit price: at most `places` places.
std::optional<Decimal> numberOf(const Fields& fields, const QString& path, int places) {
    if (!fields.has(path))
        return std::nullopt;
    const QString text = fields.first(path);
    const std::optional<Decimal> value = parseDecimal(text);
    if (!value || value->places > places || text.contains(QLatin1Char(' ')) ||
        text.contains(QLatin1Char(',')))
        refuse(QStringLiteral("Pole %1 nie jest liczbą o najwyżej %2 miejscach po przecinku: „%3”.")
                   .arg(path.section(QLatin1Char('/'), -1))
                   .arg(places)
                   .arg(text.left(40)));
    return value;
}

// An optional date that is empty gives a null QDate; a required one falls through to the check and
// is refused, because an empty text is no valid date.
QDate dateOf(const QString& field, const QString& text, bool required) {
    if (text.isEmpty() && !required)
        return QDate();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The length check holds the text to the bare yyyy-MM-dd form, so a date with a time or a zone
    // after it is refused.
    if (!date.isValid() || text.size() != 10 || date.year() < 2000 || date.year() > 2099)
        refuse(QStringLiteral("Pole %1 nie jest datą z lat 2000–2099: „%2”.")
                   .arg(field, text.left(40)));
    return date;
}

// A text the program keeps: no control characters, at most `longest` long.
QString textOf(const QString& field, const QString& text, qsizetype longest) {
    // Counts UTF-16 units, as QString does, so a character outside the basic plane counts as two.
    if (text.size() > longest)
        refuse(QStringLiteral("Pole %1 ma %2 znaków, więcej niż %3.")
                   .arg(field)
                   .arg(text.size())
                   .arg(longest));
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') &&
            c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            refuse(QStringLiteral("Pole %1 zawiera znak sterujący.").arg(field));
    return text;
}

// `part` is the party's element below the root, "Podmiot1" for the seller and "Podmiot2" for the
// buyer. It is both the start of each path and the name shown in a refusal.
Party partyOf(const Fields& fields, const QString& part) {
    Party party;
    const QString nip = fields.first(part + QStringLiteral("/DaneIdentyfikacyjne/NIP"));
    // A missing NIP is allowed and leaves the field empty; one that is present must be ten digits
    // with no dashes or prefix.
    if (!nip.isEmpty()) {
        static const QRegularExpression tenDigits(QStringLiteral("^\\d{10}$"));
        if (!tenDigits.match(nip).hasMatch())
            refuse(
                QStringLiteral("NIP w %1 nie ma dziesięciu cyfr: „%2”.").arg(part, nip.left(20)));
        party.nip = nip;
    }
    // The number is read only when a country code stands with it. The two are joined before the
    // length check, so "DE" and "123456789" become "DE123456789", and the limit of 20 covers both.
    const QString euCode = fields.first(part + QStringLiteral("/DaneIdentyfikacyjne/KodUE"));
    if (!euCode.isEmpty())
        party.vatId = textOf(
            part + QStringLiteral(" NrVatUE"),
            euCode + fields.first(part + QStringLiteral("/DaneIdentyfikacyjne/NrVatUE")), 20);
    party.name = textOf(part + QStringLiteral(" Nazwa"),
                        fields.first(part + QStringLiteral("/DaneIdentyfikacyjne/Nazwa")), 512);
    QStringList address;
    for (const char* line : {"/Adres/AdresL1", "/Adres/AdresL2"}) {
        const QString text = fields.first(part + QLatin1String(line));
        if (!text.isEmpty())
            address << textOf(part + QStringLiteral(" Adres"), text, 512);
    }
    party.addressLines = address;
    party.address = address.join(QStringLiteral(", "));
    party.country = fields.first(part + QStringLiteral("/Adres/KodKraju"));
    return party;
}

// The invoice's sums by group, in the order of the schema.
std::vector<RateSum> ratesOf(const Fields& fields) {
    // `vat` is null for the groups that have no tax field of their own; ratesOf then takes their
    // tax as zero.
    struct Group {
        const char* name;
        const char* net;
        const char* vat;
    };
    static constexpr Group kGroups[] = {
        {"23", "P_13_1", "P_14_1"},     {"8", "P_13_2", "P_14_2"},
        {"5", "P_13_3", "P_14_3"},      {"taxi", "P_13_4", "P_14_4"},
        {"OSS", "P_13_5", "P_14_5"},    {"0 KR", "P_13_6_1", nullptr},
        {"0 WDT", "P_13_6_2", nullptr}, {"0 EX", "P_13_6_3", nullptr},
        {"zw", "P_13_7", nullptr},      {"np I", "P_13_8", nullptr},
        {"np II", "P_13_9", nullptr},   {"oo", "P_13_10", nullptr},
        {"marża", "P_13_11", nullptr},
    };
    std::vector<RateSum> rates;
    for (const Group& group : kGroups) {
        // The net field decides whether a group is listed. P_13_1 of "100.00" with P_14_1 of
        // "23.00" gives {"23", 10000, 2300}; P_13_7 of "50.00" alone gives {"zw", 5000, 0}. A net
        // of zero that the file states is still listed.
        const auto net = optionalGrosze(fields, QStringLiteral("Fa/") + QLatin1String(group.net));
        if (!net)
            continue;
        const auto vat =
            group.vat ? optionalGrosze(fields, QStringLiteral("Fa/") + QLatin1String(group.vat))
                      : std::nullopt;
        // fromUtf8 is needed because "marża" is not plain ASCII, unlike the field names, for which
        // QLatin1String will do.
        rates.push_back({QString::fromUtf8(group.name), *net, vat.value_or(0)});
    }
    return rates;
}

// `fields` holds a single FaWiersz, so the paths here start below that element and not at "Fa/".
Line lineOf(const Fields& fields) {
    Line line;
    line.name = textOf(QStringLiteral("P_7"), fields.first(QStringLiteral("P_7")), 512);
    line.unit = textOf(QStringLiteral("P_8A"), fields.first(QStringLiteral("P_8A")), 256);
    line.quantity = numberOf(fields, QStringLiteral("P_8B"), 6);
    line.unitPrice = numberOf(fields, QStringLiteral("P_9A"), 8);
    // The net price P_9A comes first; P_9B is read only when P_9A is absent. Both land in
    // unitPrice, which does not record which one it was.
    if (!line.unitPrice)
        line.unitPrice = numberOf(fields, QStringLiteral("P_9B"), 8);
    line.net = optionalGrosze(fields, QStringLiteral("P_11"));
    line.gross = optionalGrosze(fields, QStringLiteral("P_11A"));
    line.rate = fields.first(QStringLiteral("P_12"));
    line.before = fields.first(QStringLiteral("StanPrzed")) == QLatin1String("1");
    return line;
}

// What the seller says was paid by the time it issued the invoice: all of
// it on one day, or in parts, each with its day.
std::vector<Payment> paymentsOf(const Fields& fields, const Invoice& invoice) {
    // Reads invoice.paid and invoice.due, so invoiceOf must set both before calling this.
    std::vector<Payment> payments;
    if (invoice.paid) {
        const QDate on = dateOf(QStringLiteral("DataZaplaty"),
                                fields.first(QStringLiteral("Fa/Platnosc/DataZaplaty")), true);
        // The day is read and checked even when nothing is recorded: an invoice marked paid whose
        // amount is zero or negative gets no payment, but must still state a valid date.
        if (invoice.due > 0)
            payments.push_back({on, invoice.due});
        return payments;
    }
    const QString part = QStringLiteral("Fa/Platnosc/ZaplataCzesciowa/");
    const QStringList amounts = fields.all(part + QStringLiteral("KwotaZaplatyCzesciowej"));
    const QStringList days = fields.all(part + QStringLiteral("DataZaplatyCzesciowej"));
    // Repeated elements share one path, so amounts and days arrive as two separate lists and are
    // paired by position. Unequal lengths would pair an amount with the wrong day or run past the
    // end of `days`.
    if (amounts.size() != days.size())
        refuse(QStringLiteral("Zapłaty częściowe nie mają każda kwoty i daty."));
    for (qsizetype at = 0; at < amounts.size(); ++at) {
        const Grosze amount = groszeOf(QStringLiteral("KwotaZaplatyCzesciowej"), amounts.at(at));
        if (amount <= 0)
            refuse(QStringLiteral("Kwota zapłaty częściowej nie jest dodatnia: „%1”.")
                       .arg(amounts.at(at).left(40)));
        payments.push_back(
            {dateOf(QStringLiteral("DataZaplatyCzesciowej"), days.at(at), true), amount});
    }
    return payments;
}

Invoice invoiceOf(const Fields& fields, const std::vector<Fields>& lines) {
    Invoice invoice;
    invoice.kind = fields.first(QStringLiteral("Fa/RodzajFaktury"));
    invoice.currency = fields.first(QStringLiteral("Fa/KodWaluty"));
    invoice.number = textOf(QStringLiteral("P_2"), fields.first(QStringLiteral("Fa/P_2")), 256);
    invoice.issued = dateOf(QStringLiteral("P_1"), fields.first(QStringLiteral("Fa/P_1")), true);
    invoice.sold = dateOf(QStringLiteral("P_6"), fields.first(QStringLiteral("Fa/P_6")), false);
    invoice.seller = partyOf(fields, QStringLiteral("Podmiot1"));
    invoice.buyer = partyOf(fields, QStringLiteral("Podmiot2"));
    invoice.rates = ratesOf(fields);
    invoice.due = groszeOf(QStringLiteral("P_15"), fields.first(QStringLiteral("Fa/P_15")));
    invoice.splitPayment = fields.first(QStringLiteral("Fa/Adnotacje/P_18A")) == QLatin1String("1");
    invoice.margin =
        fields.first(QStringLiteral("Fa/Adnotacje/PMarzy/P_PMarzy")) == QLatin1String("1");
    invoice.paid = fields.first(QStringLiteral("Fa/Platnosc/Zaplacono")) == QLatin1String("1");
    // Must come after `due` and `paid` are set: with their defaults, a fully paid invoice would be
    // read as one paid in parts.
    invoice.payments = paymentsOf(fields, invoice);
    invoice.dueDate =
        dateOf(QStringLiteral("Termin"),
               fields.first(QStringLiteral("Fa/Platnosc/TerminPlatnosci/Termin")), false);
    invoice.account = textOf(QStringLiteral("NrRB"),
                             fields.first(QStringLiteral("Fa/Platnosc/RachunekBankowy/NrRB")), 34);
    invoice.correctedNumber =
        textOf(QStringLiteral("NrFaKorygowanej"),
               fields.first(QStringLiteral("Fa/DaneFaKorygowanej/NrFaKorygowanej")), 256);
    invoice.correctedKsef =
        fields.first(QStringLiteral("Fa/DaneFaKorygowanej/NrKSeFFaKorygowanej"));
    invoice.reason = textOf(QStringLiteral("PrzyczynaKorekty"),
                            fields.first(QStringLiteral("Fa/PrzyczynaKorekty")), 256);
    for (const Fields& line : lines)
        invoice.lines.push_back(lineOf(line));
    return invoice;
}

// Every leaf element's text by its path below the root; each FaWiersz's
// apart, by its path below it.
void collect(const QByteArray& xml, Fields& fields, std::vector<Fields>& lines) {
    // `path` holds the names of the open elements, root first, without namespace prefixes, as
    // name() gives the local name. `leaf` is true from a start tag until the next end tag, so only
    // an element without children is stored when it closes.
    QXmlStreamReader reader(xml);
    QStringList path;
    QString text;
    bool leaf = false;
    const QString line = QStringLiteral("FaWiersz");
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            path << reader.name().toString();
            text.clear();
            leaf = true;
            // Depth 3 is root, Fa, FaWiersz. The new Fields is added at the start tag, so
            // lines.back() is the right line for each leaf that closes inside it.
            if (path.size() == 3 && path.at(1) == QLatin1String("Fa") && path.last() == line)
                lines.emplace_back();
            break;
        case QXmlStreamReader::Characters:
            // Appended, not assigned, since the reader may deliver one element's text in several
            // pieces, for instance around a comment.
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            // The names above the stored path are cut off: mid(1) drops the root, giving "Fa/P_2",
            // while mid(3) also drops Fa and FaWiersz, giving "P_7". A root without children is
            // skipped, as its path would be empty.
            if (leaf && path.size() > 1) {
                const bool inLine =
                    path.size() > 3 && path.at(1) == QLatin1String("Fa") && path.at(2) == line;
                if (inLine)
                    lines.back().add(path.mid(3).join(QLatin1Char('/')), text.trimmed());
                else
                    fields.add(path.mid(1).join(QLatin1Char('/')), text.trimmed());
            }
            // The parent now on top has had a child, so its own end tag must not store the text
            // left in `text`.
            leaf = false;
            path.removeLast();
            break;
        }
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so the loop ends on broken XML too; without this check
    // what was collected up to there would pass for the whole file.
    if (reader.hasError())
        refuse(QStringLiteral("Plik nie jest poprawnym XML-em: %1.").arg(reader.errorString()));
}

} // namespace

Reading read(const QByteArray& xml) {
    // The cheap checks come first, so an oversized file is turned away before the schema check or
    // the reader touches it. A file of exactly kLargestFile bytes is still taken.
    if (xml.isEmpty())
        return {std::nullopt, QStringLiteral("Plik faktury jest pusty.")};
    if (xml.size() > kLargestFile)
        return {std::nullopt, QStringLiteral("Plik faktury ma %1 bajtów: więcej, niż KSeF "
                                             "przyjmuje.")
                                  .arg(xml.size())};
    if (const auto refusal = einvoice::checkSchema(xml))
        return {std::nullopt, refusal->message};
    // Only Unreadable is caught; any other exception goes on to the caller.
    try {
        Fields fields;
        std::vector<Fields> lines;
        collect(xml, fields, lines);
        return {invoiceOf(fields, lines), QString()};
    } catch (const Unreadable& unreadable) {
        return {std::nullopt, unreadable.reason};
    }
}

} // namespace received

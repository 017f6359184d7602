/*
 * Turns a kept purchase invoice back into the data its printout is laid out from. printoutOf loads
 * the stored file, has it parsed again and passes the parsed invoice to three builders, which give
 * one row for the invoice, one for each line and one for each rate. The small helpers above them
 * decide how an amount, a price, a title or a party's number appears, with null standing for an
 * amount the file does not give. What was paid and what is still owed come from purchasepayments
 * instead of the parsed file.
 */
#include "core/purchases/purchaseprint.h"

#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/documents/einvoice.h"
#include "core/documents/received.h"
#include "core/errors.h"
#include "core/money/amountinwords.h"
#include "core/purchases/payments.h"
#include "core/purchases/purchaselists.h"

namespace purchaseprint {

namespace {

// Amounts are whole grosze, so 12345 leaves here as the decimal 123.45.
QVariant money(Grosze amount) {
    return QVariant::fromValue(Decimal{amount, 2});
}

// An amount not given stays null, which keeps it apart from a stated zero.
QVariant optionalMoney(const std::optional<Grosze>& amount) {
    return amount ? money(*amount) : QVariant();
}

QVariant optionalNumber(const std::optional<Decimal>& number) {
    return number ? QVariant::fromValue(*number) : QVariant();
}

// A unit price as a price is read: at least two places ("25,00"), and as
// many more as the seller gave it ("12,3456"), never rounded.
QVariant priceText(const std::optional<Decimal>& price) {
    if (!price)
        return QVariant();
    // A price of 25 is widened to 25.00, while one with two places or more keeps them for now.
    const std::optional<Decimal> shown = price->places < 2 ? price->withPlaces(2) : price;
    if (!shown)
        return QVariant::fromValue(*price);
    QString text = shown->text();
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // Zeros at the end go until two places are left: 12.345600 becomes 12.3456 and 25.0000 becomes
    // 25.00. The check for a point keeps the digits of a whole number such as 100 from being cut.
    while (point >= 0 && text.size() - point - 1 > 2 && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString titleOf(const received::Invoice& invoice) {
    // The margin scheme is tested before the kind, so its title wins whatever the kind is, a
    // correction included.
    if (invoice.margin)
        return QStringLiteral("Faktura VAT marża");
    static const std::pair<const char*, const char*> kTitles[] = {
        {"VAT", "Faktura VAT"},
        {"KOR", "Faktura korygująca"},
        {"ZAL", "Faktura zaliczkowa"},
        {"ROZ", "Faktura rozliczeniowa"},
        {"UPR", "Faktura uproszczona"},
        {"KOR_ZAL", "Korekta faktury zaliczkowej"},
        {"KOR_ROZ", "Korekta faktury rozliczeniowej"},
    };
    for (const auto& [kind, title] : kTitles)
        if (invoice.kind == QLatin1String(kind))
            return QString::fromUtf8(title);
    return QStringLiteral("Faktura");
}

// The NIP comes first; vatId serves a party without one, and the result is empty when neither is
// given.
QString partyNumber(const received::Party& party) {
    if (!party.nip.isEmpty())
        return party.nip;
    return party.vatId;
}

// What a correction corrects, in one line; empty for any other invoice.
QString correctedText(const received::Invoice& invoice) {
    if (invoice.correctedNumber.isEmpty() && invoice.correctedKsef.isEmpty())
        return QString();
    QString text = QStringLiteral("Korekta faktury %1").arg(invoice.correctedNumber);
    if (!invoice.correctedKsef.isEmpty())
        text += QStringLiteral(" (numer KSeF %1)").arg(invoice.correctedKsef);
    return text;
}

// A line before or after the correction, as the correction lists it.
QString stateOf(const received::Invoice& invoice, const received::Line& line) {
    if (!purchaselists::isCorrection(invoice.kind))
        return QString();
    return line.before ? QStringLiteral("przed korektą") : QStringLiteral("po korekcie");
}

// Net and VAT are added up from the sums per rate. The paid and owed amounts stay null when the
// standing is no claim, so that they do not print as a zero.
std::shared_ptr<report::RowSource> invoiceRow(const received::Invoice& invoice,
                                              const QString& ksefNumber,
                                              const purchasepayments::Standing& standing) {
    Grosze net = 0;
    Grosze vat = 0;
    for (const received::RateSum& sum : invoice.rates) {
        net += sum.net;
        vat += sum.vat;
    }
    const bool zloty = invoice.currency.isEmpty() || invoice.currency == QLatin1String("PLN");
    QString inWords;
    // A negative amount, as a correction may have, gets no words, and neither does one in a
    // foreign currency.
    if (zloty && invoice.due >= 0) {
        try {
            inWords = KwotaSlownie(invoice.due);
        } catch (const ConversionError&) {
            // Beyond what words are written for: the figure stands alone.
        }
    }
    // Fields and values are matched by position, 24 of each, so a new one has to go into both
    // lists at the same place. brutto is the amount the file states as due, while razem is net
    // plus VAT added up from the rates, so the two can differ.
    const QStringList fields{"tytul",     "nr",         "nrksef",    "dataw",   "datas",
                             "termin",    "sprzedawca", "spr_adres", "spr_nip", "nabywca",
                             "nab_adres", "nab_nip",    "netto",     "vat",     "brutto",
                             "waluta",    "slownie",    "nrrach",    "mpp",     "korygowana",
                             "przyczyna", "zaplacono",  "dozaplaty", "razem"};
    const QVariantList values{
        titleOf(invoice),
        invoice.number,
        ksefNumber,
        invoice.issued,
        invoice.sold.isValid() ? QVariant(invoice.sold) : QVariant(),
        invoice.dueDate.isValid() ? QVariant(invoice.dueDate) : QVariant(),
        invoice.seller.name,
        invoice.seller.addressLines.join(QLatin1Char('\n')),
        partyNumber(invoice.seller),
        invoice.buyer.name,
        invoice.buyer.addressLines.join(QLatin1Char('\n')),
        partyNumber(invoice.buyer),
        money(net),
        money(vat),
        money(invoice.due),
        zloty ? QStringLiteral("zł") : invoice.currency,
        inWords,
        invoice.account,
        invoice.splitPayment ? QStringLiteral("mechanizm podzielonej płatności") : QString(),
        correctedText(invoice),
        invoice.reason,
        standing.claim ? money(standing.paid) : QVariant(),
        standing.claim ? money(standing.toPay()) : QVariant(),
        money(net + vat)};
    return std::make_shared<report::TableRows>(QString::fromLatin1(kInvoice), fields,
                                               QList<QVariantList>{values});
}

std::shared_ptr<report::RowSource> lineRows(const received::Invoice& invoice) {
    QList<QVariantList> rows;
    for (const received::Line& line : invoice.lines)
        rows << QVariantList{line.name,
                             line.unit,
                             optionalNumber(line.quantity),
                             priceText(line.unitPrice),
                             optionalMoney(line.net),
                             optionalMoney(line.gross),
                             line.rate,
                             stateOf(invoice, line)};
    return std::make_shared<report::TableRows>(
        QString::fromLatin1(kLines),
        QStringList{"nazwa", "jm", "ilosc", "cena", "netto", "brutto", "stawka", "stan"}, rows);
}

std::shared_ptr<report::RowSource> rateRows(const received::Invoice& invoice) {
    QList<QVariantList> rows;
    // Gross is worked out for each rate: 251,00 net and 57,73 VAT give 308,73.
    for (const received::RateSum& sum : invoice.rates)
        rows << QVariantList{sum.group, money(sum.net), money(sum.vat), money(sum.net + sum.vat)};
    return std::make_shared<report::TableRows>(
        QString::fromLatin1(kRates), QStringList{"stawka", "netto", "vat", "brutto"}, rows);
}

} // namespace

Printout printoutOf(const QSqlDatabase& db, int purchase, const QString& qrHost) {
    Query row = runStatement(db, QStringLiteral("select plik, nrksef from zakupy where id = ?"),
                             {purchase});
    if (!row.next())
        throw UserError(QStringLiteral("Tej faktury zakupowej już nie ma w bazie."));
    // Both values are taken out before finish ends the query, and row is not read after it.
    const QByteArray file = row.value(0).toByteArray();
    const QString ksefNumber = row.value(1).toString();
    row.finish();
    const received::Reading reading = received::read(file);
    if (!reading.invoice)
        throw FileError(QStringLiteral("Faktury %1 nie można wydrukować: jej pliku nie udało się "
                                       "odczytać. %2")
                            .arg(ksefNumber, reading.refusal));
    // A reference into reading, which therefore has to stay alive until the builders are done.
    const received::Invoice& invoice = *reading.invoice;
    Printout printout;
    printout.datasets = {
        {QString::fromLatin1(kInvoice),
         invoiceRow(invoice, ksefNumber, purchasepayments::standingOf(db, purchase))},
        {QString::fromLatin1(kLines), lineRows(invoice)},
        {QString::fromLatin1(kRates), rateRows(invoice)}};
    printout.ksefNumber = ksefNumber;
    // The address is worked out from the stored bytes, not from the parsed invoice, so it depends
    // on the file having been kept byte for byte as KSeF gave it.
    printout.verificationUrl = einvoice::verificationUrl(file, qrHost);
    printout.name = QStringLiteral("%1 %2").arg(titleOf(invoice), invoice.number);
    return printout;
}

} // namespace purchaseprint

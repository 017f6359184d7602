/*
 * Works out what a sales document adds up to, gives it its number and turns a draft into an issued
 * document when it is first printed. Stored rows of dok and zestaw are read into a Stored record
 * and line lists, turned into Figures according to the document's type, and then written to vaty
 * and firma for the printout. The same figure code serves unsaved lines, stored documents and the
 * print itself, because the statement runner is passed in as a function. A print goes through
 * storePrint, which repeats the single transaction of writePrint while another desk is in the way.
 * Inside that transaction the order matters: lock the row, check it, compute the figures, take the
 * number, check the number, then write.
 */
#include "core/documents/issuing.h"

#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/data/statement.h"
#include "core/documents/correction.h"
#include "core/documents/ksefexport.h"
#include "core/documents/numbering.h"
#include "core/documents/orders.h"
#include "core/documents/parties.h"
#include "core/documents/payment.h"
#include "core/errors.h"
#include "core/money/amountinwords.h"

#include <QElapsedTimer>

#include <algorithm>

namespace issuing {

namespace {

// The value the counter had, taken by the update that advances it, so that
// no two writers can take one number.
qint64 takeCounter(WriteTransaction& transaction, const QString& counter) {
    // With the counter at 7, the row becomes 8 and the caller gets 7. The column name is put into
    // the text because a placeholder cannot stand for an identifier, so `counter` must name a
    // column of nr.
    return numbering::counterValue(
        counter,
        transaction.run(QStringLiteral("update nr set %1 = %1 + 1 returning old.%1").arg(counter)));
}

// A number is given once within its kind: no other issued document of the
// kind may hold it.
void requireUniqueNumber(WriteTransaction& transaction, const QString& number, const QString& type,
                         const QVariant& document) {
    // A number of blanks counts as none. The check also covers a document that keeps its typed
    // number, since no counter guarantees one there.
    if (number.trimmed().isEmpty())
        throw DbError(QStringLiteral("Dokument nie ma numeru: wpisz numer w polu „Nr "
                                     "dokumentu”."));
    const QStringList types = numbering::typesNumberedTogether(type);
    // The order of the values must follow the question marks in the statement: the number, the
    // document's key, then one value for each type in the list.
    QVariantList params{number.trimmed(), document};
    for (const QString& each : types)
        params << each;
    // An aggregate without grouping gives one row, so a null result means that nobody holds the
    // number. The document itself is left out by its key, and "is distinct from" keeps that
    // comparison true or false even where a null is involved.
    const QVariant holder = transaction.run(
        QStringLiteral("select max(typ) from dok where nr = ? and wystawiony = 1 and "
                       "iden is distinct from ? and typ in (%1)")
            .arg(placeholders(types.size())),
        params);
    if (!holder.isNull())
        throw DbError(QStringLiteral("Numer %1 ma już wystawiony dokument „%2”: dwa dokumenty "
                                     "nie mogą mieć jednego numeru. Wpisz inny numer albo "
                                     "popraw licznik w oknie Opcje (Nr ostatnich faktur).")
                          .arg(number.trimmed(), holder.toString()));
}

// A correction is issued on the state it corrects only while that state is
// current: one issued meanwhile on the same state (on another desk, say)
// would make this one correct what is no longer there.
void requireCurrentBase(WriteTransaction& transaction, const QVariant& document,
                        const QVariant& corrected) {
    // Any other issued correction with the same korygowany blocks this one; drafts on the same
    // state do not. max() serves to name one of them in the message and to give null when there is
    // none.
    const QVariant other = transaction.run(
        QStringLiteral("select max(nr) from dok where korygowany = ? and wystawiony = 1 and typ "
                       "= ? and iden is distinct from ?"),
        {corrected, correction::type(), document});
    if (!other.isNull())
        throw DbError(QStringLiteral("Tę fakturę skorygowano w międzyczasie korektą %1: ta "
                                     "korekta dotyczy stanu sprzed niej. Usuń ją i zacznij "
                                     "korektę od nowa („Koryguj”).")
                          .arg(other.toString().trimmed()));
}

// The invoice a correction corrects names its latest correction, for the
// register: a mark beside the document, not a change of what was issued.
void markCorrected(WriteTransaction& transaction, int original, const QString& number) {
    transaction.run(QStringLiteral("update dok set skorygowana = ? where iden = ?"),
                    {number, original});
}

// The seller and the buyer as issued stay with the document, whatever later
// happens to the firm's data or the client's record.
void keepPartiesAsIssued(WriteTransaction& transaction, const QVariant& document) {
    for (const QString& statement : parties::keepAsIssuedStatements())
        transaction.run(statement, {document});
}

// The document's own VAT summary and amount due, for its printout.
void writePrintedFigures(WriteTransaction& transaction, const QVariant& document,
                         const Figures& figures) {
    // Every print writes these rows afresh, so the old ones go first; without that a reprint would
    // add a second summary beside the first.
    transaction.run(QStringLiteral("delete from vaty where iden = ?"), {document});
    // Rows are numbered from 1 in the order of the totals, so three rates get poz 1, 2 and 3.
    int position = 0;
    for (const totals::RateRow& row : figures.totals.rows)
        transaction.run(QStringLiteral("insert into vaty (iden, poz, vat, wartn, kwvat, wartb) "
                                       "values (?, ?, ?, ?, ?, ?)"),
                        {document, ++position, row.rate, decimalText(row.net), decimalText(row.vat),
                         decimalText(row.gross)});
    transaction.run(QStringLiteral("delete from firma where iden = ?"), {document});
    // For a correction the amount keeps its sign while the words do not, so a refund is stored as
    // a negative kwota with the words of the positive sum.
    transaction.run(QStringLiteral("insert into firma (iden, kwota, kwotasl) values (?, ?, ?)"),
                    {document, decimalText(figures.totals.due), figures.words});
}

} // namespace

bool issuedByPrint(const QString& type) {
    // Summaries and orders are absent on purpose of the rule: printing them does not issue them,
    // and deletable() therefore lets them go at any time. The comparison is exact, so the type
    // must come trimmed.
    static const QStringList sales{QStringLiteral("Faktura VAT"),
                                   QStringLiteral("Faktura VAT pro-forma"),
                                   QStringLiteral("Faktura VAT Marża"),
                                   QStringLiteral("Rachunek"),
                                   correction::type(),
                                   orders::advanceType(),
                                   orders::finalType()};
    return sales.contains(type);
}

QString templateOf(const QSqlDatabase& db, const QString& type, int document) {
    struct PrintKind {
        const char* type;
        const char* file;
    };
    static constexpr PrintKind kinds[] = {
        {"Zestawienie", "zestaw.fr3"},
        {"Faktura VAT", "faktura.vx.fr3"},
        {"Faktura VAT pro-forma", "proforma.fr3"},
        {"Faktura VAT Marża", "fakturamarza.fr3"},
        {"Rachunek", "rachunek.fr3"},
        {"Faktura korygująca", "korekta.fr3"},
        {"Zlecenie", "zlecenie.fr3"},
        {"Faktura zaliczkowa", "fakturazaliczkowa.fr3"},
        {"Faktura rozliczeniowa", "fakturarozliczeniowa.fr3"},
    };
    // This must come before the table, which knows a correction only by its type and could not
    // tell that the invoice behind it was a margin one. The database is asked only for
    // corrections.
    if (type == correction::type() &&
        correction::correctedBy(db, document).type == QStringLiteral("Faktura VAT Marża"))
        return QStringLiteral("korektamarza.fr3");
    // Type names hold Polish letters and need decoding as UTF-8; the file names are plain ASCII.
    for (const PrintKind& kind : kinds)
        if (type == QString::fromUtf8(kind.type))
            return QString::fromLatin1(kind.file);
    return QString();
}

QStringList missingFirmData(const QSqlDatabase& db) {
    Query firm =
        runStatement(db, QStringLiteral("select first 1 klient, nip, ulica, miasto from dane"));
    // With no row in dane at all, every item is reported as missing, and the flag keeps given()
    // from reading a query that stands on no row.
    const bool none = !firm.next();
    const auto given = [&](int column) {
        return !none && !firm.value(column).toString().trimmed().isEmpty();
    };
    QStringList missing;
    if (!given(0))
        missing << QStringLiteral("nazwa firmy");
    if (!given(1))
        missing << QStringLiteral("NIP");
    // Street or town alone is enough for an address; it is missing only when both are blank.
    if (!given(2) && !given(3))
        missing << QStringLiteral("adres");
    return missing;
}

bool deletable(const QString& type, bool issued) {
    // An issued "Faktura VAT" fails all three tests and stays; an issued "Zlecenie" passes the
    // second and an issued pro-forma the third.
    return !issued || !issuedByPrint(type) || type == QLatin1String("Faktura VAT pro-forma");
}

Figures figuresOf(const std::vector<totals::Line>& lines, const QString& type) {
    return figuresOf(totals::totalsOf(lines, totals::dueOf(type)));
}

Figures figuresOf(const totals::Totals& totals) {
    // The correction part stays empty here, which is how legalTexts later tells these figures from
    // those of a correction.
    Figures figures{totals, QString()};
    const Grosze due = figures.totals.due;
    // Zero is accepted, for instance when advances cover the whole of a final invoice; only a sum
    // below zero stops the print.
    if (due < 0)
        throw DbError(QStringLiteral("Kwota do zapłaty jest ujemna (%1 zł): dokumentu nie można "
                                     "wydrukować. Sprawdź pozycje z rabatem.")
                          .arg(formatGrosze(due)));
    if (due > kLargestGrosze)
        throw DbError(QStringLiteral("Kwota do zapłaty przekracza 999 999 999,99 zł: dokumentu nie "
                                     "można wydrukować."));
    // The words are made last, so KwotaSlownie gets only sums from zero up to the limit, the limit
    // included.
    figures.words = KwotaSlownie(due);
    return figures;
}

namespace {

// What a correction's difference prints as: per rate what it changes, the
// amount to pay or to refund, its words without the sign.
Figures figuresOfDifference(const correction::Difference& difference) {
    const Grosze due = difference.due;
    // A difference may go either way, so the limit is tested on both sides, unlike in figuresOf,
    // where a negative sum is already an error.
    if (due > kLargestGrosze || -due > kLargestGrosze)
        throw DbError(QStringLiteral("Kwota korekty przekracza 999 999 999,99 zł: dokumentu nie "
                                     "można wydrukować."));
    // The rows hold changes per rate, not whole sums, while the annex 15 mark is taken from the
    // state after the correction.
    totals::Totals changed{difference.rates, due, difference.after.annex15};
    // A due of -12300 grosze gives the words for 123,00 zł; the minus survives in totals.due, from
    // which the printout chooses between refund and payment.
    return {changed, KwotaSlownie(due < 0 ? -due : due), difference};
}

} // namespace

Figures correctionFiguresOf(const QSqlDatabase& db, int corrected, const QVariant& client,
                            const std::vector<correction::Line>& lines,
                            std::optional<Grosze> advance) {
    // The buyer comes from the client's record because the correction is still being edited; a
    // stored correction takes its buyer from the document in figuresOfStored.
    const correction::Buyer buyer = correction::clientRecord(db, client);
    // A given advance, even one of zero, chooses the calculation for a corrected advance invoice;
    // only an absent one means an ordinary correction.
    if (advance)
        return figuresOfDifference(
            orders::advanceDifference(db, corrected, buyer, lines, *advance));
    return figuresOfDifference(correction::differenceOf(db, corrected, buyer, lines));
}

namespace {

// A stored document as a print reads it.
struct Stored {
    int key = 0;
    QString type;
    QString number;
    bool issued = false;
    QDate issuedOn;
    QString payment;
    // Empty means that nothing was typed, which differs from a typed zero: only the empty case
    // lets paidUntyped decide.
    std::optional<Grosze> paid;
    QVariant client;
    QVariant corrected; // a correction's: the state it corrects
    QString reason;     // a correction's
    // A correction can carry it too, and writePrint then passes the correction to issueOnOrder as
    // well.
    QVariant order;     // an advance or final invoice's
    Grosze advance = 0; // an advance invoice's amount received
    QDate sold;         // an advance invoice's: the day it was received
};

// storedOf reads these by position, 0 to 12, so a column added or moved here has to be matched
// there. Both the locking read and the plain one use this list.
const QString kStoredColumns = QStringLiteral(
    "iden, typ, nr, wystawiony, dataw, sposobzapl, zapalaconogot, idklienta, korygowany, "
    "przyczyna, zlecenie, zaliczka, datas");

Stored storedOf(Query& row, int document) {
    // Moves the query to its row itself, so callers must pass it before any next(). No row means
    // that the document was deleted after the window opened it.
    if (!row.next())
        throw DbError(QStringLiteral("Dokumentu nie ma już w bazie danych: usunięto go w "
                                     "międzyczasie na innym stanowisku."));
    Stored stored;
    stored.key = document;
    stored.type = row.value(1).toString().trimmed();
    stored.number = row.value(2).toString().trimmed();
    // A null flag converts to 0 and so reads as a draft.
    stored.issued = row.value(3).toInt() == 1;
    stored.issuedOn = row.value(4).toDateTime().date();
    stored.payment = row.value(5).toString();
    stored.paid = scaledValue(row.value(6), 2);
    stored.client = row.value(7);
    stored.corrected = row.value(8);
    stored.reason = row.value(9).toString().trimmed();
    stored.order = row.value(10);
    stored.advance = scaledValue(row.value(11), 2).value_or(0);
    stored.sold = row.value(12).toDateTime().date();
    return stored;
}

// The lines a document's totals are made of.
std::vector<totals::Line> totalsLinesOf(Query& rows) {
    std::vector<totals::Line> lines;
    // Fields are filled by position and must stay in the column order of kTotalsLines. Amounts are
    // read at two decimal places.
    while (rows.next())
        lines.push_back({rows.value(0).toString(), rows.value(1).toString(),
                         scaledValue(rows.value(2), 2), scaledValue(rows.value(3), 2),
                         scaledValue(rows.value(4), 2), rows.value(5).toInt() == 1});
    return lines;
}

const QString kTotalsLines = QStringLiteral(
    "select nazwa, vat, wartn, kwvat, cenab, zal15 from zestaw where lp = ? order by id");
// The column list comes from correction::lineColumns(), so that it stays in step with
// correction::linesOf(), which reads the rows.
const QString kCorrectionLines = QStringLiteral("select %1 from zestaw where lp = ? order by id");

// What an advance or a final invoice adds up to: an advance the amount
// received, split over its order's rates; a final invoice its whole less
// what the order's advance invoices charged.
Figures figuresOnOrder(const Stored& document, const totals::Totals& lines,
                       const orders::Select& select) {
    if (document.order.isNull())
        throw DbError(QStringLiteral("Dokument „%1” nie wskazuje zlecenia: usuń go i wystaw go "
                                     "od nowa z rejestru zleceń.")
                          .arg(document.type));
    // An advance invoice needs only its lines and the amount received; the order's other advances
    // are not read for it.
    if (document.type == orders::advanceType())
        return figuresOf(orders::advanceTotals(lines, document.advance));
    // The advances alone: the order's own lines are not the final invoice's.
    const std::vector<orders::Advance> advances =
        orders::advancesOf(select, document.order.toInt());
    const totals::Totals charged = orders::finalTotals(lines, advances);
    // Tested before figuresOf, whose own message for a negative sum would point to discounts. With
    // lines of 1000,00 zł and a remainder of -200,00 zł, the message names advances of 1200,00 zł.
    if (charged.due < 0)
        throw DbError(QStringLiteral("Zaliczki na zlecenie (%1 zł) przewyższają wartość faktury "
                                     "rozliczeniowej (%2 zł): sprawdź jej pozycje.")
                          .arg(formatGrosze(lines.due - charged.due), formatGrosze(lines.due)));
    return figuresOf(charged);
}

// What a document's lines add up to: `select` runs a statement where the
// figures must be read (in the print's own transaction, or on their own).
Figures figuresOfStored(const QSqlDatabase& db, const Stored& document,
                        const orders::Select& select) {
    // The type in `document` decides the path, and it need not be the stored one: writePrint
    // passes the type being printed.
    if (orders::madeFromOrder(document.type)) {
        Query lines = select(kTotalsLines, {document.key});
        return figuresOnOrder(document, totals::totalsOf(totalsLinesOf(lines)), select);
    }
    if (document.type != correction::type()) {
        Query lines = select(kTotalsLines, {document.key});
        return figuresOf(totalsLinesOf(lines), document.type);
    }
    if (document.corrected.isNull())
        throw DbError(QStringLiteral("Korekta nie wskazuje faktury, którą koryguje: usuń ją i "
                                     "zacznij od nowa przyciskiem „Koryguj”."));
    Query rows = select(kCorrectionLines.arg(correction::lineColumns()), {document.key});
    const std::vector<correction::Line> lines = correction::linesOf(rows);
    const correction::Buyer buyer = correction::buyerOf(db, document.key);
    // What matters is the type of the corrected invoice, as the correction has a type of its own.
    // For an advance invoice, the correction's own zaliczka is the amount it is corrected to.
    if (correction::correctedBy(db, document.key).type == orders::advanceType())
        return figuresOfDifference(orders::advanceDifference(db, document.corrected.toInt(), buyer,
                                                             lines, document.advance));
    return figuresOfDifference(
        correction::differenceOf(db, document.corrected.toInt(), buyer, lines));
}

// What a document counts as paid when nothing was typed: an invoice or a
// bill paid in cash is paid in full as it is issued; anything else is not
// paid yet.
Grosze paidUntyped(const Print& print, const Stored& document, const Figures& figures) {
    const bool cashSale = print.issues && print.type != correction::type() &&
                          print.type != QLatin1String("Faktura VAT pro-forma") &&
                          payment::isCash(document.payment);
    // A cash invoice of 123,00 zł is stored as 123,00 paid when issued; a pro-forma, a correction
    // or a transfer sale gets 0. The explicit Grosze is needed because the literal 0 is an int.
    return cashSale ? std::max<Grosze>(figures.totals.due, 0) : 0;
}

// What a correction must have before it is issued: why it corrects (art.
// 106j ust. 2), and a date not before the invoice it corrects.
void requireCorrectionReady(const QSqlDatabase& db, const Stored& document) {
    if (document.reason.isEmpty())
        throw DbError(QStringLiteral("Podaj przyczynę korekty (pole „Przyczyna korekty”), np. "
                                     "„Zwrot towaru” albo „Błędna cena”."));
    const correction::Corrected corrected = correction::correctedBy(db, document.key);
    // The same day is allowed. A correction without a valid date skips this test.
    if (document.issuedOn.isValid() && document.issuedOn < corrected.issued)
        throw DbError(QStringLiteral("Data wystawienia korekty (%1) jest wcześniejsza niż data "
                                     "wystawienia korygowanej faktury %2 (%3): popraw datę.")
                          .arg(document.issuedOn.toString(QStringLiteral("dd.MM.yyyy")),
                               corrected.number,
                               corrected.issued.toString(QStringLiteral("dd.MM.yyyy"))));
}

// The writes of one print, in one transaction. The document's row is
// locked first: two desks printing it at once take turns.
Figures writePrint(const QSqlDatabase& db, int document, const Print& print) {
    WriteTransaction transaction(db);
    Query row =
        transaction.select(QStringLiteral("select %1 from dok where iden = ? for update with lock")
                               .arg(kStoredColumns),
                           {document});
    // Read only after the lock is held, so a desk that had to wait sees what the other one
    // committed, including its issued mark.
    const Stored stored = storedOf(row, document);
    const bool correcting = print.type == correction::type();
    // This stops the second of two first prints from taking another number. A reprint comes with
    // `issues` false and passes.
    if (print.issues && stored.issued)
        throw DbError(QStringLiteral("Ten dokument został już wystawiony: otwórz go ponownie, "
                                     "aby wydrukować kopię."));
    if (print.issues && correcting)
        requireCorrectionReady(db, stored);
    // The row in dok still has its old type until the update below, so the figures are computed on
    // a copy that carries the type being printed.
    Stored printed = stored;
    printed.type = print.type;
    if (print.issues &&
        (orders::madeFromOrder(print.type) || (correcting && !stored.order.isNull())))
        orders::issueOnOrder(transaction,
                             {document, print.type, stored.order.toInt(), stored.advance,
                              stored.sold, stored.issuedOn, stored.corrected.toInt(),
                              correcting ? correction::correctedBy(db, document).type : QString()});
    // Computed before the counter is touched: a document whose sum is refused fails here, and the
    // counter is not held while the lines are read.
    const Figures figures =
        figuresOfStored(db, printed, [&](const QString& statement, const QVariantList& params) {
            return transaction.select(statement, params);
        });

    // The number stored so far stays unless this is an order, which gets its number from
    // numberOrder, or the print names a counter. A reprint without a counter thus keeps its
    // number.
    QString number = stored.number;
    if (print.type == orders::orderType()) {
        number = orders::numberOrder(transaction, document, print.today);
    } else if (!print.counter.isEmpty()) {
        const qint64 taken = takeCounter(transaction, print.counter);
        const QVariant scheme = transaction.run(QStringLiteral("select max(nrfak9) from nr"));
        number = numbering::seriesNumber(print.type, taken, scheme, print.today);
    }
    // Both checks wait until the number is settled, so typed and counted numbers pass the same
    // test. If either throws, the counter's advance is dropped with the rest of the transaction.
    if (print.issues) {
        requireUniqueNumber(transaction, number, print.type, document);
        if (correcting)
            requireCurrentBase(transaction, document, stored.corrected);
    }
    // A stored amount wins, zero included; the cash rule applies only where the column is empty.
    const Grosze paid = stored.paid.value_or(paidUntyped(print, stored, figures));
    // The condition groups as (issues or already issued) ? 1 : 0, so a reprint cannot turn an
    // issued document back into a draft.
    transaction.run(QStringLiteral("update dok set nr = ?, typ = ?, wystawiony = ?, "
                                   "zapalaconogot = ? where iden = ?"),
                    {number.trimmed(), print.type, print.issues || stored.issued ? 1 : 0,
                     decimalText(paid), document});
    // Done at issue only; on a reprint, today's firm and client data would otherwise replace those
    // the document was issued with.
    if (print.issues)
        keepPartiesAsIssued(transaction, document);
    if (print.issues && correcting)
        markCorrected(transaction, correction::originalOf(db, document), number.trimmed());
    writePrintedFigures(transaction, document, figures);
    transaction.commit();
    return figures;
}

QString buyerLine(const correction::Buyer& buyer) {
    QStringList parts;
    // Postcode and town form one part, trimmed as a whole, so a lone town leaves no leading space
    // and an empty pair leaves no stray comma. Full data give: name, street, 00-001 Warszawa, NIP:
    // and the number.
    for (const QString& part :
         {buyer.name, buyer.street, QStringLiteral("%1 %2").arg(buyer.postcode, buyer.town)})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    if (!buyer.nip.trimmed().isEmpty())
        parts << QStringLiteral("NIP: ") + buyer.nip.trimmed();
    return parts.join(QStringLiteral(", "));
}

// What a correction's printout says of itself (art. 106j ust. 2).
std::vector<std::pair<QString, QString>> correctionTexts(const QSqlDatabase& db, int document,
                                                         const correction::Difference& difference) {
    const correction::Corrected corrected = correction::correctedBy(db, document);
    QString invoice =
        QStringLiteral("Korekta faktury %1 z dnia %2")
            .arg(corrected.number, corrected.issued.toString(QStringLiteral("dd.MM.yyyy")));
    // The KSeF number is added only when one is found and is not empty; otherwise the sentence
    // ends at the date.
    if (const auto number = ksef::numberFor(db, corrected.document); number && !number->isEmpty())
        invoice += QStringLiteral(", numer KSeF: ") + *number;
    const Grosze due = difference.due;
    const QString amount = formatGrosze(due < 0 ? -due : due) + QStringLiteral(" zł");
    // All three names are returned each time, NabywcaPrzed with an empty text when the buyer is
    // unchanged. A difference of exactly zero reads as an amount to pay.
    return {{QStringLiteral("FakturaKorygowana"), invoice},
            {QStringLiteral("NabywcaPrzed"), difference.buyerChanged
                                                 ? QStringLiteral("Dane nabywcy przed korektą: ") +
                                                       buyerLine(difference.buyerBefore)
                                                 : QString()},
            {QStringLiteral("KwotaKorekty"),
             (due < 0 ? QStringLiteral("Do zwrotu: ") : QStringLiteral("Do zapłaty: ")) + amount}};
}

// Takes no lock, so the answer may be out of date by the time it is used; deleteDraft checks again
// when it writes.
Stored readStored(const QSqlDatabase& db, int document) {
    Query row = runStatement(
        db, QStringLiteral("select %1 from dok where iden = ?").arg(kStoredColumns), {document});
    return storedOf(row, document);
}

} // namespace

Figures orderFiguresOf(const QSqlDatabase& db, const QString& type, int order, Grosze advance,
                       const std::vector<totals::Line>& lines) {
    // Only the fields that figuresOnOrder uses are filled, as the invoice may not be stored yet.
    // The key stays 0 and must not be relied on along this path.
    Stored document;
    document.type = type;
    document.order = order;
    document.advance = advance;
    return figuresOnOrder(document, totals::totalsOf(lines),
                          [&db](const QString& statement, const QVariantList& params) {
                              return runStatement(db, statement, params);
                          });
}

Figures figuresOf(const QSqlDatabase& db, int document) {
    // Statements run directly on the connection here, while writePrint hands in its transaction;
    // the calculation between them is shared, so preview and print follow the same rules.
    return figuresOfStored(db, readStored(db, document),
                           [&](const QString& statement, const QVariantList& params) {
                               return runStatement(db, statement, params);
                           });
}

std::vector<std::pair<QString, QString>> legalTexts(const QSqlDatabase& db, int document,
                                                    const Figures& figures) {
    // The firm as the document names it: as issued, once it is.
    const parties::Party firm = parties::sellerOf(db, document);
    const auto firmValue = [&](const char* field) { return firm.value(QLatin1String(field)); };
    std::vector<std::pair<QString, QString>> texts;
    const auto occurs = [&](const char* rate) {
        return std::any_of(figures.totals.rows.begin(), figures.totals.rows.end(),
                           [rate](const totals::RateRow& row) {
                               // A rate whose net sums to zero brings no note. On a correction the
                               // rows are differences, so it is a change in that rate's net that
                               // counts.
                               return row.rate == QLatin1String(rate) && row.net != 0;
                           });
    };
    QStringList notes;
    if (occurs("zw."))
        notes << QStringLiteral("Podstawa zwolnienia z VAT: ") +
                     firmValue("PODSTAWAZW").toString().trimmed();
    if (occurs("np UE"))
        notes << QStringLiteral("odwrotne obciążenie");
    // Sent even when there are no notes, as an empty text.
    texts.emplace_back(QStringLiteral("Adnotacje"), notes.join(QLatin1Char('\n')));
    // The empty text goes out for a firm that is not exempt. For an exempt one the name is left
    // out of the list, so nothing here replaces the template's wording.
    if (firmValue("ZWOLNIONY").toInt() != 1)
        texts.emplace_back(QStringLiteral("ZwolnienieVAT"), QString());
    texts.emplace_back(QStringLiteral("PodzielonaPlatnosc"),
                       totals::paidBySplitPayment(figures.totals)
                           ? QStringLiteral("mechanizm podzielonej płatności")
                           : QString());
    // Present only in figures made by figuresOfDifference, so ordinary documents skip these texts.
    if (figures.correction)
        for (auto& text : correctionTexts(db, document, *figures.correction))
            texts.push_back(std::move(text));
    for (auto& text : orders::printedTexts(db, document))
        texts.push_back(std::move(text));
    return texts;
}

QString outdatedRateLine(const QSqlDatabase& db, int document, const QDate& issued) {
    // An invalid date has the year 0 in Qt and ends here too, with no line reported.
    if (issued.year() <= 2010)
        return QString();
    Query line =
        runStatement(db,
                     QStringLiteral("select first 1 nazwa, trim(vat) from zestaw where "
                                    "lp = ? and trim(vat) in ('22', '7', '3') order by id"),
                     {document});
    if (!line.next())
        return QString();
    // A line "Papier" at 22 gives "Papier (22%)". Both values go into one arg() call, so a percent
    // sign with a digit in the name is not taken for a placeholder.
    return QStringLiteral("%1 (%2%)").arg(line.value(0).toString(), line.value(1).toString());
}

Figures storePrint(const QSqlDatabase& db, int document, const Print& print) {
    // Desks issuing at the same moment take the counter one after another:
    // the one that waited finds it changed and stores its print again on
    // the new value, which gives it the next number. A desk holding the
    // counter longer than the wait (hung in the middle of its own print)
    // stops the attempts.
    QElapsedTimer waited;
    // Started once, outside the loop, so the limit covers all attempts together and not each one.
    waited.start();
    for (;;) {
        try {
            // Each attempt is a new transaction that reads the document again, so nothing from a
            // failed try is carried over. Errors other than a write conflict leave the loop at
            // once.
            return writePrint(db, document, print);
        } catch (const WriteConflict&) {
            // Looked at only after a conflict, so at least one attempt is made. The timer counts
            // milliseconds, hence the factor of 1000.
            if (waited.elapsed() >= kLockWaitSeconds * 1000)
                throw DbError(QStringLiteral("Numer dokumentu pobiera w tej chwili inne "
                                             "stanowisko i nie skończyło w ciągu %1 s. Nic nie "
                                             "zapisano: wydrukuj dokument ponownie za chwilę.")
                                  .arg(kLockWaitSeconds));
        }
    }
}

Figures storedFigures(const QSqlDatabase& db, int document) {
    // Worked out before anything is written, so a document whose lines are refused throws here and
    // stores nothing.
    const Figures figures = figuresOf(db, document);
    Query stored =
        runStatement(db, QStringLiteral("select count(*) from firma where iden = ?"), {document});
    // The row in firma serves as the sign that figures were stored, since writePrintedFigures
    // inserts one even for a document with no VAT rows.
    if (stored.next() && stored.value(0).toInt() == 0) {
        WriteTransaction transaction(db);
        writePrintedFigures(transaction, document, figures);
        transaction.commit();
    }
    return figures;
}

void deleteDraft(const QSqlDatabase& db, int document) {
    const Stored stored = readStored(db, document);
    // An early answer from the unlocked read; the conditions of the final delete guard against a
    // change after this point.
    if (!deletable(stored.type, stored.issued))
        throw DbError(QStringLiteral("Wystawionego dokumentu nie można usunąć."));
    WriteTransaction transaction(db);
    // Any document pointing to the order blocks its deletion, drafts included, because they would
    // be left naming an order that is gone.
    if (stored.type == orders::orderType() &&
        transaction
            .select(QStringLiteral("select first 1 iden from dok where zlecenie = ?"), {document})
            .next())
        throw DbError(QStringLiteral("Ze zlecenia wystawiono już dokumenty (faktury zaliczkowe "
                                     "albo ich projekty): zlecenia nie można usunąć. Można je "
                                     "anulować."));
    // The lines go before it is known whether the document itself may go. That is sound only
    // because both deletes share the transaction: a throw below skips the commit and the lines
    // stay.
    transaction.run(QStringLiteral("delete from zestaw where lp = ?"), {document});
    // Only as it was read: a draft issued on another desk meanwhile stays.
    const QVariant removed = transaction.run(
        QStringLiteral("delete from dok where iden = ? and wystawiony is not distinct from ? and "
                       "trim(coalesce(typ, '')) = ? returning iden"),
        {document, stored.issued ? 1 : 0, stored.type});
    // The delete returns the key of the row it removed, so null means that no row matched the
    // state read at the start.
    if (removed.isNull())
        throw DbError(QStringLiteral("Dokumentu nie usunięto: w międzyczasie zmieniono go na "
                                     "innym stanowisku (np. wystawiono). Otwórz rejestr "
                                     "ponownie."));
    transaction.commit();
}

} // namespace issuing

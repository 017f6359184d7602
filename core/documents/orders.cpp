/*
 * Takes an order from its summary to its settlement: makes it, drafts advance and final invoices
 * from it, and moves its state as invoices are issued on it. What is paid and what remains is not
 * stored; standingOf works it out from the order's lines, its issued advances and their
 * corrections. Drafting leaves the order as it is. issueOnOrder repeats the checks on the order
 * inside the caller's transaction, after numberOrder has locked the order's row. The same reading
 * code serves a plain connection and a transaction, through a Select.
 */
#include "core/documents/orders.h"

#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/data/statement.h"
#include "core/documents/numbering.h"
#include "core/documents/payment.h"
#include "core/errors.h"
#include "core/money/money.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <map>

namespace orders {

// This and the next two names are static locals, built at first use and kept until the program
// ends, so the returned reference stays valid.
const QString& orderType() {
    static const QString type = QStringLiteral("Zlecenie");
    return type;
}

const QString& advanceType() {
    static const QString type = QStringLiteral("Faktura zaliczkowa");
    return type;
}

const QString& finalType() {
    static const QString type = QStringLiteral("Faktura rozliczeniowa");
    return type;
}

// A correction is not counted here, even when it names an order.
bool madeFromOrder(const QString& type) {
    return type == advanceType() || type == finalType();
}

QString stateText(State state) {
    switch (state) {
    case State::Settled:
        return QStringLiteral("rozliczone");
    case State::Cancelled:
        return QStringLiteral("anulowane");
    // Open leaves the switch for the return below, which also gives a text for a value outside the
    // enum.
    case State::Open:
        break;
    }
    return QStringLiteral("otwarte");
}

// Adds the amounts as advancesOf sets them, that is after corrections. Without advances the sum is
// 0.
Grosze Standing::advanced() const {
    Grosze sum = 0;
    for (const Advance& advance : advances)
        sum += advance.amount;
    return sum;
}

namespace {

QString date(const QDate& day) {
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

QString zl(Grosze amount) {
    return formatGrosze(amount) + QStringLiteral(" zł");
}

// The handle is captured by value, and copies of a QSqlDatabase share one connection, so the
// returned function does not depend on the caller's variable.
Select selectOn(const QSqlDatabase& db) {
    return [db](const QString& statement, const QVariantList& params) {
        return runStatement(db, statement, params);
    };
}

// The transaction is captured by reference and must outlive the returned function. Reads made this
// way also see what the transaction has written and not yet committed.
Select selectIn(WriteTransaction& transaction) {
    return [&transaction](const QString& statement, const QVariantList& params) {
        return transaction.select(statement, params);
    };
}

// A document's lines as its totals take them.
totals::Totals totalsOfLines(const Select& select, int document) {
    // Amounts are taken as stored, not computed again from quantity and price. One that cannot be
    // read goes on as an empty optional, which totalsOf has to judge. The rate is trimmed so that
    // blanks do not set it apart from the same rate on another line.
    Query rows = select(QStringLiteral("select nazwa, vat, wartn, kwvat, cenab, zal15 from zestaw "
                                       "where lp = ? order by id"),
                        {document});
    std::vector<totals::Line> lines;
    while (rows.next())
        lines.push_back({rows.value(0).toString(), rows.value(1).toString().trimmed(),
                         scaledValue(rows.value(2), 2), scaledValue(rows.value(3), 2),
                         scaledValue(rows.value(4), 2), rows.value(5).toInt() == 1});
    return totals::totalsOf(lines);
}

// The document that settled the order, if any: its final invoice, or the
// advance invoice that paid what was left.
int settlingDocument(const Select& select, int order, const std::vector<Advance>& advances,
                     const totals::Totals& value, State state) {
    // An issued final invoice is the answer whatever state is stored, so it is looked for before
    // the advances.
    Query final = select(QStringLiteral("select first 1 iden from dok where zlecenie = ? and typ "
                                        "= ? and wystawiony = 1"),
                         {order, finalType()});
    if (final.next())
        return final.value(0).toInt();
    Grosze advanced = 0;
    for (const Advance& advance : advances)
        advanced += advance.amount;
    // Without a final invoice, the last advance settled the order only if the stored state agrees
    // and the advances add up to exactly its value. With a value of 1 000,00 and advances of
    // 400,00 and 600,00 it is the second one. back() is the latest because advancesOf reads them
    // by date of issue.
    if (state == State::Settled && !advances.empty() && advanced == value.due)
        return advances.back().document;
    return 0;
}

State stateOf(const QVariant& stored) {
    // A null reads as 0 and so as Open. An order that has not been numbered yet, which has a null
    // here, therefore passes the checks for an open one.
    switch (stored.toInt()) {
    case 1:
        return State::Settled;
    case 2:
        return State::Cancelled;
    default:
        return State::Open;
    }
}

// `what` stands before "nie można już wystawić" in the message, so callers pass the invoice's name
// in the genitive ("faktury zaliczkowej").
void requireOpen(const Standing& order, const QString& what) {
    if (order.state != State::Open)
        throw DbError(QStringLiteral("Zlecenie %1 jest %2: %3 nie można już wystawić.")
                          .arg(order.number, stateText(order.state), what));
}

// An amount equal to what remains passes: that is the advance which settles the order.
void requireAdvanceFits(const Standing& order, Grosze amount) {
    if (amount <= 0)
        throw DbError(QStringLiteral("Kwota zaliczki musi być większa od zera (pole „Kwota "
                                     "zaliczki”)."));
    if (amount > order.remaining())
        throw DbError(QStringLiteral("Zaliczka %1 przekracza to, co pozostało do zapłaty ze "
                                     "zlecenia %2: %3 (wartość %4, zaliczki %5).")
                          .arg(zl(amount), order.number, zl(order.remaining()), zl(order.value.due),
                               zl(order.advanced())));
}

// The date of receipt is needed in every case, but it is compared only with a valid date of issue.
// Receipt and issue on the same day are allowed.
void requireReceivedBy(const QDate& received, const QDate& issued) {
    if (!received.isValid())
        throw DbError(QStringLiteral("Podaj datę otrzymania zaliczki (pole „Data otrzymania "
                                     "zaliczki”)."));
    if (issued.isValid() && received > issued)
        throw DbError(QStringLiteral("Data otrzymania zaliczki (%1) jest późniejsza niż data "
                                     "wystawienia faktury (%2): fakturę zaliczkową wystawia się "
                                     "po otrzymaniu zapłaty.")
                          .arg(date(received), date(issued)));
}

// The lines of `from` copied to `to`, in their order, each a line of its own.
void copyLines(WriteTransaction& transaction, const QVariant& from, const QVariant& to) {
    // lp is the document that owns a line. The amounts are copied as stored, so the copy adds up
    // to what the source does. The parameters follow the question marks: the new owner comes
    // first, the source second.
    transaction.run(
        QStringLiteral("insert into zestaw (lp, nazwa, symbol, jednostka, pkwiu, ilosc, "
                       "cenan, vat, wartn, kwvat, cenab, zal15) select ?, nazwa, "
                       "symbol, jednostka, pkwiu, ilosc, cenan, vat, wartn, kwvat, "
                       "cenab, zal15 from zestaw where lp = ? order by id"),
        {to, from});
}

// A new draft made from the order, with the order's buyer and lines.
int insertDraft(const QSqlDatabase& db, const Standing& order, const QString& type,
                const QDate& today, const QDate& sold, std::optional<Grosze> advance) {
    const payment::Defaults paid = payment::defaultsOf(db);
    WriteTransaction transaction(db);
    // For an advance, `sold` is the day the money was received; it goes to datas, where advancesOf
    // and printedTexts look for it. The term of payment is then today, and zaliczka and
    // zapalaconogot both hold the amount. For a final invoice these two stay null and the term
    // comes from the payment defaults. With wystawiony at 0 the queries for issued documents leave
    // the draft out.
    const QVariant document = transaction.run(
        QStringLiteral("insert into dok (typ, nr, dataw, datas, termin, sposobzapl, miejscew, "
                       "idklienta, zlecenie, zaliczka, zapalaconogot, wystawiony) select ?, ?, ?, "
                       "?, ?, ?, (select first 1 miasto from dane), idklienta, iden, ?, ?, 0 "
                       "from dok where iden = ? returning iden"),
        {type, numbering::offeredNumber(db, type, today), QDateTime(today, QTime(0, 0)),
         QDateTime(sold, QTime(0, 0)),
         QDateTime(advance ? today : paid.dueFrom(today), QTime(0, 0)), paid.form,
         advance ? QVariant(decimalText(*advance)) : QVariant(),
         advance ? QVariant(decimalText(*advance)) : QVariant(), order.order});
    // The new row is selected from the order's own row, so when the order is gone nothing is
    // inserted and no key comes back.
    if (document.isNull())
        throw DbError(QStringLiteral("Zlecenia nie ma już w bazie danych: usunięto je w "
                                     "międzyczasie na innym stanowisku."));
    // The lines are copied before the commit, so that the draft and its lines are stored together.
    copyLines(transaction, order.order, document);
    transaction.commit();
    return document.toInt();
}

// The order may not have a number yet, so the message has a text to stand in for it.
void requireValue(const Standing& order) {
    if (order.value.due <= 0)
        throw DbError(
            QStringLiteral("Zlecenie %1 nie ma wartości: dodaj jego pozycje.")
                .arg(order.number.isEmpty() ? QStringLiteral("(bez numeru)") : order.number));
}

} // namespace

std::unordered_map<int, Overview> overviewsOf(const QSqlDatabase& db,
                                              const std::vector<int>& keys) {
    // Serves a whole list of orders with three queries for each group of keys, instead of working
    // out a full standing for each order.
    std::unordered_map<int, Overview> overviews;
    // May also collect lines of keys that are not orders; the last loop looks up only the keys
    // that have an overview.
    std::map<int, std::vector<totals::Line>> linesPerRate;
    for (const QString& list : keyLists(keys)) {
        Query orders = runStatement(
            db,
            QStringLiteral("select d.iden, d.stanzlec, k.klient from dok d left join "
                           "kontrachent k on k.idk = d.idklienta where d.iden in (%1) and "
                           "d.typ = ?")
                .arg(list),
            {orderType()});
        // This query decides what is returned: a key that is missing or belongs to another type of
        // document gets no entry.
        while (orders.next())
            overviews[orders.value(0).toInt()] = {orders.value(2).toString().trimmed(),
                                                  stateOf(orders.value(1))};
        // Summed per rate, the lines give the totals they give one by one.
        Query lines = runStatement(
            db, QStringLiteral("select lp, vat, sum(wartn), sum(kwvat), sum(cenab) from zestaw "
                               "where lp in (%1) group by lp, vat")
                    .arg(list));
        while (lines.next())
            linesPerRate[lines.value(0).toInt()].push_back(
                {QString(), lines.value(1).toString().trimmed(), scaledValue(lines.value(2), 2),
                 scaledValue(lines.value(3), 2), scaledValue(lines.value(4), 2)});
        Query paid = runStatement(
            db,
            QStringLiteral("select zlecenie, sum(zaliczka) from dok where zlecenie in (%1) "
                           "and typ = ? and wystawiony = 1 group by zlecenie")
                .arg(list),
            {advanceType()});
        // Looked up with find, since operator[] would add an entry for a document that is not an
        // order.
        while (paid.next())
            if (const auto order = overviews.find(paid.value(0).toInt()); order != overviews.end())
                order->second.advanced = scaledValue(paid.value(1), 2).value_or(0);
    }
    for (auto& [key, overview] : overviews) {
        // Caught order by order, so that one whose lines cannot be totalled does not take the
        // others' overviews away.
        try {
            overview.value = totals::totalsOf(linesPerRate[key]).due;
        } catch (const UserError&) {
            overview.value = 0; // a line without its amounts: no value yet
        }
    }
    return overviews;
}

QString invoicesText(const Standing& order) {
    QStringList lines;
    // The texts are given to one arg call, which fills all places in a single pass. A percent sign
    // followed by a digit inside a document's number is then not taken for another place.
    for (const Advance& advance : order.advances)
        lines << QStringLiteral("Faktura zaliczkowa %1 z dnia %2: zaliczka %3 otrzymana %4%5")
                     .arg(advance.number, date(advance.issued), zl(advance.amount),
                          date(advance.received),
                          advance.ksefNumber.isEmpty()
                              ? QString()
                              : QStringLiteral(", numer KSeF ") + advance.ksefNumber);
    // A settling key other than the last advance's belongs to the final invoice. The check for an
    // empty list comes first because back() needs an element.
    if (order.settledBy != 0 &&
        (order.advances.empty() || order.settledBy != order.advances.back().document))
        lines << QStringLiteral("Rozliczone fakturą rozliczeniową.");
    else if (order.settledBy != 0)
        lines << QStringLiteral("Rozliczone ostatnią fakturą zaliczkową (zaliczki pokryły całą "
                                "wartość).");
    if (lines.isEmpty())
        lines << QStringLiteral("Nie wystawiono jeszcze faktur do tego zlecenia.");
    return lines.join(QLatin1Char('\n'));
}

std::vector<std::pair<QString, QString>> printedTexts(const QSqlDatabase& db, int document) {
    Query row = runStatement(db,
                             QStringLiteral("select d.typ, d.zlecenie, d.zaliczka, d.datas, "
                                            "z.dataw from dok d left join dok z on z.iden = "
                                            "d.zlecenie where d.iden = ?"),
                             {document});
    // A document that names no order, or is neither an advance nor a final invoice, gets no texts
    // at all. Otherwise the order must still be there, as standingOf throws when it is not.
    if (!row.next() || row.value(1).isNull() || !madeFromOrder(row.value(0).toString().trimmed()))
        return {};
    const QString type = row.value(0).toString().trimmed();
    const Grosze amount = scaledValue(row.value(2), 2).value_or(0);
    const QDate received = row.value(3).toDate();
    const QDate ordered = row.value(4).toDate();
    const Standing order = standingOf(db, row.value(1).toInt());
    row.finish();
    const QString orderText =
        type == advanceType()
            ? QStringLiteral("Zaliczka %1 otrzymana %2 na poczet zamówienia (zlecenie %3 z dnia "
                             "%4) o wartości brutto %5; pozycje zamówienia poniżej.")
                  .arg(zl(amount), date(received), order.number, date(ordered), zl(order.value.due))
            : QStringLiteral("Rozliczenie zlecenia %1 z dnia %2: pozycje w pełnej wartości, "
                             "do zapłaty pozostaje ich wartość pomniejszona o otrzymane "
                             "zaliczki.")
                  .arg(order.number, date(ordered));
    QStringList settled;
    Grosze advanced = 0;
    Grosze advancedTax = 0;
    // An advance invoice lists the others only when it settles the order.
    const bool listsAdvances = type == finalType() || order.settledBy == document;
    for (const Advance& advance : order.advances) {
        // The document being printed is left out, since an advance that settles the order does not
        // list itself.
        if (advance.document == document || !listsAdvances)
            continue;
        // The tax is added up from what each rate was charged, corrections included. Computing it
        // from the advance's amount could differ by rounding.
        Grosze tax = 0;
        for (const advances::RateShare& share : advance.shares)
            tax += share.vat;
        advanced += advance.amount;
        advancedTax += tax;
        settled << QStringLiteral("%1 z dnia %2%3: %4, w tym VAT %5")
                       .arg(advance.number, date(advance.issued),
                            advance.ksefNumber.isEmpty()
                                ? QString()
                                : QStringLiteral(" (numer KSeF ") + advance.ksefNumber +
                                      QLatin1Char(')'),
                            zl(advance.amount), zl(tax));
    }
    // What the final invoice deducts (art. 106f ust. 3): the advances
    // received and the tax they were charged.
    QString advancesText;
    if (!settled.isEmpty())
        advancesText =
            QStringLiteral("Rozliczone faktury zaliczkowe:\n") + settled.join(QLatin1Char('\n')) +
            QStringLiteral("\nRazem zaliczki: %1, w tym VAT %2").arg(zl(advanced), zl(advancedTax));
    // Both names are returned even when there are no advances to list; the second text is then
    // empty.
    return {{QStringLiteral("Zamowienie"), orderText}, {QStringLiteral("Zaliczki"), advancesText}};
}

// Each advance invoice of the order as it stands after its issued
// corrections: the amount of its latest state, and per rate what its issue
// and each correction charged (a correction's printed figures are what it
// changes). A correction of the final invoice names the order too; it is
// in no advance's chain.
std::vector<Advance> advancesOf(const Select& select, int order) {
    std::vector<Advance> issued;
    std::map<int, int> correctedBy; // a state -> the correction issued on it
    std::map<int, Grosze> amountOf; // a state's amount
    // Read by date of issue and then by key, so the last element is the latest advance, on which
    // settlingDocument, invoicesText and issueAdvanceCorrection rely. The left join keeps an
    // advance that has no row in ksef.
    Query rows = select(QStringLiteral("select d.iden, d.typ, d.nr, d.dataw, d.datas, d.zaliczka, "
                                       "d.korygowany, k.iden, k.nrksef from dok d left join ksef "
                                       "k on k.iden = d.iden where d.zlecenie = ? and d.typ in "
                                       "(?, ?) and d.wystawiony = 1 order by d.dataw, d.iden"),
                        {order, advanceType(), QStringLiteral("Faktura korygująca")});
    while (rows.next()) {
        const int key = rows.value(0).toInt();
        // Kept for corrections as well as advances, because the amount that counts is the one of
        // the last document in a chain.
        amountOf[key] = scaledValue(rows.value(5), 2).value_or(0);
        // A correction adds no advance of its own. It only leaves a link from the document it
        // corrects, named in korygowany, to itself.
        if (rows.value(1).toString().trimmed() != advanceType()) {
            if (!rows.value(6).isNull())
                correctedBy[rows.value(6).toInt()] = key;
            continue;
        }
        Advance advance;
        advance.document = key;
        advance.number = rows.value(2).toString().trimmed();
        advance.issued = rows.value(3).toDate();
        advance.received = rows.value(4).toDate();
        // The joined key is null only when there is no ksef row, so an advance counts as exported
        // even while its KSeF number is still empty.
        advance.exported = !rows.value(7).isNull();
        advance.ksefNumber = rows.value(8).toString().trimmed();
        issued.push_back(std::move(advance));
    }
    std::map<int, size_t> chainOf; // every state of an advance -> the advance
    for (size_t i = 0; i < issued.size(); ++i) {
        // Follows the links to the latest state. If 14 corrects advance 10 and 17 corrects 14, all
        // three keys lead to the same advance, and its amount is the one stored with 17. The limit
        // on steps also ends the walk if the links ever form a circle.
        int state = issued[i].document;
        chainOf[state] = i;
        // At most one issued correction continues a state; a chain is
        // never longer than the documents read.
        for (size_t step = 0; correctedBy.contains(state) && step < amountOf.size(); ++step) {
            state = correctedBy[state];
            chainOf[state] = i;
        }
        issued[i].amount = amountOf[state];
    }
    // Sorted by document and position, so the rates of an advance stand in the order in which they
    // are first met.
    Query shares = select(QStringLiteral("select v.iden, v.vat, v.wartn, v.kwvat, v.wartb from "
                                         "vaty v join dok d on d.iden = v.iden where d.zlecenie = "
                                         "? and d.typ in (?, ?) and d.wystawiony = 1 order by "
                                         "v.iden, v.poz"),
                          {order, advanceType(), QStringLiteral("Faktura korygująca")});
    while (shares.next()) {
        const auto advance = chainOf.find(shares.value(0).toInt());
        if (advance == chainOf.end())
            continue;
        // The share is filled as rate, gross, net and VAT, while the query gives net, VAT and
        // gross in columns 2, 3 and 4; hence the order 4, 2, 3.
        const advances::RateShare share{shares.value(1).toString().trimmed(),
                                        scaledValue(shares.value(4), 2).value_or(0),
                                        scaledValue(shares.value(2), 2).value_or(0),
                                        scaledValue(shares.value(3), 2).value_or(0)};
        // A row of zeros would only add a rate on which nothing was charged.
        if (share.gross == 0 && share.net == 0 && share.vat == 0)
            continue;
        std::vector<advances::RateShare>& held = issued[advance->second].shares;
        auto same = std::find_if(held.begin(), held.end(), [&](const advances::RateShare& each) {
            return each.rate == share.rate;
        });
        if (same == held.end()) {
            held.push_back(share);
        } else {
            // A correction's figures carry their sign, so adding them gives what is charged now.
            // Gross 123,00 with a correction of -24,60 leaves 98,40, and net 100,00 with -20,00
            // leaves 80,00.
            same->gross += share.gross;
            same->net += share.net;
            same->vat += share.vat;
        }
    }
    return issued;
}

Standing standingOf(const QSqlDatabase& db, int order) {
    return standingOf(selectOn(db), order);
}

Standing standingOf(const Select& select, int order) {
    Query row = select(QStringLiteral("select typ, nr, stanzlec from dok where iden = ?"), {order});
    // A key that belongs to another type of document is refused with the same message as one that
    // is gone.
    if (!row.next() || row.value(0).toString().trimmed() != orderType())
        throw DbError(QStringLiteral("Zlecenia nie ma już w bazie danych: usunięto je w "
                                     "międzyczasie na innym stanowisku."));
    Standing standing;
    standing.order = order;
    standing.number = row.value(1).toString().trimmed();
    standing.state = stateOf(row.value(2));
    row.finish();
    standing.value = totalsOfLines(select, order);
    standing.advances = advancesOf(select, order);
    // Comes last because it needs the value, the advances and the state set above.
    standing.settledBy =
        settlingDocument(select, order, standing.advances, standing.value, standing.state);
    return standing;
}

// Shares an advance out over the rates of the order. The result has a row for each row of the
// order, in the same order, with zeros where the split gave a rate nothing. advanceDifference
// relies on this when it pairs rows by index.
totals::Totals advanceTotals(const totals::Totals& order, Grosze amount) {
    const std::vector<advances::RateShare> shares = advances::split(order, amount);
    totals::Totals charged;
    charged.annex15 = order.annex15;
    charged.due = amount;
    for (const totals::RateRow& row : order.rows) {
        totals::RateRow share{row.rate};
        for (const advances::RateShare& each : shares)
            if (each.rate == row.rate)
                share = {each.rate, each.net, each.vat, each.gross};
        charged.rows.push_back(share);
    }
    return charged;
}

// The shares of each advance already include its corrections, so what is settled is the advances
// as they stand now, not as they were first issued.
totals::Totals finalTotals(const totals::Totals& whole, const std::vector<Advance>& advances) {
    std::vector<std::vector<advances::RateShare>> paid;
    for (const Advance& advance : advances)
        paid.push_back(advance.shares);
    const advances::Settlement settlement = advances::settle(whole, paid);
    totals::Totals charged;
    charged.annex15 = whole.annex15;
    charged.due = settlement.due;
    for (const advances::RateShare& rate : settlement.rates)
        charged.rows.push_back({rate.rate, rate.net, rate.vat, rate.gross});
    return charged;
}

namespace {

// An invoice made from the order names the order's buyer.
void requireBuyer(const QSqlDatabase& db, const Standing& order) {
    // insertDraft copies the buyer from the order's row without looking at it, so an order without
    // one has to be stopped before.
    Query buyer =
        runStatement(db, QStringLiteral("select idklienta from dok where iden = ?"), {order.order});
    if (!buyer.next() || buyer.value(0).isNull())
        throw DbError(QStringLiteral("Zlecenie %1 nie ma zamawiającego: otwórz je i wybierz "
                                     "nabywcę.")
                          .arg(order.number));
}

} // namespace

int startAdvance(const QSqlDatabase& db, int order, Grosze amount, const QDate& received,
                 const QDate& today) {
    // The checks from requireOpen on are made again in issueOnOrder, because the order can change
    // between draft and issue. Made here too, they spare the user a draft that could not be
    // issued.
    const Standing standing = standingOf(db, order);
    requireBuyer(db, standing);
    requireOpen(standing, QStringLiteral("faktury zaliczkowej"));
    requireValue(standing);
    requireAdvanceFits(standing, amount);
    requireReceivedBy(received, today);
    // The date of receipt takes the place of the date of sale.
    return insertDraft(db, standing, advanceType(), today, received, amount);
}

int startFinal(const QSqlDatabase& db, int order, const QDate& today) {
    const Standing standing = standingOf(db, order);
    requireBuyer(db, standing);
    requireOpen(standing, QStringLiteral("faktury rozliczeniowej"));
    // `advances` holds issued invoices only, so an advance that is still a draft does not allow a
    // final invoice.
    if (standing.advances.empty())
        throw DbError(QStringLiteral("Na zlecenie %1 nie wystawiono faktury zaliczkowej: rozlicza "
                                     "je zwykła faktura VAT.")
                          .arg(standing.number));
    // Without an amount, insertDraft leaves the advance fields null and takes the term of payment
    // from the defaults.
    return insertDraft(db, standing, finalType(), today, today, std::nullopt);
}

namespace {

// A document that is gone and one without an amount both give 0.
Grosze amountOf(const Select& select, int document) {
    Query row = select(QStringLiteral("select zaliczka from dok where iden = ?"), {document});
    return row.next() ? scaledValue(row.value(0), 2).value_or(0) : 0;
}

void requireNotNegative(Grosze amount) {
    if (amount < 0)
        throw DbError(QStringLiteral("Kwota zaliczki po korekcie nie może być ujemna: przy zwrocie "
                                     "całej zaliczki wpisz 0,00."));
}

// An advance corrected: what it adds to the advances must fit in what
// remains; the order is settled while the advances pay it all, unless its
// final invoice settled it.
void issueAdvanceCorrection(WriteTransaction& transaction, const Standing& order,
                            const Issue& issue) {
    requireNotNegative(issue.amount);
    // The change is measured from the document being corrected, which may itself be a correction.
    // With advances of 400,00 and 300,00 on an order of 1 000,00, raising the first to 600,00 adds
    // 200,00 and fits in the remaining 300,00. `order` must be read before this correction counts
    // as issued, or the change would be counted twice.
    const Grosze change = issue.amount - amountOf(selectIn(transaction), issue.corrected);
    if (change > order.remaining())
        throw DbError(QStringLiteral("Po korekcie zaliczki przekroczyłyby wartość zlecenia %1: "
                                     "pozostało do zapłaty %2, korekta dodaje %3.")
                          .arg(order.number, zl(order.remaining()), zl(change)));
    // An order settled by its advances can be opened again by a correction; one settled by a final
    // invoice, or cancelled, keeps its state.
    const bool settledByFinal =
        order.settledBy != 0 &&
        (order.advances.empty() || order.settledBy != order.advances.back().document);
    if (settledByFinal || order.state == State::Cancelled)
        return;
    // Works both ways. When 1 000,00 was fully advanced and a correction takes back 200,00, the
    // sum of 800,00 no longer equals the value and the order is open again; a correction that
    // brings the sum up to the value settles it.
    const State now = order.advanced() + change == order.value.due ? State::Settled : State::Open;
    transaction.run(QStringLiteral("update dok set stanzlec = ? where iden = ?"),
                    {static_cast<int>(now), issue.order});
}

} // namespace

correction::Difference advanceDifference(const QSqlDatabase& db, int corrected,
                                         const correction::Buyer& buyer,
                                         const std::vector<correction::Line>& lines,
                                         Grosze amount) {
    const correction::State before = correction::stateOf(db, corrected);
    // The state after the correction exists only in memory, made from the buyer and lines passed
    // in; the values before them are left empty apart from the type.
    const correction::State after{0, correction::type(), QString(), QDate(), buyer, lines};
    return advanceDifference(correction::compare(before, after, totals::Due::PerRate),
                             advanceOf(db, corrected), amount);
}

correction::Difference advanceDifference(correction::Difference ofLines, Grosze was,
                                         Grosze amount) {
    requireNotNegative(amount);
    // `ofLines` compares the order's lines at full value, but the invoice charged only the
    // advance, so each side is scaled down to its own amount. At the single rate "23", going from
    // 123,00 to 61,50 gives a net change of -50,00, a VAT change of -11,50 and a gross change of
    // -61,50.
    const totals::Totals charged = advanceTotals(ofLines.before, was);
    const totals::Totals charges = advanceTotals(ofLines.after, amount);
    ofLines.rates.clear();
    // Rows are paired by index, so both sides of `ofLines` must list the same rates in the same
    // order; advanceTotals keeps their places.
    for (size_t i = 0; i < charges.rows.size(); ++i) {
        const totals::RateRow& then = charged.rows[i];
        const totals::RateRow& now = charges.rows[i];
        // A rate charged in neither state is dropped. One that was charged stays, even when its
        // difference comes to zero.
        if (then.gross != 0 || then.vat != 0 || now.gross != 0 || now.vat != 0)
            ofLines.rates.push_back(
                {now.rate, now.net - then.net, now.vat - then.vat, now.gross - then.gross});
    }
    ofLines.before = charged;
    ofLines.after = charges;
    ofLines.due = amount - was;
    // Asked only after the figures have been replaced, so that those of the advance are judged and
    // not those of the full lines.
    if (!ofLines.changesAnything() && ofLines.due == 0)
        throw DbError(QStringLiteral("Korekta niczego nie zmienia: zmień kwotę zaliczki, pozycje "
                                     "zlecenia albo dane nabywcy. Korekty bez zmian nie wystawia "
                                     "się."));
    return ofLines;
}

Grosze advanceOf(const QSqlDatabase& db, int document) {
    return amountOf(selectOn(db), document);
}

QString numberOrder(WriteTransaction& transaction, int order, const QDate& today) {
    // The lock holds the order's row until the transaction ends, so two desks cannot number the
    // same order or issue on it at the same time.
    Query row = transaction.select(
        QStringLiteral("select nr, stanzlec from dok where iden = ? for update with lock"),
        {order});
    if (!row.next())
        throw DbError(QStringLiteral("Zlecenia nie ma już w bazie danych: usunięto je w "
                                     "międzyczasie na innym stanowisku."));
    QString number = row.value(0).toString().trimmed();
    // The state, not the number, tells whether an order has been numbered: a new order may already
    // show an offered number while its state is still null.
    const bool numbered = !row.value(1).isNull();
    row.finish();
    // A numbered order is returned unchanged, so issueOnOrder can call this for each invoice.
    if (numbered)
        return number;
    // Numbers of the series are the program's: the counter gives the next.
    static const QRegularExpression series(QStringLiteral("^\\d+/Z/\\d{4}$"));
    // A shown number of the form "7/Z/2026" may be an offer that another desk has taken since, so
    // it is replaced by a fresh one. A number in any other form was typed by the user; it is kept
    // and takes nothing from the counter.
    if (number.isEmpty() || series.match(number).hasMatch()) {
        // One statement advances the counter and returns its old value, so no two orders get the
        // same one: a counter at 7 gives 7 and is left at 8. An empty counter stays null when 1 is
        // added, and counterValue then throws.
        const qint64 taken = numbering::counterValue(
            QStringLiteral("NRZLEC"),
            transaction.run(QStringLiteral("update nr set nrzlec = nrzlec + 1 returning "
                                           "old.nrzlec")));
        // The order series has a single form, so no scheme is passed.
        number = numbering::seriesNumber(orderType(), taken, QVariant(), today);
    }
    // Writing the state, even as Open, is what marks the order as numbered from now on.
    transaction.run(QStringLiteral("update dok set nr = ?, stanzlec = ? where iden = ?"),
                    {number, static_cast<int>(State::Open), order});
    return number;
}

int orderOfSummary(const QSqlDatabase& db, int summary, const QDate& today) {
    Query source = runStatement(
        db,
        QStringLiteral("select d.typ, (select count(*) from zestaw z where z.lp = d.iden) "
                       "from dok d where d.iden = ?"),
        {summary});
    // A summary that is gone and a document of another type get the same message.
    if (!source.next() || source.value(0).toString().trimmed() != QLatin1String("Zestawienie"))
        throw DbError(QStringLiteral("Zaznacz zestawienie, z którego ma powstać zlecenie."));
    if (source.value(1).toInt() == 0)
        throw DbError(QStringLiteral("Zestawienie nie ma pozycji: zlecenie nie miałoby wartości."));
    source.finish();
    WriteTransaction transaction(db);
    // The number is only an offer, and the state is not set here: numberOrder takes a null state
    // as not yet numbered. Buyer and remarks come from the summary's row.
    const QVariant order = transaction.run(
        QStringLiteral("insert into dok (typ, nr, dataw, miejscew, idklienta, uwagi, "
                       "wystawiony) select ?, ?, ?, (select first 1 miasto from dane), "
                       "idklienta, uwagi, 0 from dok where iden = ? returning iden"),
        {orderType(), numbering::offeredNumber(db, orderType(), today),
         QDateTime(today, QTime(0, 0)), summary});
    copyLines(transaction, summary, order);
    transaction.commit();
    return order.toInt();
}

void issueOnOrder(WriteTransaction& transaction, const Issue& issue) {
    // Has to come first: it locks the order's row before the standing is read, so the checks below
    // judge figures that another desk cannot change meanwhile. It also makes sure that the order
    // has a number. The year in that number is that of the invoice's date of issue.
    numberOrder(transaction, issue.order, issue.issued);
    const Standing order = standingOf(selectIn(transaction), issue.order);
    // A correction of anything but an advance leaves the order's state as it is.
    if (issue.type == correction::type()) {
        if (issue.originalType == advanceType())
            issueAdvanceCorrection(transaction, order, issue);
        return;
    }
    if (issue.type == advanceType()) {
        requireOpen(order, QStringLiteral("faktury zaliczkowej"));
        requireValue(order);
        requireAdvanceFits(order, issue.amount);
        requireReceivedBy(issue.received, issue.issued);
        // The advance states the order as it stands at its issue.
        transaction.run(QStringLiteral("delete from zestaw where lp = ?"), {issue.document});
        copyLines(transaction, issue.order, issue.document);
        // `order` was read before this advance was added to it, so equality means that this one
        // pays the rest: with 600,00 of 1 000,00 already advanced, an advance of 400,00 settles
        // the order.
        if (issue.amount == order.remaining())
            transaction.run(QStringLiteral("update dok set stanzlec = ? where iden = ?"),
                            {static_cast<int>(State::Settled), issue.order});
        return;
    }
    // Any type that is neither a correction nor an advance is handled as the final invoice, so the
    // caller must pass no others.
    requireOpen(order, QStringLiteral("faktury rozliczeniowej"));
    if (order.advances.empty())
        throw DbError(QStringLiteral("Na zlecenie %1 nie wystawiono faktury zaliczkowej: rozlicza "
                                     "je zwykła faktura VAT.")
                          .arg(order.number));
    transaction.run(QStringLiteral("update dok set stanzlec = ? where iden = ?"),
                    {static_cast<int>(State::Settled), issue.order});
}

void cancel(const QSqlDatabase& db, int order) {
    const Standing standing = standingOf(db, order);
    // This first look serves the message, which names the state the order is in. The update below
    // repeats the condition, because another desk may change the order in between.
    if (standing.state != State::Open)
        throw DbError(QStringLiteral("Zlecenie %1 jest %2: anuluje się tylko zlecenie otwarte.")
                          .arg(standing.number, stateText(standing.state)));
    WriteTransaction transaction(db);
    // A null state, that of an order not yet numbered, counts as open. One issued document of
    // whatever type that names the order is enough to prevent the update; drafts are not. When a
    // condition fails no row is changed and no key comes back.
    const QVariant cancelled = transaction.run(
        QStringLiteral("update dok set stanzlec = ? where iden = ? and coalesce(stanzlec, 0) = 0 "
                       "and not exists (select 1 from dok f where f.zlecenie = ? and "
                       "f.wystawiony = 1) returning iden"),
        {static_cast<int>(State::Cancelled), order, order});
    if (cancelled.isNull())
        throw DbError(QStringLiteral("Na zlecenie %1 wystawiono już fakturę: zlecenia nie można "
                                     "anulować. Zaliczkę zwraca się fakturą korygującą.")
                          .arg(standing.number));
    transaction.commit();
}

void reopen(const QSqlDatabase& db, int order) {
    WriteTransaction transaction(db);
    // The conditions are part of the update itself, so nothing can change between check and write.
    // A missing order, another type of document and an order that is not cancelled all return no
    // key and share one message.
    const QVariant opened = transaction.run(
        QStringLiteral("update dok set stanzlec = ? where iden = ? and typ = ? and stanzlec = ? "
                       "returning iden"),
        {static_cast<int>(State::Open), order, orderType(), static_cast<int>(State::Cancelled)});
    if (opened.isNull())
        throw DbError(QStringLiteral("Otworzyć ponownie można tylko anulowane zlecenie."));
    transaction.commit();
}

} // namespace orders

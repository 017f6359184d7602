/*
 * Starts corrections of invoices and works out what they change. Documents form a chain through
 * korygowany: originalOf follows it back to the first one, and currentStateOf goes from there
 * forward over the issued corrections. start makes a draft from that latest state and copies its
 * lines, each naming its source line in przed; compare pairs lines by that link and sets the
 * totals of both states against each other. changedLinesStatement does the line comparison in SQL
 * instead.
 */
#include "core/documents/correction.h"

#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/statement.h"
#include "core/errors.h"

#include <QDateTime>

#include <algorithm>
#include <set>

namespace correction {

namespace {

// The corrections a document has been through end after this many: a
// chain longer than that is a loop in damaged data, not a history.
constexpr int kLongestChain = 10000;

// One row of dok. corrects is empty for a document that corrects nothing, and buyer counts only
// once isIssued is true: until then buyerOf goes to the client's record.
struct DocumentRow {
    int document = 0;
    QString type;
    QString number;
    QDate issued;
    bool isIssued = false;
    std::optional<int> corrects;
    QVariant client;
    Buyer buyer; // as issued
};

std::optional<DocumentRow> documentRow(const QSqlDatabase& db, int document) {
    Query row = runStatement(
        db,
        QStringLiteral("select typ, nr, dataw, wystawiony, korygowany, idklienta, nab_nazwa, "
                       "nab_nip, nab_ulica, nab_kod, nab_miasto, nab_kraj from dok where iden = ?"),
        {document});
    if (!row.next())
        return std::nullopt;
    DocumentRow found;
    found.document = document;
    // The positions follow the select list above. The type is trimmed because it is compared whole
    // with the names of the document kinds, which trailing blanks would break.
    found.type = row.value(0).toString().trimmed();
    found.number = row.value(1).toString().trimmed();
    found.issued = row.value(2).toDateTime().date();
    found.isIssued = row.value(3).toInt() == 1;
    if (!row.value(4).isNull())
        found.corrects = row.value(4).toInt();
    found.client = row.value(5);
    found.buyer = {row.value(6).toString(), row.value(7).toString(),  row.value(8).toString(),
                   row.value(9).toString(), row.value(10).toString(), row.value(11).toString()};
    return found;
}

DocumentRow requireDocument(const QSqlDatabase& db, int document) {
    const auto row = documentRow(db, document);
    if (!row)
        throw DbError(QStringLiteral("Dokumentu nie ma już w bazie danych: usunięto go w "
                                     "międzyczasie."));
    return *row;
}

// The invoice kinds a correction may change.
bool correctable(const QString& type) {
    // Corrections are in the list themselves, so a correction can be corrected in turn and chains
    // arise. The parameter hides type(), hence correction::type().
    return type == QLatin1String("Faktura VAT") || type == QStringLiteral("Faktura VAT Marża") ||
           type == correction::type() || type == QLatin1String("Faktura zaliczkowa") ||
           type == QLatin1String("Faktura rozliczeniowa");
}

void requireCorrectable(const DocumentRow& row) {
    const QString named = row.number.isEmpty() ? QStringLiteral("bez numeru") : row.number;
    if (row.type == QLatin1String("Faktura VAT pro-forma"))
        throw DbError(QStringLiteral("Faktura pro-forma %1 nie jest fakturą VAT i nie koryguje "
                                     "się jej: wystaw nową pro-formę albo fakturę VAT.")
                          .arg(named));
    if (row.type == QLatin1String("Rachunek"))
        throw DbError(QStringLiteral("Rachunek %1 nie jest fakturą VAT: nie wystawia się do "
                                     "niego faktury korygującej.")
                          .arg(named));
    if (!correctable(row.type))
        throw DbError(QStringLiteral("Dokument %1 („%2”) nie jest fakturą: nie wystawia się do "
                                     "niego faktury korygującej.")
                          .arg(named, row.type));
    if (!row.isIssued)
        throw DbError(QStringLiteral("Faktura %1 nie jest jeszcze wystawiona: popraw ją w niej "
                                     "samej („Edytuj fakturę”). Koryguje się tylko fakturę "
                                     "wystawioną.")
                          .arg(named));
}

// The correction of `document` issued (or, with `issued` false, started and
// not yet issued), if it has one.
std::optional<int> correctionOf(const QSqlDatabase& db, int document, bool issued) {
    // max always gives one row, with NULL when nothing matches, so the NULL test is the one that
    // finds there is no correction. Of several, the highest iden counts.
    Query found = runStatement(db,
                               QStringLiteral("select max(iden) from dok where korygowany = ? "
                                              "and wystawiony = ? and typ = ?"),
                               {document, issued ? 1 : 0, type()});
    if (!found.next() || found.value(0).isNull())
        return std::nullopt;
    return found.value(0).toInt();
}

// The lines of the corrected state, copied into the correction, each
// naming the line it continues.
void copyLines(const QSqlDatabase& db, int from, int to) {
    // przed takes the id of the line copied, and that link is what later tells a changed line from
    // one removed and another added. The parameters go the other way round from the arguments: to
    // first, then from.
    runCommittedWrite(db,
                      QStringLiteral("insert into zestaw (id, lp, nazwa, symbol, jednostka, pkwiu, "
                                     "ilosc, cenan, vat, wartn, kwvat, cenab, zal15, przed) select "
                                     "gen_id(G$_ID, 1), ?, nazwa, symbol, jednostka, pkwiu, ilosc, "
                                     "cenan, vat, wartn, kwvat, cenab, zal15, id from zestaw "
                                     "where lp = ? order by id"),
                      {to, from});
}

// True when the row has any amount at all; it compares nothing with another row.
bool differentAmounts(const totals::RateRow& row) {
    return row.net != 0 || row.vat != 0 || row.gross != 0;
}

} // namespace

const QString& type() {
    static const QString name = QStringLiteral("Faktura korygująca");
    return name;
}

const QStringList& commonReasons() {
    static const QStringList reasons{
        QStringLiteral("Zwrot towaru"), QStringLiteral("Rabat"), QStringLiteral("Błędna cena"),
        QStringLiteral("Błędna stawka VAT"), QStringLiteral("Błędne dane nabywcy")};
    return reasons;
}

// key and continues are left out: a line copied unchanged has a new key but is still the same
// line.
bool Line::sameAs(const Line& other) const {
    return name.trimmed() == other.name.trimmed() && unit.trimmed() == other.unit.trimmed() &&
           rate.trimmed() == other.rate.trimmed() && quantity == other.quantity &&
           unitNet == other.unitNet && net == other.net && vat == other.vat &&
           gross == other.gross && annex15 == other.annex15;
}

Difference compare(const State& before, const State& after, totals::Due due) {
    Difference difference;
    const auto totalsOf = [due](const std::vector<Line>& lines) {
        std::vector<totals::Line> all;
        for (const Line& line : lines)
            all.push_back({line.name, line.rate, line.net, line.vat, line.gross, line.annex15});
        return totals::totalsOf(all, due);
    };
    difference.before = totalsOf(before.lines);
    difference.after = totalsOf(after.lines);
    // Both lists are read by one index, which needs totals::totalsOf to give the same rates in the
    // same order for both states.
    for (size_t i = 0; i < difference.before.rows.size(); ++i) {
        const totals::RateRow& was = difference.before.rows[i];
        const totals::RateRow& is = difference.after.rows[i];
        // Only a rate empty on both sides is left out. One with 10000 net before and 9000 after
        // gives -1000, and one that did not change stays, with zeros.
        if (!differentAmounts(was) && !differentAmounts(is))
            continue;
        difference.rates.push_back(
            {was.rate, is.net - was.net, is.vat - was.vat, is.gross - was.gross});
    }
    difference.due = difference.after.due - difference.before.due;
    difference.buyerBefore = before.buyer;
    difference.buyerChanged = !(before.buyer == after.buyer);

    std::set<qint64> continued;
    for (const Line& line : after.lines)
        if (line.continues)
            continued.insert(*line.continues);
    for (const Line& was : before.lines) {
        const auto is = std::find_if(after.lines.begin(), after.lines.end(),
                                     [&](const Line& line) { return line.continues == was.key; });
        if (is == after.lines.end())
            difference.lines.push_back({was, std::nullopt});
        else if (!is->sameAs(was))
            difference.lines.push_back({was, *is});
    }
    for (const Line& is : after.lines) {
        const bool continuesKnown =
            is.continues && std::any_of(before.lines.begin(), before.lines.end(),
                                        [&](const Line& was) { return was.key == *is.continues; });
        if (!continuesKnown)
            difference.lines.push_back({std::nullopt, is});
    }
    return difference;
}

int originalOf(const QSqlDatabase& db, int document) {
    int at = document;
    for (int step = 0; step < kLongestChain; ++step) {
        const DocumentRow row = requireDocument(db, at);
        if (!row.corrects)
            return at;
        at = *row.corrects;
    }
    throw DbError(QStringLiteral("Korekty dokumentu tworzą pętlę: baza danych jest uszkodzona."));
}

// With invoice 5, its correction 8, and 12 correcting 8, all issued, any of the three gives 12;
// while 12 is still a draft, the answer is 8.
int currentStateOf(const QSqlDatabase& db, int document) {
    int at = originalOf(db, document);
    for (int step = 0; step < kLongestChain; ++step) {
        const auto next = correctionOf(db, at, true);
        if (!next)
            return at;
        at = *next;
    }
    throw DbError(QStringLiteral("Korekty dokumentu tworzą pętlę: baza danych jest uszkodzona."));
}

// The order of the fields is the one documentRow fills Buyer in. No client, or one no longer
// there, gives an empty Buyer and no error.
Buyer clientRecord(const QSqlDatabase& db, const QVariant& client) {
    if (client.isNull())
        return {};
    Query row = runStatement(db,
                             QStringLiteral("select klient, nip, ulica, kod, miasto, kraj "
                                            "from kontrachent where idk = ?"),
                             {client});
    if (!row.next())
        return {};
    return {row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
            row.value(3).toString(), row.value(4).toString(), row.value(5).toString()};
}

// linesOf reads these columns by position, so a change of their order has to be made in both.
const QString& lineColumns() {
    static const QString columns = QStringLiteral(
        "id, przed, nazwa, jednostka, vat, ilosc, cenan, wartn, kwvat, cenab, zal15");
    return columns;
}

std::vector<Line> linesOf(Query& rows) {
    std::vector<Line> lines;
    while (rows.next()) {
        Line line;
        line.key = rows.value(0).toLongLong();
        if (!rows.value(1).isNull())
            line.continues = rows.value(1).toLongLong();
        line.name = rows.value(2).toString();
        line.unit = rows.value(3).toString();
        line.rate = rows.value(4).toString().trimmed();
        line.quantity = scaledValue(rows.value(5), 3).value_or(0);
        line.unitNet = scaledOrZero(rows.value(6), 2);
        line.net = scaledOrZero(rows.value(7), 2);
        line.vat = scaledOrZero(rows.value(8), 2);
        line.gross = scaledOrZero(rows.value(9), 2);
        line.annex15 = rows.value(10).toInt() == 1;
        lines.push_back(line);
    }
    return lines;
}

namespace {

// An issued document keeps the buyer written on it; a draft follows the client's record, so a
// change there shows until it is issued.
Buyer buyerOf(const QSqlDatabase& db, const DocumentRow& row) {
    return row.isIssued ? row.buyer : clientRecord(db, row.client);
}

} // namespace

Buyer buyerOf(const QSqlDatabase& db, int document) {
    return buyerOf(db, requireDocument(db, document));
}

State stateOf(const QSqlDatabase& db, int document) {
    const DocumentRow row = requireDocument(db, document);
    Query lines = runStatement(
        db, QStringLiteral("select %1 from zestaw where lp = ? order by id").arg(lineColumns()),
        {document});
    return {document, row.type, row.number, row.issued, buyerOf(db, row), linesOf(lines)};
}

Difference differenceOf(const QSqlDatabase& db, int corrected, const Buyer& buyer,
                        const std::vector<Line>& lines) {
    const State before = stateOf(db, corrected);
    const State after{0, type(), QString(), QDate(), buyer, lines};
    // How the amount due is counted depends on the original's type, as the corrected document may
    // itself be a correction.
    const DocumentRow original = requireDocument(db, originalOf(db, corrected));
    Difference difference = compare(before, after, totals::dueOf(original.type));
    if (!difference.changesAnything())
        throw DbError(QStringLiteral("Korekta niczego nie zmienia: zmień pozycje albo dane "
                                     "nabywcy. Korekty bez zmian nie wystawia się."));
    return difference;
}

Corrected correctedBy(const QSqlDatabase& db, int correction) {
    // Names the first document of the chain, not the one directly before: where 12 corrects 8 and
    // 8 corrects 5, 12 gives 5.
    const int original = originalOf(db, correction);
    const DocumentRow row = requireDocument(db, original);
    return {original, row.type, row.number, row.issued};
}

Started start(const QSqlDatabase& db, int document, const QDate& today) {
    requireCorrectable(requireDocument(db, document));
    // The document asked for is checked, but the correction goes to the latest issued state. A
    // draft already begun there is given back, with false, instead of a second one.
    const int current = currentStateOf(db, document);
    if (const auto draft = correctionOf(db, current, false))
        return {*draft, false};
    // The draft points at current through korygowany and starts with wystawiony and zapalaconogot
    // at 0. The nab_ columns are not filled here, so for a draft the buyer comes from the client's
    // record.
    const int correction =
        runCommittedWrite(db,
                          // An advance or final invoice's correction keeps its order, and
                          // an advance's the amount it stands at.
                          QStringLiteral("insert into dok (iden, typ, dataw, datas, termin, "
                                         "sposobzapl, miejscew, zapalaconogot, idklienta, "
                                         "korygowany, wystawiony, zlecenie, zaliczka) select "
                                         "gen_id(G$_IDEN, 1), ?, ?, datas, termin, sposobzapl, "
                                         "miejscew, 0, idklienta, iden, 0, zlecenie, zaliczka "
                                         "from dok where iden = ? returning iden"),
                          {type(), QDateTime(today, QTime(0, 0)), current})
            .toInt();
    // The document is written before its lines are copied, in a write of its own, so a failure
    // there would leave a correction without lines; it is deleted again and the error passed on.
    try {
        copyLines(db, current, correction);
    } catch (...) {
        runCommittedWrite(db, QStringLiteral("delete from dok where iden = ?"), {correction});
        throw;
    }
    return {correction, true};
}

// Changed as Line::sameAs says: the same columns, texts without the blanks
// around them. The lines after (changed or added), then the lines removed;
// each half walks the correction's or the state's lines by index.
QStringList changedLinesStatement() {
    QStringList columns;
    for (const char* column :
         {"nazwa", "jednostka", "ilosc", "cenan", "wartn", "vat", "kwvat", "cenab"})
        columns << QStringLiteral("b.%1 as %1_przed, a.%1 as %1_po").arg(QLatin1String(column));
    // A missing side counts as 0: a line of quantity 3 that was removed gives 0 - 3 = -3.
    for (const char* column : {"ilosc", "wartn", "kwvat", "cenab"})
        columns << QStringLiteral("coalesce(a.%1, 0) - coalesce(b.%1, 0) as %1_roznica")
                       .arg(QLatin1String(column));
    // Changed and removed lines sort by the id of the line before. Added ones have none and get
    // the largest 32-bit integer, which puts them last, by their own id.
    columns << QStringLiteral("coalesce(b.id, 2147483647) as kolejnosc, a.id as kolejnosc_po");
    const QString selected = QStringLiteral("select ") + columns.join(QStringLiteral(", "));
    QStringList differs{QStringLiteral("b.id is null")};
    // "is distinct from" treats two NULLs as equal and NULL against a value as different, where <>
    // would give NULL and miss the change.
    for (const char* column : {"nazwa", "jednostka", "vat"})
        differs
            << QStringLiteral("trim(a.%1) is distinct from trim(b.%1)").arg(QLatin1String(column));
    for (const char* column : {"ilosc", "cenan", "wartn", "kwvat", "cenab", "zal15"})
        differs << QStringLiteral("a.%1 is distinct from b.%1").arg(QLatin1String(column));
    // b.lp = :przed stands in the on clause, since in the where it would drop the added lines,
    // which have no b. The second half keeps only lines that no line of the correction continues.
    // The outer select lets the order by name the columns of the union.
    return {QStringLiteral("select * from (") + selected,
            QStringLiteral(" from zestaw a left join zestaw b on b.id = a.przed and b.lp = :przed"),
            QStringLiteral(" where a.lp = :korekta and (") + differs.join(QStringLiteral(" or ")) +
                QStringLiteral(")"),
            QStringLiteral(" union all ") + selected,
            QStringLiteral(" from zestaw b left join zestaw a on a.przed = b.id and a.lp = "
                           ":korekta where b.lp = :przed and a.id is null)"),
            QStringLiteral(" order by kolejnosc, kolejnosc_po")};
}

} // namespace correction

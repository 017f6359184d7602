/*
 * Builds the conditions that pick rows of ZAKUPY, and works out what those rows owe, singly and in
 * total. A condition from listed goes either to listingOf, which wraps it in a select, or to
 * Summing, which adds it up in ranges of keys; sumOf runs those ranges to the end in one call.
 * What counts as owed is stated twice, in SQL by kClaim and kOwes and in C++ by isClaim and
 * figuresOf, and the two must change together or the rows and their total will disagree.
 */
#include "core/purchases/purchaselists.h"

#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/data/statement.h"
#include "core/documents/documentlists.h"
#include "core/money/money.h"

#include <QDateTime>
#include <QRegularExpression>

namespace purchaselists {

namespace {

// A row that owes: read, and no correction. As a condition on ZAKUPY, and
// what it owes there.
const QString kClaim = QStringLiteral("(blad is null and rodzaj not starting with 'KOR')");
// Null for a file not read, which has no brutto, so a test such as > 0 is not true there. An
// overpaid invoice comes out negative and fails the same test.
const QString kOwes = QStringLiteral("(brutto + korekty - zaplacono)");

std::optional<std::pair<QDate, QDate>> daysOf(const Within& within) {
    using documentlists::Span;
    switch (within.period) {
    case Period::ThisMonth:
        return documentlists::daysOf(Span::ThisMonth, within.today, within.from, within.to);
    case Period::LastMonth:
        return documentlists::daysOf(Span::LastMonth, within.today, within.from, within.to);
    case Period::Between:
        return documentlists::daysOf(Span::Between, within.today, within.from, within.to);
    case Period::All:
    case Period::ToPay:
        break;
    }
    return std::nullopt;
}

} // namespace

const QString kListedColumns =
    QStringLiteral("id, nrksef, rodzaj, nr, dataw, datas, spr_nip, spr_nazwa, netto, vat, brutto, "
                   "waluta, termin, nrrach, mpp, zaplacono, korekty, kor_nrksef, blad");

QString columnOf(SearchedBy by) {
    switch (by) {
    case SearchedBy::Number:
        return QStringLiteral("nr");
    case SearchedBy::Nip:
        return QStringLiteral("spr_nip");
    case SearchedBy::KsefNumber:
        return QStringLiteral("nrksef");
    case SearchedBy::Seller:
        break;
    }
    return QStringLiteral("spr_nazwa");
}

bool isCorrection(const QString& kind) {
    return kind.startsWith(QLatin1String("KOR"));
}

QString kindText(const QString& kind) {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"VAT", "faktura"},
        {"KOR", "korekta"},
        {"ZAL", "zaliczkowa"},
        {"ROZ", "rozliczeniowa"},
        {"UPR", "uproszczona"},
        {"KOR_ZAL", "korekta zaliczkowej"},
        {"KOR_ROZ", "korekta rozliczeniowej"},
    };
    for (const auto& [code, text] : kKinds)
        if (kind == QLatin1String(code))
            return QString::fromUtf8(text);
    return kind;
}

// The rows arrive ordered by purchase and place, so the text of a purchase grows in the order in
// which its sums were stored.
std::unordered_map<int, QString> ratesOf(const QSqlDatabase& db,
                                         const std::vector<int>& purchases) {
    std::unordered_map<int, QString> texts;
    for (const QString& keys : keyLists(purchases)) {
        Query rows = runStatement(db, QStringLiteral("select zakup, grupa, netto, vat from "
                                                     "zakupy_stawki where zakup in (%1) order by "
                                                     "zakup, poz")
                                          .arg(keys));
        while (rows.next()) {
            static const QRegularExpression percent(QStringLiteral("^(\\d+)(.*)$"));
            QString group = rows.value(1).toString();
            // A group that starts with digits gets a percent sign after them: "23" becomes "23%",
            // while "zw" does not match and stays as it is.
            group.replace(percent, QStringLiteral("\\1%\\2"));
            const Grosze vat = scaledOrZero(rows.value(3), 2);
            // Both values go in with one arg call: its single pass does not scan the inserted
            // group, whose percent sign could otherwise be taken for part of a place marker.
            QString text =
                QStringLiteral("%1: %2").arg(group, formatGrosze(scaledOrZero(rows.value(2), 2)));
            if (vat != 0)
                text += QStringLiteral(" + %1").arg(formatGrosze(vat));
            QString& shown = texts[rows.value(0).toInt()];
            shown += (shown.isEmpty() ? QString() : QStringLiteral(" · ")) + text;
        }
    }
    return texts;
}

bool isClaim(const QString& kind, bool readable, const QVariant& gross) {
    return readable && !gross.isNull() && !isCorrection(kind);
}

search::Condition listed(const QString& environment, const Within& within) {
    search::Condition condition{QStringLiteral("srodowisko = :srodowisko"),
                                {{QStringLiteral("srodowisko"), environment}}};
    if (within.period == Period::ToPay)
        condition.text += QStringLiteral(" and %1 and %2 > 0").arg(kClaim, kOwes);
    if (const auto days = daysOf(within)) {
        // The range is half open: the second date itself is left out, so a range covering a single
        // day needs the following day as its end.
        condition.text += QStringLiteral(" and dataw >= :od and dataw < :do");
        condition.params.append({QStringLiteral("od"), days->first});
        condition.params.append({QStringLiteral("do"), days->second});
    }
    return condition;
}

Listing listingOf(const search::Condition& condition) {
    return {{QStringLiteral("select %1 from zakupy").arg(kListedColumns),
             QStringLiteral(" where ") + condition.text, QStringLiteral(" order by id")},
            condition.params};
}

// Works in three stages: a file not read gives names only, a correction also gets its gross and
// counts in the total, and a claim gets the paid, owed and overdue figures on top.
owed::Figures figuresOf(const Row& row, const QDate& today) {
    owed::Figures figures;
    figures.buyer = row.seller;
    figures.ksef = row.ksefNumber;
    if (!row.readable || row.gross.isNull())
        return figures;
    figures.gross = scaledOrZero(row.gross, 2);
    figures.inTotal = true;
    if (!isClaim(row.kind, row.readable, row.gross))
        return figures;
    figures.claim = true;
    figures.paid = scaledOrZero(row.paid, 2);
    // With a gross of 1230,00, corrections of -230,00 and 500,00 paid, 500,00 is left to pay.
    figures.toPay = *figures.gross + scaledOrZero(row.corrections, 2) - figures.paid;
    figures.dueDate = row.dueDate;
    // An invoice due today is not overdue yet, and one without a due date never is; Summing::step
    // compares termin with :dzis to the same effect, as a null termin fails the test.
    if (*figures.toPay > 0 && row.dueDate.isValid() && row.dueDate < today)
        figures.daysOverdue = static_cast<int>(row.dueDate.daysTo(today));
    return figures;
}

Sum sumOf(const QSqlDatabase& db, const search::Condition& condition, const QDate& today) {
    Summing summing(db, condition, today);
    while (summing.step()) {
    }
    return summing.sum();
}

// gen_id with a step of 0 reads the generator without drawing a key. Invoices kept after this
// moment get higher keys and stay out of the sum, so the ranges have a fixed end. At least one key
// a step is forced, as with 0 from_ would not advance and sumOf would never finish.
Summing::Summing(const QSqlDatabase& db, search::Condition condition, const QDate& today, int keys)
    : db_(db), condition_(std::move(condition)), today_(today), keys_(std::max(keys, 1)) {
    Query highest(db_, QStringLiteral("select gen_id(klucz_zakupy, 0) from rdb$database"));
    highest.run();
    highest_ = highest.next() ? highest.value(0).toLongLong() : 0;
}

// Covers the keys above from_ up to and including to. With 2500 as the highest key and 1000 a
// step, the ranges end at 1000, 2000 and 2500; the third call returns false although it has just
// added its rows, so the sum is complete only after that call.
bool Summing::step() {
    if (from_ >= highest_)
        return false;
    const QString zloty = QStringLiteral("(waluta = 'PLN' or waluta is null)");
    // The condition stands in brackets so that an "or" inside it cannot escape the key range.
    Query sums(db_, QStringLiteral("select count(*), "
                                   "sum(iif(blad is null and %1, brutto, 0)), "
                                   "sum(iif(%2 and %1, zaplacono, 0)), "
                                   "sum(iif(%2 and %1, %3, 0)), "
                                   "sum(iif(%2 and %1 and %3 > 0 and termin < :dzis, 1, 0)), "
                                   "sum(iif(%2 and %1 and %3 > 0 and termin < :dzis, %3, 0)), "
                                   "sum(iif(blad is null and not %1, 1, 0)), "
                                   "sum(iif(blad is null, 0, 1)) "
                                   "from zakupy where id > :od_klucza and id <= :do_klucza and "
                                   "(%4)")
                        .arg(zloty, kClaim, kOwes, condition_.text));
    // The condition's own parameters are bound along with three more, so it must not use the names
    // dzis, od_klucza or do_klucza itself.
    Query::Named params = condition_.params;
    const qint64 to = std::min(highest_, from_ + keys_);
    params.append({QStringLiteral("dzis"), today_});
    params.append({QStringLiteral("od_klucza"), from_});
    params.append({QStringLiteral("do_klucza"), to});
    sums.run(params);
    if (sums.next()) {
        sum_.inZloty.documents += sums.value(0).toInt();
        sum_.inZloty.gross += scaledOrZero(sums.value(1), 2);
        sum_.inZloty.paid += scaledOrZero(sums.value(2), 2);
        sum_.inZloty.toPay += scaledOrZero(sums.value(3), 2);
        sum_.inZloty.overdue += sums.value(4).toInt();
        sum_.inZloty.overdueToPay += scaledOrZero(sums.value(5), 2);
        sum_.otherCurrency += sums.value(6).toInt();
        sum_.unreadable += sums.value(7).toInt();
    }
    from_ = to;
    return from_ < highest_;
}

QString Sum::text() const {
    QString text = QStringLiteral("Faktury: %1 · brutto %2 zł · zapłacono %3 zł · do zapłaty %4 zł")
                       .arg(inZloty.documents)
                       .arg(formatGrosze(inZloty.gross), formatGrosze(inZloty.paid),
                            formatGrosze(inZloty.toPay));
    if (inZloty.overdue > 0)
        text += QStringLiteral(" · po terminie: %1 (%2 zł)")
                    .arg(inZloty.overdue)
                    .arg(formatGrosze(inZloty.overdueToPay));
    if (otherCurrency > 0)
        text += QStringLiteral(" · w innej walucie (poza sumą): %1").arg(otherCurrency);
    if (unreadable > 0)
        text += QStringLiteral(" · nieczytelne: %1").arg(unreadable);
    return text;
}

} // namespace purchaselists

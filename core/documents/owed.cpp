#include "core/documents/owed.h"

#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/data/statement.h"
#include "core/documents/correction.h"
#include "core/documents/einvoice.h"
#include "core/documents/orders.h"
#include "core/documents/totals.h"
#include "core/errors.h"
#include "core/ksef/sendstate.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

namespace owed {

namespace {

bool isClaimType(const QString& type) {
    return type == QStringLiteral("Faktura VAT") || type == QStringLiteral("Faktura VAT Marża") ||
           type == QStringLiteral("Rachunek");
}

// Calls `each` with the key lists of `keys`, a statement's worth at a time.
template <class Each> void inChunks(const std::vector<int>& keys, Each&& each) {
    for (const QString& list : keyLists(keys))
        each(list);
}

struct Stored {
    QString type;
    bool issued = false;
    std::optional<int> corrects;
    bool corrected = false;
    Grosze paid = 0;
    QDate dueDate;
    QString buyer;
    std::optional<ksef::SendState> ksef; // none: no e-invoice made
    Grosze advance = 0;                  // an advance invoice's amount received
    std::optional<Grosze> printedDue;    // what its last print made the amount due
};

// The columns of DOK every figure needs, read by storedOf from the second
// column on (the first is the key).
const QString kStoredColumns = QStringLiteral(
    "d.iden, d.typ, d.wystawiony, d.korygowany, d.skorygowana, d.zapalaconogot, d.termin, "
    "d.zaliczka, (select first 1 f.kwota from firma f where f.iden = d.iden)");

Stored storedOf(const Query& query) {
    Stored row;
    row.type = query.value(1).toString().trimmed();
    row.issued = query.value(2).toInt() == 1;
    if (!query.value(3).isNull())
        row.corrects = query.value(3).toInt();
    row.corrected = !query.value(4).toString().trimmed().isEmpty();
    row.paid = scaledValue(query.value(5), 2).value_or(0);
    row.dueDate = query.value(6).toDateTime().date();
    row.advance = scaledValue(query.value(7), 2).value_or(0);
    row.printedDue = scaledValue(query.value(8), 2);
    return row;
}

// Where the document stands with KSeF, from the columns of KSEF after the
// buyer's: NRKSEF, IDEN (null: no file made), STAN, KOD, OFFLINE, TERMIN.
std::optional<ksef::SendState> standingOf(const Query& query) {
    std::optional<ksef::SendState> state;
    if (!query.value(12).isNull()) {
        state.emplace();
        state->ksefNumber = query.value(11).toString().trimmed();
        state->status = ksef::statusOf(query.value(13).toInt());
        state->code = query.value(14).toInt();
        state->offline = query.value(15).toInt() == 1;
        state->deadline = query.value(16).toDate();
    }
    return state;
}

std::map<int, Stored> storedRows(const QSqlDatabase& db, const std::vector<int>& documents) {
    std::map<int, Stored> rows;
    inChunks(documents, [&](const QString& keys) {
        Query query = runStatement(
            db, QStringLiteral("select %1, d.nab_nazwa, k.klient, s.nrksef, s.iden, s.stan, "
                               "s.kod, s.offline, s.termin "
                               "from dok d left join kontrachent k on k.idk = d.idklienta "
                               "left join ksef s on s.iden = d.iden where d.iden in (%2)")
                    .arg(kStoredColumns, keys));
        while (query.next()) {
            Stored row = storedOf(query);
            // An issued document names its buyer as issued; a draft, the
            // client's record as it stands.
            const QString asIssued = query.value(9).toString();
            row.buyer = row.issued && !asIssued.isEmpty() ? asIssued : query.value(10).toString();
            row.ksef = standingOf(query);
            rows.emplace(query.value(0).toInt(), row);
        }
    });
    return rows;
}

// Per document, its lines summed per rate: adding them up per rate gives
// the same totals as the lines one by one.
std::map<int, std::vector<totals::Line>> linesPerRate(const QSqlDatabase& db,
                                                      const std::vector<int>& documents) {
    std::map<int, std::vector<totals::Line>> lines;
    inChunks(documents, [&](const QString& keys) {
        Query query = runStatement(
            db, QStringLiteral("select lp, vat, sum(wartn), sum(kwvat), sum(cenab), count(*), "
                               "count(wartn), count(kwvat), count(cenab), max(zal15) "
                               "from zestaw where lp in (%1) group by lp, vat")
                    .arg(keys));
        while (query.next()) {
            totals::Line line;
            line.rate = query.value(1).toString().trimmed();
            const int count = query.value(5).toInt();
            // A line without its amounts leaves its rate without them.
            if (query.value(6).toInt() == count && query.value(7).toInt() == count &&
                query.value(8).toInt() == count) {
                line.net = scaledValue(query.value(2), 2);
                line.vat = scaledValue(query.value(3), 2);
                line.gross = scaledValue(query.value(4), 2);
            }
            line.annex15 = query.value(9).toInt() == 1;
            lines[query.value(0).toInt()].push_back(line);
        }
    });
    return lines;
}

// The amount due of a stored document as its printout adds it up; none
// when its lines do not add up.
std::optional<Grosze> dueOf(const std::map<int, std::vector<totals::Line>>& lines, int document,
                            totals::Due due) {
    const auto found = lines.find(document);
    if (found == lines.end())
        return Grosze{0};
    try {
        return totals::totalsOf(found->second, due).due;
    } catch (const UserError&) {
        return std::nullopt;
    }
}

// What else a document's figures read: the state a correction changes and
// the way its invoice is due; an invoice's state after its corrections.
struct Related {
    std::map<int, int> currentState;     // corrected invoice -> its latest state
    std::map<int, QString> originalType; // correction -> the type of its invoice
};

Related relatedOf(const QSqlDatabase& db, const std::map<int, Stored>& rows) {
    Related related;
    for (const auto& [document, row] : rows) {
        try {
            if (row.corrects)
                related.originalType[document] = correction::correctedBy(db, document).type;
            else if (row.issued && row.corrected &&
                     (isClaimType(row.type) || row.type == orders::finalType()))
                related.currentState[document] = correction::currentStateOf(db, document);
        } catch (const UserError&) {
            // A broken chain of corrections: the document shows no amounts.
        }
    }
    return related;
}

void setOwed(Figures& figures, Grosze owedNow, const Stored& row, const QDate& today) {
    figures.toPay = owedNow - row.paid;
    if (*figures.toPay > 0 && row.dueDate.isValid() && row.dueDate < today)
        figures.daysOverdue = static_cast<int>(row.dueDate.daysTo(today));
}

// An advance invoice is worth the advance it documents, received before it
// was issued; a final invoice what its print left to pay after the
// advances. The order itself is owed by neither: its money is counted once,
// as the buyer pays it.
// A final invoice corrected is owed what its print left plus what its
// corrections changed of its whole (the advances it deducts stay).
Figures figuresOnOrder(int document, const Stored& row, const Related& related,
                       const std::map<int, std::vector<totals::Line>>& lines, Figures figures,
                       const QDate& today) {
    figures.gross = row.type == orders::advanceType() ? std::optional<Grosze>(row.advance)
                    : row.issued                      ? row.printedDue
                                                      : std::nullopt;
    figures.claim = row.issued && figures.gross.has_value();
    figures.inTotal = figures.claim;
    if (!figures.claim)
        return figures;
    std::optional<Grosze> owedNow = figures.gross;
    if (row.corrected && row.type == orders::finalType()) {
        const auto current = related.currentState.find(document);
        const auto now = current == related.currentState.end()
                             ? std::nullopt
                             : dueOf(lines, current->second, totals::Due::PerRate);
        const auto issued = dueOf(lines, document, totals::Due::PerRate);
        owedNow =
            now && issued ? std::optional<Grosze>(*figures.gross + *now - *issued) : std::nullopt;
    }
    if (owedNow)
        setOwed(figures, *owedNow, row, today);
    return figures;
}

Figures figuresOf(int document, const Stored& row, const Related& related,
                  const std::map<int, std::vector<totals::Line>>& lines, const QDate& today) {
    Figures figures;
    figures.buyer = row.buyer;
    figures.paid = row.paid;
    figures.dueDate = row.dueDate;
    figures.ksef =
        ksef::standingText(row.ksef, row.issued && einvoice::isExported(row.type), today);
    if (row.corrects) {
        const auto type = related.originalType.find(document);
        // An advance's correction changes the advance, not its order's lines.
        if (type != related.originalType.end() && type->second == orders::advanceType()) {
            figures.gross = row.issued ? row.printedDue : std::nullopt;
        } else if (type != related.originalType.end()) {
            const totals::Due due = totals::dueOf(type->second);
            const auto after = dueOf(lines, document, due);
            const auto before = dueOf(lines, *row.corrects, due);
            if (after && before)
                figures.gross = *after - *before;
        }
        figures.inTotal = row.issued;
        return figures;
    }
    if (orders::madeFromOrder(row.type))
        return figuresOnOrder(document, row, related, lines, std::move(figures), today);
    const totals::Due due = totals::dueOf(row.type);
    figures.gross = dueOf(lines, document, due);
    figures.claim = row.issued && isClaimType(row.type);
    figures.inTotal = figures.claim || row.type == QStringLiteral("Zestawienie");
    if (!figures.claim)
        return figures;
    std::optional<Grosze> owedNow = figures.gross;
    if (row.corrected) {
        const auto current = related.currentState.find(document);
        owedNow = current == related.currentState.end() ? std::nullopt
                                                        : dueOf(lines, current->second, due);
    }
    if (owedNow)
        setOwed(figures, *owedNow, row, today);
    return figures;
}

// The figures of documents whose own columns are read already: only those
// linked to others by a correction ask for more.
std::unordered_map<int, Figures>
figuresOfRows(const QSqlDatabase& db, const std::map<int, Stored>& rows, const QDate& today) {
    const Related related = relatedOf(db, rows);
    std::set<int> read;
    for (const auto& [document, row] : rows) {
        read.insert(document);
        if (row.corrects)
            read.insert(*row.corrects);
    }
    for (const auto& [invoice, state] : related.currentState)
        read.insert(state);
    const auto lines = linesPerRate(db, std::vector<int>(read.begin(), read.end()));
    std::unordered_map<int, Figures> result;
    for (const auto& [document, row] : rows)
        result.emplace(document, figuresOf(document, row, related, lines, today));
    return result;
}

} // namespace

QString Figures::paymentText() const {
    if (!claim || !toPay)
        return QString();
    if (*toPay < 0)
        return QStringLiteral("nadpłata");
    if (*toPay == 0)
        return QStringLiteral("zapłacona");
    if (daysOverdue == 1)
        return QStringLiteral("po terminie (1 dzień)");
    if (daysOverdue > 1)
        return QStringLiteral("po terminie (%1 dni)").arg(daysOverdue);
    return QStringLiteral("do zapłaty");
}

std::unordered_map<int, Figures> figuresOf(const QSqlDatabase& db,
                                           const std::vector<int>& documents, const QDate& today) {
    return figuresOfRows(db, storedRows(db, documents), today);
}

void Sum::add(const Figures& figures) {
    ++documents;
    if (figures.inTotal && figures.gross)
        gross += *figures.gross;
    if (!figures.claim)
        return;
    paid += figures.paid;
    if (figures.toPay)
        toPay += *figures.toPay;
    if (figures.daysOverdue > 0) {
        ++overdue;
        overdueToPay += figures.toPay.value_or(0);
    }
}

Summing::Summing(const QSqlDatabase& db, const QString& condition, const Params& params,
                 const QDate& today, int page)
    : db_(db), today_(today), page_(std::max(page, 1)) {
    const QString where =
        condition.trimmed().isEmpty() ? QString() : QStringLiteral(" where ") + condition;
    keys_ = std::make_unique<Query>(db, QStringLiteral("select %1 from dok d").arg(kStoredColumns) +
                                            where);
    keys_->run(params);
}

Summing::~Summing() = default;

// A page's documents are read as the list reads them, not again by key.
bool Summing::step() {
    if (done_)
        return false;
    std::map<int, Stored> page;
    while (static_cast<int>(page.size()) < page_ && keys_->next())
        page.emplace(keys_->value(0).toInt(), storedOf(*keys_));
    if (static_cast<int>(page.size()) < page_) {
        done_ = true;
        keys_.reset();
    }
    for (const auto& [document, figures] : figuresOfRows(db_, page, today_))
        sum_.add(figures);
    return !done_;
}

} // namespace owed

#include "core/documents/ksefexport.h"

#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/data/safefile.h"
#include "core/data/statement.h"
#include "core/documents/correction.h"
#include "core/documents/numbering.h"
#include "core/documents/orders.h"
#include "core/documents/parties.h"
#include "core/errors.h"
#include "core/ksef/crypto.h"
#include "core/ksef/sendstate.h"
#include "core/settings/ksefsettings.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlRecord>

namespace ksef {

namespace {

QString text(const Query& row, const char* field) {
    return row.value(QLatin1String(field)).toString().trimmed();
}

// Money and quantities read as every amount is read: exact grosze and
// thousandths, null as none.
std::optional<Grosze> grosze(const Query& row, const char* field) {
    return scaledValue(row.value(QLatin1String(field)), 2);
}

// The columns of a line, read by position: the driver looks a column's
// name up in the engine's catalogue at every call.
enum LineColumn { Name, Unit, Rate, Quantity, UnitNet, Net, Vat, Gross, Annex15 };
const char* const kLineColumns = "nazwa, jednostka, vat, ilosc, cenan, wartn, kwvat, cenab, zal15";

void readLines(const QSqlDatabase& db, int documentKey, Source& source) {
    Query row = runStatement(db,
                             QStringLiteral("select %1 from zestaw where lp = ? order by id")
                                 .arg(QLatin1String(kLineColumns)),
                             {documentKey});
    std::vector<totals::Line> forTotals;
    while (row.next()) {
        const auto amount = [&](LineColumn column, int decimals) {
            return scaledValue(row.value(column), decimals);
        };
        einvoice::Line line;
        line.name = row.value(Name).toString();
        line.unit = row.value(Unit).toString().trimmed();
        line.rate = row.value(Rate).toString().trimmed();
        line.annex15 = row.value(Annex15).toInt() == 1;
        line.quantity = amount(Quantity, 3).value_or(0);
        line.unitNet = amount(UnitNet, 2).value_or(0);
        line.net = amount(Net, 2).value_or(0);
        line.gross = amount(Gross, 2).value_or(0);
        forTotals.push_back(
            {line.name, line.rate, amount(Net, 2), amount(Vat, 2), amount(Gross, 2), line.annex15});
        source.document.lines.push_back(std::move(line));
    }
    source.totals = totals::totalsOf(forTotals, totals::dueOf(source.document.type));
}

void readFirm(const QSqlDatabase& db, int documentKey, einvoice::Document& document) {
    const parties::Party firm = parties::sellerOf(db, documentKey);
    if (firm.fields.isEmpty())
        return;
    document.seller = {firm.text("NIP"),   QString(),           firm.text("KLIENT"),
                       firm.text("ULICA"), firm.text("KOD"),    firm.text("MIASTO"),
                       firm.text("EMAIL"), firm.text("TELEFON")};
    document.sellerRegon = firm.text("REGON");
    document.sellerBank = firm.text("BANK");
    document.sellerAccount = firm.text("NRRACH");
    document.exemptionBasis = firm.text("PODSTAWAZW");
}

std::optional<einvoice::Party> readClient(const QSqlDatabase& db, int documentKey) {
    const parties::Party client = parties::buyerOf(db, documentKey);
    if (client.fields.isEmpty())
        return std::nullopt;
    return einvoice::Party{client.text("NIP"),    einvoice::countryOf(client.text("KRAJ")),
                           client.text("KLIENT"), client.text("ULICA"),
                           client.text("KOD"),    client.text("MIASTO"),
                           client.text("EMAIL"),  client.text("TELEFON")};
}

einvoice::Line eInvoiceLine(const correction::Line& line) {
    einvoice::Line written;
    written.name = line.name;
    written.unit = line.unit.trimmed();
    written.quantity = line.quantity;
    written.unitNet = line.unitNet;
    written.net = line.net;
    written.gross = line.gross;
    written.rate = line.rate;
    written.annex15 = line.annex15;
    return written;
}

// A correction of an advance invoice (KOR_ZAL) writes no lines of its
// own: its order after it, with the order's changed lines before and
// after, or every line before and after when only the advance changes;
// per rate what the advance changes.
void readAdvanceCorrection(const QSqlDatabase& db, int corrected, Grosze advance,
                           const correction::Difference& ofLines, const correction::State& before,
                           const correction::State& after, Source& source) {
    const correction::Difference difference =
        orders::advanceDifference(ofLines, orders::advanceOf(db, corrected), advance);
    einvoice::Order stated;
    stated.value = ofLines.after.due;
    for (const correction::LineChange& change : ofLines.lines) {
        if (change.before)
            stated.rows.push_back({eInvoiceLine(*change.before), true});
        if (change.after)
            stated.rows.push_back({eInvoiceLine(*change.after), false});
    }
    if (ofLines.lines.empty()) {
        for (const correction::Line& line : before.lines)
            stated.rows.push_back({eInvoiceLine(line), true});
        for (const correction::Line& line : after.lines)
            stated.rows.push_back({eInvoiceLine(line), false});
    }
    source.document.order = std::move(stated);
    source.totals = {difference.rates, difference.due, difference.after.annex15};
}

// A correction as FA(3) writes it: the invoice it corrects, the changed
// lines before and after, and per rate the differences.
void readCorrection(const QSqlDatabase& db, int documentKey, const QString& reason,
                    const QVariant& corrected, std::optional<Grosze> advance, Source& source) {
    if (corrected.isNull())
        throw DbError(QStringLiteral("Korekta nie wskazuje faktury, którą koryguje."));
    const int originalKey = correction::originalOf(db, documentKey);
    const correction::State original = correction::stateOf(db, originalKey);
    const correction::State before = correction::stateOf(db, corrected.toInt());
    const correction::State after = correction::stateOf(db, documentKey);
    const correction::Difference difference =
        correction::compare(before, after, totals::dueOf(original.type));
    einvoice::Correction written;
    written.reason = reason;
    written.correctedType = original.type;
    written.correctedIssued = original.issued;
    written.correctedNumber = original.number;
    // An invoice sent to KSeF is named by its KSeF number; one never sent
    // (issued before KSeF, or outside it) by the mark that it has none.
    written.correctedKsef = numberFor(db, originalKey).value_or(QString());
    if (storedFor(db, originalKey) && written.correctedKsef.isEmpty())
        throw DbError(QStringLiteral("Korygowaną fakturę %1 wysłano do KSeF, ale nie ma jeszcze "
                                     "numeru KSeF: wpisz go przy fakturze, zanim wyślesz "
                                     "korektę.")
                          .arg(original.number));
    if (difference.buyerChanged) {
        const correction::Buyer& buyer = before.buyer;
        written.buyerBefore = einvoice::Party{buyer.nip,      einvoice::countryOf(buyer.country),
                                              buyer.name,     buyer.street,
                                              buyer.postcode, buyer.town,
                                              QString(),      QString()};
    }
    if (original.type == orders::advanceType()) {
        source.document.correction = std::move(written);
        readAdvanceCorrection(db, corrected.toInt(), advance.value_or(0), difference, before, after,
                              source);
        return;
    }
    for (const correction::LineChange& change : difference.lines) {
        einvoice::Correction::Change each;
        if (change.before)
            each.before = eInvoiceLine(*change.before);
        if (change.after)
            each.after = eInvoiceLine(*change.after);
        written.changes.push_back(std::move(each));
    }
    source.document.correction = std::move(written);
    source.totals = {difference.rates, difference.due, difference.after.annex15};
}

// The advance invoices a final invoice (or the advance paying the rest)
// settles: by their KSeF numbers, one never sent by its own number. One
// sent and not numbered yet would be named wrongly either way.
std::vector<einvoice::AdvanceInvoice> settledAdvances(const std::vector<orders::Advance>& advances,
                                                      int documentKey) {
    std::vector<einvoice::AdvanceInvoice> settled;
    for (const orders::Advance& advance : advances) {
        if (advance.document == documentKey)
            continue;
        if (advance.exported && advance.ksefNumber.isEmpty())
            throw DbError(QStringLiteral("Fakturę zaliczkową %1 wysłano do KSeF, ale nie ma "
                                         "jeszcze numeru KSeF: poczekaj na niego (albo wpisz go "
                                         "przy fakturze), zanim wyślesz fakturę, która ją "
                                         "rozlicza.")
                              .arg(advance.number));
        settled.push_back({advance.number, advance.ksefNumber});
    }
    return settled;
}

// An advance or final invoice as FA(3) writes it: an advance states its
// order (its own lines) and charges the amount received; a final invoice
// lists the work at full values and charges what the advances left. Each
// names the advances it settles.
void readOnOrder(const QSqlDatabase& db, int documentKey, const QVariant& order,
                 std::optional<Grosze> advance, Source& source) {
    if (order.isNull())
        throw DbError(QStringLiteral("Dokument nie wskazuje zlecenia."));
    einvoice::Document& document = source.document;
    if (document.type == orders::advanceType()) {
        const orders::Standing standing = orders::standingOf(db, order.toInt());
        einvoice::Order stated{source.totals.due, {}};
        for (einvoice::Line& line : document.lines)
            stated.rows.push_back({std::move(line), false});
        document.order = std::move(stated);
        document.lines.clear();
        source.totals = orders::advanceTotals(source.totals, advance.value_or(0));
        document.paidOn = document.sold;
        if (standing.settledBy == documentKey)
            document.advances = settledAdvances(standing.advances, documentKey);
        return;
    }
    // The advances alone: the order's own lines are not the final invoice's.
    const std::vector<orders::Advance> advances = orders::advancesOf(
        [&db](const QString& statement, const QVariantList& params) {
            return runStatement(db, statement, params);
        },
        order.toInt());
    source.totals = orders::finalTotals(source.totals, advances);
    document.advances = settledAdvances(advances, documentKey);
}

// The file a document gives at the time `created`, once it passes every check.
QByteArray checkedFile(const Source& source, const QDateTime& created) {
    if (!source.issued)
        throw DbError(QStringLiteral("Dokumentu %1 jeszcze nie wystawiono: wydrukuj go, zanim "
                                     "wyślesz go do KSeF.")
                          .arg(source.document.number));
    if (const auto refusal = einvoice::checkRules(source.document, source.totals, created))
        throw DbError(refusal->message);
    QByteArray file = einvoice::toXml(source.document, source.totals, created);
    if (const auto refusal = einvoice::checkSchema(file))
        throw DbError(refusal->message);
    return file;
}

// KSeF takes one invoice of a seller under a number within a kind (error
// 440): another exported invoice of the kind must not hold it. Numbers
// given by the program are unique; older ones and typed ones may not be.
void requireNumberNotExported(const QSqlDatabase& db, int documentKey,
                              const einvoice::Document& document) {
    const QStringList types = numbering::typesNumberedTogether(document.type);
    QVariantList params{document.number, documentKey};
    for (const QString& type : types)
        params << type;
    Query other = runStatement(
        db,
        QStringLiteral("select first 1 d.typ from ksef k join dok d on d.iden = k.iden "
                       "where d.nr = ? and d.iden <> ? and d.typ in (%1)")
            .arg(placeholders(types.size())),
        params);
    if (other.next())
        throw DbError(QStringLiteral("Numer %1 ma już inna faktura wysłana do KSeF („%2”): KSeF "
                                     "nie przyjmie drugiej faktury pod tym samym numerem. Nic nie "
                                     "zapisano.")
                          .arg(document.number, other.value(0).toString().trimmed()));
}

// A file KSeF may already hold (its send was cut off) or that was printed
// offline with its verification code must stay as it is: a new file would
// be a second invoice, or make the printed code lie.
void requireFileMayChange(const QSqlDatabase& db, int documentKey, const QString& number) {
    const std::optional<SendState> state = sendStateOf(db, documentKey);
    if (state && state->status == SendStatus::Sending)
        throw DbError(QStringLiteral("Faktura %1 została wysłana do KSeF, a odpowiedzi jeszcze "
                                     "nie ma: wyślij ją ponownie, a program sprawdzi w KSeF, "
                                     "czy ją przyjęto. Nic nie zmieniono.")
                          .arg(number));
    if (state && state->offline)
        throw DbError(QStringLiteral("Fakturę %1 wystawiono w trybie offline z kodem "
                                     "weryfikującym jej pliku: plik musi trafić do KSeF bez "
                                     "zmian. Zmianę wystawia się fakturą korygującą.")
                          .arg(number));
}

// The file read as `earlier` (none: no file yet) gives way to `made` only
// while it is still the file read and may still change: checked by the
// statements that replace it, in their transaction, not by a reading
// before them, so that a send taking the invoice meanwhile (on this desk or
// another, holding its row) keeps the file it sends.
void replaceStoredFile(const QSqlDatabase& db, int documentKey, const QString& earlier,
                       const Stored& made) {
    const QString changed = QStringLiteral("Faktury nie wyeksportowano: wysyła ją w tej chwili "
                                           "inna wysyłka albo jej stan w KSeF zmienił się w "
                                           "międzyczasie (na innym stanowisku). Nic nie "
                                           "zapisano; odśwież listę i spróbuj ponownie.");
    try {
        WriteTransaction transaction(db, WriteTransaction::LockWait::Never);
        if (!earlier.isEmpty() &&
            transaction
                .run(QStringLiteral("delete from ksef where iden = ? and skrot = ? and "
                                    "coalesce(stan, 0) in (0, 3) and nrksef is null and "
                                    "coalesce(offline, 0) = 0 returning iden"),
                     {documentKey, earlier})
                .isNull())
            throw DbError(changed);
        // A file stored meanwhile by another export makes this insert fail
        // on the table's key.
        transaction.run(QStringLiteral("insert into ksef (iden, plik, skrot, utworzono) "
                                       "values (?, ?, ?, ?)"),
                        {documentKey, made.file, made.hash, instantToStore(made.created)});
        transaction.commit();
    } catch (const WriteConflict&) {
        throw DbError(changed);
    }
}

} // namespace

// The moment of an export is kept as UTC's wall-clock time, whatever the
// desk's time zone; the driver reads a timestamp as local time, so its
// reading is taken back to the instant it was written as. Read any other
// way, a desk in Warsaw would rebuild the file an hour or two off.
QDateTime storedInstant(const QVariant& stored) {
    const QDateTime read = stored.toDateTime();
    return QDateTime(read.date(), read.time(), Qt::UTC);
}

QVariant instantToStore(const QDateTime& instant) {
    const QDateTime utc = instant.toUTC();
    return utc.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

std::optional<Stored> storedFor(const QSqlDatabase& db, int documentKey) {
    Query row = runStatement(db,
                             QStringLiteral("select plik, skrot, utworzono, nrksef from ksef "
                                            "where iden = ?"),
                             {documentKey});
    if (!row.next())
        return std::nullopt;
    return Stored{row.value(0).toByteArray(), row.value(1).toString().trimmed(),
                  storedInstant(row.value(2)), row.value(3).toString().trimmed()};
}

std::optional<Stored> currentFor(const QSqlDatabase& db, int documentKey) {
    std::optional<Stored> stored = storedFor(db, documentKey);
    if (!stored)
        return std::nullopt;
    try {
        if (checkedFile(sourceOf(db, documentKey), stored->created) == stored->file)
            return stored;
    } catch (const UserError&) {
        // No longer exportable as it stands: the stored file is not its code.
    }
    return std::nullopt;
}

std::optional<QString> numberFor(const QSqlDatabase& db, int documentKey) {
    Query row =
        runStatement(db, QStringLiteral("select nrksef from ksef where iden = ?"), {documentKey});
    if (!row.next())
        return std::nullopt;
    return row.value(0).toString().trimmed();
}

Source sourceOf(const QSqlDatabase& db, int documentKey) {
    Query row = runStatement(db, QStringLiteral("select * from dok where iden = ?"), {documentKey});
    if (!row.next())
        throw DbError(QStringLiteral("Nie ma takiego dokumentu w bazie danych."));
    Source source;
    einvoice::Document& document = source.document;
    document.type = text(row, "TYP");
    document.number = text(row, "NR");
    document.issued = row.value(QStringLiteral("DATAW")).toDate();
    document.sold = row.value(QStringLiteral("DATAS")).toDate();
    document.due = row.value(QStringLiteral("TERMIN")).toDate();
    document.place = text(row, "MIEJSCEW");
    document.paymentMethod = text(row, "SPOSOBZAPL");
    // Only an issued document goes to KSeF: a draft may still change.
    source.issued = row.value(QStringLiteral("WYSTAWIONY")).toInt() == 1;
    document.paidInCash = grosze(row, "ZAPALACONOGOT").value_or(0);
    const QVariant corrected = row.value(QStringLiteral("KORYGOWANY"));
    const QString reason = text(row, "PRZYCZYNA");
    const QVariant order = row.value(QStringLiteral("ZLECENIE"));
    const std::optional<Grosze> advance = grosze(row, "ZALICZKA");
    row.finish();
    readFirm(db, documentKey, document);
    document.buyer = readClient(db, documentKey);
    if (document.type == correction::type()) {
        readCorrection(db, documentKey, reason, corrected, advance, source);
    } else {
        readLines(db, documentKey, source);
        if (orders::madeFromOrder(document.type))
            readOnOrder(db, documentKey, order, advance, source);
    }
    return source;
}

Stored exportDocument(const QSqlDatabase& db, int documentKey, const QDateTime& now) {
    const Source source = sourceOf(db, documentKey);
    if (!einvoice::isExported(source.document.type))
        throw DbError(QStringLiteral("„%1” nie jest fakturą VAT: do KSeF wysyła się tylko faktury "
                                     "VAT i faktury VAT marża (faktury pro-forma, rachunków i "
                                     "zestawień nie).")
                          .arg(source.document.type));
    requireNumberNotExported(db, documentKey, source.document);
    const std::optional<Stored> earlier = storedFor(db, documentKey);
    if (earlier) {
        // Made again at the same moment, an unchanged document gives the same bytes.
        if (checkedFile(source, earlier->created) == earlier->file)
            return *earlier;
        if (!earlier->ksefNumber.isEmpty())
            throw DbError(QStringLiteral("Dokument albo dane firmy zmieniono po wysłaniu faktury "
                                         "do KSeF (numer %1): zmianę wystawia się fakturą "
                                         "korygującą. Nic nie zapisano.")
                              .arg(earlier->ksefNumber));
        requireFileMayChange(db, documentKey, source.document.number);
    }
    const QDateTime created = now.toUTC();
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(created.toSecsSinceEpoch(), Qt::UTC);
    Stored stored{checkedFile(source, stamp), QString(), stamp, QString()};
    stored.hash = einvoice::fileHash(stored.file);
    replaceStoredFile(db, documentKey, earlier ? earlier->hash : QString(), stored);
    return stored;
}

bool technicalRejection(int code) {
    // 410 and 415: the parties' permissions, which no new file mends.
    return code >= 400 && code != 410 && code != 415;
}

Stored startTechnicalCorrection(const QSqlDatabase& db, int documentKey, const QDateTime& now) {
    const std::optional<SendState> state = sendStateOf(db, documentKey);
    const std::optional<Stored> rejected = storedFor(db, documentKey);
    if (!state || !rejected || !state->offline || state->status != SendStatus::Rejected)
        throw DbError(QStringLiteral("Korektę techniczną wysyła się tylko do faktury wystawionej w "
                                     "trybie offline, której plik KSeF odrzucił."));
    if (!technicalRejection(state->code))
        throw DbError(QStringLiteral("KSeF odrzucił fakturę z powodu uprawnień (kod %1), nie błędu "
                                     "technicznego pliku: korekta techniczna tego nie naprawi.")
                          .arg(state->code));
    const QDateTime created = now.toUTC();
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(created.toSecsSinceEpoch(), Qt::UTC);
    Stored made{checkedFile(sourceOf(db, documentKey), stamp), QString(), stamp, QString()};
    made.hash = einvoice::fileHash(made.file);
    if (made.file == rejected->file)
        throw DbError(QStringLiteral("Plik faktury utworzony na nowo jest taki sam jak odrzucony: "
                                     "spróbuj ponownie za chwilę."));
    const QString changed = QStringLiteral("Stan faktury w KSeF zmienił się w międzyczasie (na "
                                           "innym stanowisku). Nic nie zapisano; odśwież listę.");
    try {
        WriteTransaction transaction(db, WriteTransaction::LockWait::Never);
        transaction.run(QStringLiteral("insert into ksef_odrzucone (id, iden, plik, skrot, kod, "
                                       "opis, odrzucono) values (gen_id(klucz_ksef_odrzucone, 1), "
                                       "?, ?, ?, ?, ?, ?)"),
                        {documentKey, rejected->file, rejected->hash, state->code,
                         state->text.left(1000), instantToStore(created)});
        const QVariant replaced = transaction.run(
            QStringLiteral("update ksef set plik = ?, skrot = ?, utworzono = ?, stan = 0, sesja = "
                           "null, referencja = null, wyslano = null, kod = null, opis = null, "
                           "korekta_za = ? where iden = ? and skrot = ? and stan = 3 and offline "
                           "= 1 returning iden"),
            {made.file, made.hash, instantToStore(made.created),
             crypto::sha256Base64(rejected->file), documentKey, rejected->hash});
        if (replaced.isNull())
            throw DbError(changed);
        transaction.commit();
    } catch (const WriteConflict&) {
        throw DbError(changed);
    }
    return made;
}

QString writeFile(const Stored& stored, const QString& documentNumber, const QString& folder) {
    QString name = documentNumber;
    name.replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z._-]")), QStringLiteral("_"));
    const QString path = QDir(folder).filePath(QStringLiteral("FA3_%1.xml").arg(name));
    writeFileSafely(path, stored.file);
    return path;
}

void setKsefNumber(const QSqlDatabase& db, int documentKey, const QString& typed) {
    const QString number = typed.trimmed().toUpper();
    if (!number.isEmpty() && !isKsefNumber(number))
        throw DbError(QStringLiteral("„%1” nie jest numerem KSeF (wzór: "
                                     "5265877635-20250729-01004014E040-00).")
                          .arg(typed.trimmed()));
    const std::optional<SendState> state = sendStateOf(db, documentKey);
    if (!state)
        throw DbError(QStringLiteral("Dokumentu nie wyeksportowano do KSeF: numer KSeF można "
                                     "wpisać dopiero po eksporcie."));
    // A number that came from KSeF with its UPO is KSeF's word, not the user's.
    if (!state->upo.isEmpty())
        throw DbError(QStringLiteral("Numer KSeF tej faktury nadał KSeF przy wysyłce i "
                                     "potwierdził go w UPO: nie zmienia się go ręcznie."));
    // A number typed in is KSeF's acceptance of the file carried there by
    // hand. Never while a send has the invoice on its way: KSeF's own
    // verdict is coming, and a cleared number would let the file go twice.
    const QString underWay = QStringLiteral("Faktura jest właśnie w drodze do KSeF (wysyłka w "
                                            "toku): numeru KSeF nie można teraz zmienić. "
                                            "Poczekaj na wynik wysyłki.");
    try {
        WriteTransaction transaction(db, WriteTransaction::LockWait::Never);
        const QVariant changed = transaction.run(
            QStringLiteral("update ksef set nrksef = ?, stan = ? where iden = ? and "
                           "coalesce(stan, 0) <> 1 and upo is null returning iden"),
            {number.isEmpty() ? QVariant() : QVariant(number),
             static_cast<int>(number.isEmpty() ? SendStatus::NotSent : SendStatus::Accepted),
             documentKey});
        if (changed.isNull())
            throw DbError(underWay);
        transaction.commit();
    } catch (const WriteConflict&) {
        throw DbError(underWay);
    }
}

QString verificationUrl(const Stored& stored) {
    return einvoice::verificationUrl(stored.file, Settings::load().qrHost());
}

QString codeLabel(const Stored& stored) {
    return stored.ksefNumber.isEmpty() ? QStringLiteral("OFFLINE") : stored.ksefNumber;
}

} // namespace ksef

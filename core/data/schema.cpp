#include "core/data/schema.h"

#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/data/safefile.h"
#include "core/data/statement.h"
#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include "core/documents/lines.h"

#include <algorithm>
#include <set>

namespace schema {

namespace {

const QString kPolishCollation = QStringLiteral("UNICODE_PL");
// The engine's random number (from the system's own random source) as a
// step of 1 to 2^30.
const QString kRandomStep = QStringLiteral("1 + cast(rand() * 1073741823 as bigint)");

// The statement travels with the engine's message: an upgrade step that
// fails says which of its statements did.
Query run(QSqlDatabase& db, const QString& statement, const QVariantList& params = {}) {
    try {
        return runStatement(db, statement, params);
    } catch (const DbError& error) {
        throw DbError(error.message() + QLatin1Char('\n') + statement);
    }
}

QVariant single(QSqlDatabase& db, const QString& statement, const QVariantList& params) {
    Query query = run(db, statement, params);
    return query.next() ? query.value(0) : QVariant();
}

bool tableExists(QSqlDatabase& db, const QString& table) {
    return single(db,
                  QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = ?"),
                  {table})
               .toInt() > 0;
}

struct Index {
    QString name;
    bool unique;
    QString column;
};

struct TextColumn {
    QString name;
    int position = 0;
    int width = 0;
    QString moved; // the new column its values move through
};

TextColumn textColumn(QSqlDatabase& db, const QString& table, const QString& column) {
    const QVariantList where{table, column};
    TextColumn found{column,
                     single(db,
                            QStringLiteral("select rdb$field_position from rdb$relation_fields "
                                           "where rdb$relation_name = ? and rdb$field_name = ?"),
                            where)
                         .toInt(),
                     single(db,
                            QStringLiteral("select f.rdb$character_length from "
                                           "rdb$relation_fields r join rdb$fields f on "
                                           "f.rdb$field_name = r.rdb$field_source where "
                                           "r.rdb$relation_name = ? and r.rdb$field_name = ?"),
                            where)
                         .toInt(),
                     column + QStringLiteral("_PL")};
    if (found.width <= 0)
        throw DbError(QStringLiteral("Brak kolumny %1.%2.").arg(table, column));
    return found;
}

std::vector<Index> indexesOn(QSqlDatabase& db, const QString& table, const QString& column) {
    std::vector<Index> indexes;
    Query found = run(db,
                      QStringLiteral("select trim(i.rdb$index_name), i.rdb$unique_flag "
                                     "from rdb$indices i join rdb$index_segments s "
                                     "on s.rdb$index_name = i.rdb$index_name "
                                     "where i.rdb$relation_name = ? and s.rdb$field_name = ?"),
                      {table, column});
    while (found.next())
        indexes.push_back({found.value(0).toString(), found.value(1).toInt() == 1, column});
    return indexes;
}

// Gives text columns of a table the Polish collation, keeping their values,
// widths, places among the columns and indexes. A column's collation cannot
// be altered in place, so the values move through new columns: all of a
// table's in one pass over its rows, with their indexes dropped meanwhile
// (a large table is written once, not once a column).
void collateAsPolish(QSqlDatabase& db, const QString& table, const QStringList& names) {
    std::vector<TextColumn> columns;
    std::vector<Index> indexes;
    for (const QString& name : names) {
        columns.push_back(textColumn(db, table, name));
        for (Index& index : indexesOn(db, table, name))
            indexes.push_back(std::move(index));
    }
    QStringList assignments;
    for (const TextColumn& column : columns) {
        run(db, QStringLiteral("alter table %1 add %2 varchar(%3) collate %4")
                    .arg(table, column.moved)
                    .arg(column.width)
                    .arg(kPolishCollation));
        assignments << QStringLiteral("%1 = %2").arg(column.moved, column.name);
    }
    for (const Index& index : indexes)
        run(db, QStringLiteral("drop index %1").arg(index.name));
    run(db, QStringLiteral("update %1 set %2").arg(table, assignments.join(QStringLiteral(", "))));
    for (const TextColumn& column : columns) {
        run(db, QStringLiteral("alter table %1 drop %2").arg(table, column.name));
        run(db,
            QStringLiteral("alter table %1 alter %2 to %3").arg(table, column.moved, column.name));
    }
    // Back in their places, first to last, so that each lands where it stood.
    std::vector<TextColumn> byPlace = columns;
    std::sort(byPlace.begin(), byPlace.end(),
              [](const TextColumn& a, const TextColumn& b) { return a.position < b.position; });
    for (const TextColumn& column : byPlace)
        run(db, QStringLiteral("alter table %1 alter %2 position %3")
                    .arg(table, column.name)
                    .arg(column.position + 1));
    for (const Index& index : indexes)
        run(db, QStringLiteral("create %1index %2 on %3 (%4)")
                    .arg(index.unique ? QStringLiteral("unique ") : QString(), index.name, table,
                         index.column));
}

void createPolishCollation(QSqlDatabase& db) {
    if (single(db,
               QStringLiteral("select count(*) from rdb$collations where rdb$collation_name = ?"),
               {kPolishCollation})
            .toInt() == 0)
        run(db, QStringLiteral("create collation %1 for utf8 from unicode 'LOCALE=pl_PL'")
                    .arg(kPolishCollation));
}

// Lists sort and search by these columns: Polish order, so that "Łata"
// comes before "łączenie" and "Czop" before "Ćwiek".
Step polishOrder(std::vector<std::pair<const char*, QStringList>> columns) {
    return {1, "polska kolejność alfabetyczna", [columns](QSqlDatabase& db) {
                createPolishCollation(db);
                for (const auto& [table, names] : columns)
                    collateAsPolish(db, QString::fromLatin1(table), names);
            }};
}

// Every row written to a searched table, by this program or any other,
// advances the table's change counter. A list's search keeps the table in
// memory and tells from the counter whether what it holds is still the
// table's content. A generator, not a table: counting a change must never
// make two writers wait for each other.
Step changeCounters(std::vector<const char*> tables) {
    return {2, "liczniki zmian dla wyszukiwania", [tables](QSqlDatabase& db) {
                for (const char* name : tables) {
                    const QString table = QString::fromLatin1(name);
                    const QString counter = changeCounterOf(table);
                    run(db, QStringLiteral("create sequence %1").arg(counter));
                    run(db, QStringLiteral("create trigger %1_ZMIANY for %1 active "
                                           "after insert or update or delete position 0 as "
                                           "declare n bigint; begin n = gen_id(%2, 1); end")
                                .arg(table, counter));
                }
            }};
}

// E-invoices: the exact file exported for each document, its hash and time,
// the number KSeF gave it; and the firm's legal basis of exempt sales.
Step eInvoices() {
    return {3, "e-faktury KSeF", [](QSqlDatabase& db) {
                run(db, QStringLiteral("create table KSEF (IDEN integer not null primary key, "
                                       "PLIK blob sub_type binary, SKROT varchar(43), "
                                       "UTWORZONO timestamp, NRKSEF varchar(36))"));
                run(db, QStringLiteral("alter table DANE add PODSTAWAZW varchar(256)"));
            }};
}

// A sales document is issued by its first print and stays issued: its
// number is its own, and it is changed only by a correction. Files from
// before this step cannot tell a printed document from a stored draft; a
// sales document with a number and at least one line was printed.
Step issuedDocuments() {
    return {
        4, "wystawione dokumenty", [](QSqlDatabase& db) {
            run(db, QStringLiteral("alter table DOK add WYSTAWIONY smallint default 0 not null"));
            // Issuing looks its number up among every document.
            run(db, QStringLiteral("create index DOK_NR on DOK (NR)"));
            run(db, QStringLiteral("update DOK d set WYSTAWIONY = 1 where d.TYP in ('Faktura VAT', "
                                   "'Faktura VAT pro-forma', 'Faktura VAT Marża', 'Rachunek') "
                                   "and coalesce(trim(d.NR), '') <> '' "
                                   "and exists (select 1 from ZESTAW z where z.LP = d.IDEN)"));
        }};
}

// What the VAT act asks of an invoice beyond the basics: goods and services
// of annex 15 (split payment), a seller exempt under art. 113, the buyer's
// country.
Step legalDetails() {
    return {
        5, "dane wymagane przez ustawę o VAT", [](QSqlDatabase& db) {
            run(db, QStringLiteral("alter table PRODUKTY add ZAL15 smallint default 0 not null"));
            run(db, QStringLiteral("alter table ZESTAW add ZAL15 smallint default 0 not null"));
            run(db, QStringLiteral("alter table DANE add ZWOLNIONY smallint default 0 not null"));
            run(db, QStringLiteral("alter table KONTRACHENT add KRAJ varchar(2)"));
        }};
}

// Correction invoices (VAT act, art. 106j). A correction holds the whole
// document as it stands after it; KORYGOWANY names the document whose state
// it changes (the invoice, or the correction issued last before it), and
// each of its lines the line of that document it continues (PRZED; none for
// a line it adds); an invoice the number of its latest correction
// (SKORYGOWANA), for the register. An issued document keeps its buyer as issued (NAB_*):
// a correction of the buyer's data shows them before and after, and the
// client's record may change meanwhile. Files from before this step take
// the buyer's record as it stands.
Step corrections() {
    return {7, "faktury korygujące", [](QSqlDatabase& db) {
                run(db, QStringLiteral("alter table DOK add KORYGOWANY integer, add PRZYCZYNA "
                                       "varchar(256), add SKORYGOWANA varchar(40), add NAB_NAZWA "
                                       "varchar(250), add NAB_NIP "
                                       "varchar(20), add NAB_ULICA varchar(120), add NAB_KOD "
                                       "varchar(10), add NAB_MIASTO varchar(80), add NAB_KRAJ "
                                       "varchar(2)"));
                run(db, QStringLiteral("alter table ZESTAW add PRZED integer"));
                // A correction's printout looks up the lines that continue a line.
                run(db, QStringLiteral("create index ZESTAW_PRZED on ZESTAW (PRZED)"));
                run(db, QStringLiteral("create index DOK_KORYGOWANY on DOK (KORYGOWANY)"));
                run(db, QStringLiteral("merge into DOK d using KONTRACHENT k on k.IDK = "
                                       "d.IDKLIENTA and d.WYSTAWIONY = 1 when matched then update "
                                       "set NAB_NAZWA = k.KLIENT, NAB_NIP = k.NIP, NAB_ULICA = "
                                       "k.ULICA, NAB_KOD = k.KOD, NAB_MIASTO = k.MIASTO, "
                                       "NAB_KRAJ = k.KRAJ"));
            }};
}

// Two copies of one database file that were changed apart can reach the same
// change count with different rows; an index kept beside one of them must
// not be taken for the other. So every write also adds a random amount to a
// second generator, the table's fingerprint: copies that went their own ways
// differ in it (but for a chance of one in a billion), and a kept index
// names the fingerprint it was read at. Random steps of at most 2^30 leave
// room for billions of writes before the generator could overflow.
Step changeFingerprints(int version, std::vector<const char*> tables) {
    return {version, "odciski zmian dla wyszukiwania", [tables](QSqlDatabase& db) {
                for (const char* name : tables) {
                    const QString table = QString::fromLatin1(name);
                    const QString fingerprint = changeFingerprintOf(table);
                    run(db, QStringLiteral("create sequence %1").arg(fingerprint));
                    run(db, QStringLiteral("select gen_id(%1, %2) from rdb$database")
                                .arg(fingerprint, kRandomStep));
                    run(db, QStringLiteral("create or alter trigger %1_ZMIANY for %1 active "
                                           "after insert or update or delete position 0 as "
                                           "declare n bigint; begin n = gen_id(%2, 1); "
                                           "n = gen_id(%3, %4); end")
                                .arg(table, changeCounterOf(table), fingerprint, kRandomStep));
                }
            }};
}

// The register lists the documents of a month or of any dates.
Step documentDates() {
    return {8, "daty dokumentów", [](QSqlDatabase& db) {
                run(db, QStringLiteral("create index DOK_DATAW on DOK (DATAW)"));
            }};
}

// Every write to `table` adds one to the counter a backup notes (the
// step that made the counter, or the step that makes the table later).
void countChangesForBackups(QSqlDatabase& db, const QString& table) {
    run(db, QStringLiteral("create or alter trigger %1_KOPIA for %1 active after insert or update "
                           "or delete position 1 as declare n bigint; begin n = "
                           "gen_id(ZMIANY_BAZY, 1); end")
                .arg(table));
}

// Whether the database changed since its last backup: every write to any
// of its tables adds one to a counter that a backup notes. A generator, so
// that no writer waits for another; tables made later add their triggers.
Step backupCounter() {
    return {9, "licznik zmian dla kopii zapasowych", [](QSqlDatabase& db) {
                run(db, QStringLiteral("create sequence ZMIANY_BAZY"));
                QStringList tables;
                Query names =
                    run(db, QStringLiteral("select trim(rdb$relation_name) from rdb$relations "
                                           "where coalesce(rdb$system_flag, 0) = 0 and "
                                           "rdb$view_blr is null and rdb$relation_name <> "
                                           "'SCHEMAT'"));
                while (names.next())
                    tables << names.value(0).toString();
                for (const QString& table : std::as_const(tables))
                    countChangesForBackups(db, table);
            }};
}

bool columnExists(QSqlDatabase& db, const QString& table, const QString& column) {
    return single(db,
                  QStringLiteral("select count(*) from rdb$relation_fields where "
                                 "rdb$relation_name = ? and rdb$field_name = ?"),
                  {table, column})
               .toInt() > 0;
}

// A document's VAT summary and amount due, as its print wrote them, are its
// own rows: desks printing at once never write into one another's. The
// summary's rows keep the order the printout lists them in (POZ). The rows
// of the last print, kept for the whole file until now, go; each document
// writes its own at its next print. Each statement checks what is there
// first, so that on a server, where the steps run on the database itself,
// an interrupted step runs again.
Step printedFiguresPerDocument() {
    return {10, "zestawienie VAT przy każdym dokumencie", [](QSqlDatabase& db) {
                for (const QString& table : {QStringLiteral("VATY"), QStringLiteral("FIRMA")}) {
                    if (!columnExists(db, table, QStringLiteral("IDEN"))) {
                        run(db, QStringLiteral("delete from %1").arg(table));
                        run(db, QStringLiteral("alter table %1 add IDEN integer").arg(table));
                    }
                    if (table == QLatin1String("VATY") &&
                        !columnExists(db, table, QStringLiteral("POZ")))
                        run(db, QStringLiteral("alter table VATY add POZ smallint"));
                    if (indexesOn(db, table, QStringLiteral("IDEN")).empty())
                        run(db, QStringLiteral("create index %1_IDEN on %1 (IDEN)").arg(table));
                }
            }};
}

// Sending to KSeF: where each e-invoice stands (not sent, on its way,
// accepted, rejected), the session and reference it went under, KSeF's
// last answer, the UPO, and whether it was issued offline with its
// deadline. A number typed in by hand before this step was KSeF's
// acceptance. Each column is looked for first: the step may run again.
Step sendingToKsef() {
    return {11, "wysyłka do KSeF", [](QSqlDatabase& db) {
                const QString table = QStringLiteral("KSEF");
                const std::pair<const char*, const char*> columns[] = {
                    {"STAN", "smallint default 0 not null"},
                    {"SESJA", "varchar(36)"},
                    {"REFERENCJA", "varchar(36)"},
                    {"WYSLANO", "timestamp"},
                    {"KOD", "integer"},
                    {"OPIS", "varchar(1000)"},
                    {"UPO", "blob sub_type binary"},
                    {"OFFLINE", "smallint default 0 not null"},
                    {"TERMIN", "date"}};
                for (const auto& [name, type] : columns)
                    if (!columnExists(db, table, QString::fromLatin1(name)))
                        run(db, QStringLiteral("alter table KSEF add %1 %2")
                                    .arg(QLatin1String(name), QLatin1String(type)));
                run(db, QStringLiteral("update KSEF set STAN = 2 where NRKSEF is not null"));
            }};
}

// Notes an upgrade leaves for the user, each shown once after the file
// opens. A step that may run again replaces its own note. Not counted as
// a change of the data: a note shown and gone asks for no backup.
void leaveNote(QSqlDatabase& db, int version, const QString& text) {
    if (!tableExists(db, QStringLiteral("KOMUNIKATY")))
        run(db, QStringLiteral("create table KOMUNIKATY (WERSJA integer not null, TRESC blob "
                               "sub_type text)"));
    run(db, QStringLiteral("delete from KOMUNIKATY where WERSJA = ?"), {version});
    if (!text.isEmpty())
        run(db, QStringLiteral("insert into KOMUNIKATY (WERSJA, TRESC) values (?, ?)"),
            {version, text});
}

// What the lines of the file say of their amounts.
struct LineReview {
    struct Mended {
        QVariant line;
        LineAmounts amounts;
    };
    std::vector<Mended> drafts;
    std::set<int> draftDocuments;
    QStringList issued; // "Faktura VAT 7/2026", in the order they were made
};

LineReview reviewLines(QSqlDatabase& db) {
    LineReview review;
    Query rows = run(db, QStringLiteral("select z.ID, z.ILOSC, z.CENAN, z.VAT, z.WARTN, "
                                        "z.KWVAT, z.CENAB, d.IDEN, d.WYSTAWIONY, d.TYP, d.NR "
                                        "from ZESTAW z join DOK d on d.IDEN = z.LP "
                                        "order by d.IDEN, z.ID"));
    int lastIssued = -1;
    while (rows.next()) {
        const auto quantity = scaledValue(rows.value(1), 3);
        const auto price = scaledValue(rows.value(2), 2);
        if (!quantity || !price || rows.value(0).isNull())
            continue; // nothing to work the amounts out of: the editor says so
        LineAmounts amounts;
        try {
            amounts = lines::amountsOf(*price, *quantity, rows.value(3).toString());
        } catch (const DbError&) {
            continue;
        }
        if (scaledValue(rows.value(4), 2) == amounts.net &&
            scaledValue(rows.value(5), 2) == amounts.vat &&
            scaledValue(rows.value(6), 2) == amounts.gross)
            continue;
        const int document = rows.value(7).toInt();
        if (rows.value(8).toInt() != 1) {
            review.drafts.push_back({rows.value(0), amounts});
            review.draftDocuments.insert(document);
        } else if (document != lastIssued) {
            review.issued << QStringLiteral("%1 %2").arg(rows.value(9).toString().trimmed(),
                                                         rows.value(10).toString().trimmed());
            lastIssued = document;
        }
    }
    return review;
}

QString lineReviewNote(const LineReview& review) {
    QStringList parts;
    if (!review.drafts.empty())
        parts << QStringLiteral("Poprawiono kwoty pozycji niewystawionych dokumentów (%1 pozycji "
                                "w %2 dokumentach): były zapisane z kwotami innej ilości niż "
                                "zapisana. Teraz kwoty pozycji zawsze wynikają z ilości, ceny i "
                                "stawki VAT.")
                     .arg(review.drafts.size())
                     .arg(review.draftDocuments.size());
    if (!review.issued.isEmpty()) {
        constexpr int kListed = 50;
        QString listed = review.issued.mid(0, kListed).join(QStringLiteral(", "));
        if (review.issued.size() > kListed)
            listed += QStringLiteral(" i %1 innych").arg(review.issued.size() - kListed);
        parts << QStringLiteral("Wystawione dokumenty, w których kwoty pozycji nie wynikają z "
                                "ilości i ceny (nie zostały zmienione; sprawdź je i w razie "
                                "potrzeby wystaw fakturę korygującą): %1.")
                     .arg(listed);
    }
    return parts.join(QStringLiteral("\n\n"));
}

// Until this step a line could be stored with the amounts of an earlier
// quantity (the line window stored what its last recalculation gave).
// Drafts now take the amounts their quantity, price and rate make; issued
// documents never change, and a note shown once names those whose lines
// disagree. The step may run again: it finds nothing left to mend then.
Step linesAsTheirQuantityMakes() {
    return {12, "kwoty pozycji zgodne z ilością i ceną", [](QSqlDatabase& db) {
                const LineReview review = reviewLines(db);
                for (const LineReview::Mended& line : review.drafts)
                    run(db,
                        QStringLiteral("update ZESTAW set WARTN = ?, KWVAT = ?, CENAB = ? where "
                                       "ID = ?"),
                        {decimalText(line.amounts.net), decimalText(line.amounts.vat),
                         decimalText(line.amounts.gross), line.line});
                leaveNote(db, 12, lineReviewNote(review));
            }};
}

// The payment form and term a new invoice takes, chosen by the firm in
// "Opcje"; until this step every new invoice was "gotówka", due the day it
// was issued.
Step paymentDefaults() {
    return {13, "domyślna forma i termin płatności", [](QSqlDatabase& db) {
                if (!columnExists(db, QStringLiteral("DANE"), QStringLiteral("ZAPLATA")))
                    run(db, QStringLiteral("alter table DANE add ZAPLATA varchar(30)"));
                if (!columnExists(db, QStringLiteral("DANE"), QStringLiteral("TERMINDNI")))
                    run(db, QStringLiteral("alter table DANE add TERMINDNI smallint"));
                run(db, QStringLiteral("update DANE set ZAPLATA = coalesce(ZAPLATA, 'przelewem'), "
                                       "TERMINDNI = coalesce(TERMINDNI, 14)"));
            }};
}

bool indexExists(QSqlDatabase& db, const QString& index) {
    return single(db, QStringLiteral("select count(*) from rdb$indices where rdb$index_name = ?"),
                  {index})
               .toInt() > 0;
}

bool generatorExists(QSqlDatabase& db, const QString& generator) {
    return single(
               db,
               QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = ?"),
               {generator})
               .toInt() > 0;
}

// Every table written row by row gets a key of its own (the dictionaries and
// the firm's one-row tables had none): rows keep their keys, rows without one
// get one, and from now on every insert that leaves it empty draws it, also
// from older copies of the program on other desks.
Step ownRowKeys() {
    return {
        14, "własne klucze wierszy", [](QSqlDatabase& db) {
            for (const OwnKey& key : ownKeys()) {
                const QString table = QString::fromLatin1(key.table);
                const QString column = QString::fromLatin1(key.column);
                const QString generator = QString::fromLatin1(key.generator);
                if (!generatorExists(db, generator))
                    run(db, QStringLiteral("create sequence %1").arg(generator));
                if (!columnExists(db, table, column))
                    run(db, QStringLiteral("alter table %1 add %2 integer").arg(table, column));
                // Keys some other program wrote by itself are never drawn again.
                const qint64 highest =
                    single(db, QStringLiteral("select max(%1) from %2").arg(column, table), {})
                        .toLongLong();
                const qint64 drawn =
                    single(db,
                           QStringLiteral("select gen_id(%1, 0) from rdb$database").arg(generator),
                           {})
                        .toLongLong();
                if (highest > drawn)
                    run(db, QStringLiteral("alter sequence %1 restart with %2")
                                .arg(generator)
                                .arg(highest));
                run(db, QStringLiteral("update %1 set %2 = gen_id(%3, 1) where %2 is null")
                            .arg(table, column, generator));
                run(db, QStringLiteral("alter table %1 alter %2 set not null").arg(table, column));
                const std::vector<Index> indexes = indexesOn(db, table, column);
                if (std::none_of(indexes.begin(), indexes.end(),
                                 [](const Index& index) { return index.unique; })) {
                    const QString index = QStringLiteral("%1_%2").arg(table, column);
                    if (indexExists(db, index))
                        run(db, QStringLiteral("drop index %1").arg(index));
                    run(db, QStringLiteral("create unique index %1 on %2 (%3)")
                                .arg(index, table, column));
                }
                run(db, QStringLiteral("create or alter trigger %1_KLUCZ for %1 active "
                                       "before insert position 0 as begin if (new.%2 is "
                                       "null) then new.%2 = gen_id(%3, 1); end")
                            .arg(table, column, generator));
            }
        }};
}

// From its issue on, a document keeps the seller's data as well as the
// buyer's as they were that day (and the buyer's REGON, e-mail and phone,
// which its printout and e-invoice carry): a duplicate repeats the
// original, and a rebuilt e-invoice is the file KSeF holds. Documents
// issued before this step take the firm's and the client's data as they
// stand, which is what their printouts and files have shown until now.
Step partiesAsIssued() {
    return {15, "dane sprzedawcy i nabywcy z dnia wystawienia", [](QSqlDatabase& db) {
                const std::pair<const char*, const char*> added[] = {
                    {"SPR_NAZWA", "varchar(250)"},      {"SPR_NIP", "varchar(20)"},
                    {"SPR_REGON", "varchar(20)"},       {"SPR_ULICA", "varchar(120)"},
                    {"SPR_KOD", "varchar(10)"},         {"SPR_MIASTO", "varchar(80)"},
                    {"SPR_TELEFON", "varchar(60)"},     {"SPR_EMAIL", "varchar(120)"},
                    {"SPR_BANK", "varchar(120)"},       {"SPR_NRRACH", "varchar(60)"},
                    {"SPR_PODSTAWAZW", "varchar(256)"}, {"SPR_ZWOLNIONY", "smallint"},
                    {"NAB_REGON", "varchar(20)"},       {"NAB_TELEFON", "varchar(60)"},
                    {"NAB_EMAIL", "varchar(120)"}};
                for (const auto& [column, type] : added)
                    if (!columnExists(db, QStringLiteral("DOK"), QLatin1String(column)))
                        run(db, QStringLiteral("alter table DOK add %1 %2")
                                    .arg(QLatin1String(column), QLatin1String(type)));
                run(db, QStringLiteral("merge into DOK d using (select first 1 * from DANE) f on "
                                       "d.WYSTAWIONY = 1 and d.SPR_NAZWA is null when matched "
                                       "then update set SPR_NAZWA = f.KLIENT, SPR_NIP = f.NIP, "
                                       "SPR_REGON = f.REGON, SPR_ULICA = f.ULICA, SPR_KOD = f.KOD, "
                                       "SPR_MIASTO = f.MIASTO, SPR_TELEFON = f.TELEFON, SPR_EMAIL "
                                       "= f.EMAIL, SPR_BANK = f.BANK, SPR_NRRACH = f.NRRACH, "
                                       "SPR_PODSTAWAZW = f.PODSTAWAZW, SPR_ZWOLNIONY = "
                                       "f.ZWOLNIONY"));
                run(db, QStringLiteral("merge into DOK d using KONTRACHENT k on k.IDK = "
                                       "d.IDKLIENTA and d.WYSTAWIONY = 1 when matched then update "
                                       "set NAB_REGON = k.REGON, NAB_TELEFON = k.TELEFON, "
                                       "NAB_EMAIL = k.EMAIL"));
            }};
}

// Orders paid in advance (VAT act, art. 106f): an order ("Zlecenie") holds
// what was agreed and is numbered in a series of its own (NRZLEC); it is
// open, settled by its final invoice (or by the advance that pays it in
// full) or cancelled (STANZLEC). An advance invoice and a final invoice
// name their order (ZLECENIE); an advance invoice the amount received
// (ZALICZKA), its date being the date of sale. Each column is looked for
// first: the step may run again.
Step ordersAndAdvances() {
    return {16, "zlecenia, faktury zaliczkowe i rozliczeniowe", [](QSqlDatabase& db) {
                if (!columnExists(db, QStringLiteral("NR"), QStringLiteral("NRZLEC")))
                    run(db, QStringLiteral("alter table NR add NRZLEC integer"));
                run(db, QStringLiteral("update NR set NRZLEC = 1 where NRZLEC is null"));
                const std::pair<const char*, const char*> added[] = {{"ZLECENIE", "integer"},
                                                                     {"ZALICZKA", "numeric(18, 2)"},
                                                                     {"STANZLEC", "smallint"}};
                for (const auto& [column, type] : added)
                    if (!columnExists(db, QStringLiteral("DOK"), QLatin1String(column)))
                        run(db, QStringLiteral("alter table DOK add %1 %2")
                                    .arg(QLatin1String(column), QLatin1String(type)));
                if (!indexExists(db, QStringLiteral("DOK_ZLECENIE")))
                    run(db, QStringLiteral("create index DOK_ZLECENIE on DOK (ZLECENIE)"));
            }};
}

// Outages of KSeF the Ministry announced (unavailability, failure), as the
// firm enters them; an offline invoice's mode (TRYB: 1 offline24, 2 KSeF
// unavailable, 3 KSeF failing), its deadline counted from them. Invoices
// offline before this step were offline24. And technical corrections of
// offline invoices KSeF rejected.
Step ksefOutages() {
    return {17, "niedostępność i awarie KSeF, korekty techniczne", [](QSqlDatabase& db) {
                if (!tableExists(db, QStringLiteral("KSEF_AWARIE")))
                    run(db, QStringLiteral("create table KSEF_AWARIE (ID integer not null primary "
                                           "key, RODZAJ smallint not null, OD date not null, "
                                           "DO_DNIA date, OPIS varchar(200))"));
                if (!generatorExists(db, QStringLiteral("KLUCZ_KSEF_AWARIE")))
                    run(db, QStringLiteral("create sequence KLUCZ_KSEF_AWARIE"));
                countChangesForBackups(db, QStringLiteral("KSEF_AWARIE"));
                if (!columnExists(db, QStringLiteral("KSEF"), QStringLiteral("TRYB")))
                    run(db, QStringLiteral("alter table KSEF add TRYB smallint"));
                run(db, QStringLiteral("update KSEF set TRYB = 1 where OFFLINE = 1 and TRYB is "
                                       "null"));
                // A technical correction: the file KSeF rejected is kept, and
                // the new one names its hash (standard Base64) when sent.
                if (!columnExists(db, QStringLiteral("KSEF"), QStringLiteral("KOREKTA_ZA")))
                    run(db, QStringLiteral("alter table KSEF add KOREKTA_ZA varchar(44)"));
                if (!tableExists(db, QStringLiteral("KSEF_ODRZUCONE")))
                    run(db, QStringLiteral("create table KSEF_ODRZUCONE (ID integer not null "
                                           "primary key, IDEN integer not null, PLIK blob sub_type "
                                           "binary, SKROT varchar(43), KOD integer, OPIS "
                                           "varchar(1000), ODRZUCONO timestamp)"));
                if (!indexExists(db, QStringLiteral("KSEF_ODRZUCONE_IDEN")))
                    run(db, QStringLiteral("create index KSEF_ODRZUCONE_IDEN on KSEF_ODRZUCONE "
                                           "(IDEN)"));
                if (!generatorExists(db, QStringLiteral("KLUCZ_KSEF_ODRZUCONE")))
                    run(db, QStringLiteral("create sequence KLUCZ_KSEF_ODRZUCONE"));
                countChangesForBackups(db, QStringLiteral("KSEF_ODRZUCONE"));
            }};
}

// Invoices received through KSeF (the firm the buyer): each stored once per
// KSeF environment by its KSeF number, the file as KSeF gave it with its
// hash, what the program read of it (or why it could not), its sums per
// rate; and per environment the point up to which KSeF said its store is
// complete (the high-water mark), where the next fetch starts.
Step purchaseInvoices() {
    return {18, "faktury zakupowe z KSeF", [](QSqlDatabase& db) {
                if (!tableExists(db, QStringLiteral("ZAKUPY")))
                    run(db,
                        QStringLiteral(
                            "create table ZAKUPY (ID integer not null primary key, SRODOWISKO "
                            "varchar(200) not null, NRKSEF varchar(36) not null, PLIK blob "
                            "sub_type binary not null, SKROT varchar(44) not null, POBRANO "
                            "timestamp, ZAPISANO_W_KSEF timestamp, RODZAJ varchar(10), NR "
                            "varchar(256), DATAW date, DATAS date, SPR_NIP varchar(20), "
                            "SPR_NAZWA varchar(512) collate UNICODE, SPR_ADRES varchar(1100), "
                            "NETTO numeric(18, 2), VAT numeric(18, 2), BRUTTO numeric(18, 2), "
                            "WALUTA varchar(3), TERMIN date, NRRACH varchar(34), MPP smallint, "
                            "ZAPLACONO numeric(18, 2) default 0 not null, BLAD varchar(1000))"));
                if (!indexExists(db, QStringLiteral("ZAKUPY_NRKSEF")))
                    run(db, QStringLiteral("create unique index ZAKUPY_NRKSEF on ZAKUPY "
                                           "(SRODOWISKO, NRKSEF)"));
                if (!indexExists(db, QStringLiteral("ZAKUPY_DATAW")))
                    run(db, QStringLiteral("create index ZAKUPY_DATAW on ZAKUPY (DATAW)"));
                if (!tableExists(db, QStringLiteral("ZAKUPY_STAWKI")))
                    run(db, QStringLiteral("create table ZAKUPY_STAWKI (ZAKUP integer not null, "
                                           "POZ smallint not null, GRUPA varchar(10) not null, "
                                           "NETTO numeric(18, 2) not null, VAT numeric(18, 2) not "
                                           "null, primary key (ZAKUP, POZ))"));
                if (!tableExists(db, QStringLiteral("ZAKUPY_HWM")))
                    run(db, QStringLiteral("create table ZAKUPY_HWM (SRODOWISKO varchar(200) not "
                                           "null primary key, KOMPLETNE_DO timestamp not null)"));
                if (!generatorExists(db, QStringLiteral("KLUCZ_ZAKUPY")))
                    run(db, QStringLiteral("create sequence KLUCZ_ZAKUPY"));
                for (const char* table : {"ZAKUPY", "ZAKUPY_STAWKI", "ZAKUPY_HWM"})
                    countChangesForBackups(db, QString::fromLatin1(table));
            }};
}

// What the purchase register needs beyond the file: which invoice a
// correction corrects (by its KSeF number) and what the corrections kept so
// far change it by, so that what is owed is read with the invoice; and the
// payments of each purchase (entered here or stated in its file), whose sum
// is ZAKUPY.ZAPLACONO. A product's last purchase price, taken from a line
// of a purchase invoice, with where it came from (the supplier and the
// invoice's number, the day, its KSeF number).
Step purchasePayments() {
    return {19, "zapłaty faktur zakupowych, ceny zakupu", [](QSqlDatabase& db) {
                if (!columnExists(db, QStringLiteral("ZAKUPY"), QStringLiteral("KOR_NRKSEF")))
                    run(db, QStringLiteral("alter table ZAKUPY add KOR_NRKSEF varchar(36)"));
                if (!columnExists(db, QStringLiteral("ZAKUPY"), QStringLiteral("KOREKTY")))
                    run(db, QStringLiteral("alter table ZAKUPY add KOREKTY numeric(18, 2) "
                                           "default 0 not null"));
                if (!indexExists(db, QStringLiteral("ZAKUPY_KOR")))
                    run(db, QStringLiteral("create index ZAKUPY_KOR on ZAKUPY (SRODOWISKO, "
                                           "KOR_NRKSEF)"));
                if (!tableExists(db, QStringLiteral("ZAKUPY_ZAPLATY")))
                    run(db, QStringLiteral("create table ZAKUPY_ZAPLATY (ID integer not null "
                                           "primary key, ZAKUP integer not null, DATA date not "
                                           "null, KWOTA numeric(18, 2) not null, Z_PLIKU smallint "
                                           "default 0 not null)"));
                if (!indexExists(db, QStringLiteral("ZAKUPY_ZAPLATY_ZAKUP")))
                    run(db, QStringLiteral("create index ZAKUPY_ZAPLATY_ZAKUP on ZAKUPY_ZAPLATY "
                                           "(ZAKUP)"));
                if (!generatorExists(db, QStringLiteral("KLUCZ_ZAKUPY_ZAPLATY")))
                    run(db, QStringLiteral("create sequence KLUCZ_ZAKUPY_ZAPLATY"));
                countChangesForBackups(db, QStringLiteral("ZAKUPY_ZAPLATY"));
                // The register searches the purchases as the other lists do,
                // in memory: the index learns of changes as for them.
                const QString counter = changeCounterOf(QStringLiteral("ZAKUPY"));
                const QString fingerprint = changeFingerprintOf(QStringLiteral("ZAKUPY"));
                if (!generatorExists(db, counter))
                    run(db, QStringLiteral("create sequence %1").arg(counter));
                if (!generatorExists(db, fingerprint)) {
                    run(db, QStringLiteral("create sequence %1").arg(fingerprint));
                    run(db, QStringLiteral("select gen_id(%1, %2) from rdb$database")
                                .arg(fingerprint, kRandomStep));
                }
                run(db, QStringLiteral("create or alter trigger ZAKUPY_ZMIANY for ZAKUPY active "
                                       "after insert or update or delete position 0 as declare n "
                                       "bigint; begin n = gen_id(%1, 1); n = gen_id(%2, %3); end")
                            .arg(counter, fingerprint, kRandomStep));
                const std::pair<const char*, const char*> purchasePrice[] = {
                    {"CENA_ZAKUPU", "numeric(18, 2)"},
                    {"ZAKUP_DATA", "date"},
                    {"ZAKUP_ZRODLO", "varchar(300)"},
                    {"ZAKUP_NRKSEF", "varchar(36)"}};
                for (const auto& [column, type] : purchasePrice)
                    if (!columnExists(db, QStringLiteral("PRODUKTY"), QLatin1String(column)))
                        run(db, QStringLiteral("alter table PRODUKTY add %1 %2")
                                    .arg(QLatin1String(column), QLatin1String(type)));
            }};
}

void recordVersion(QSqlDatabase& db, int version) {
    if (!tableExists(db, QStringLiteral("SCHEMAT"))) {
        run(db, QStringLiteral("create table SCHEMAT (WERSJA integer not null)"));
        run(db, QStringLiteral("insert into SCHEMAT (WERSJA) values (0)"));
    }
    run(db, QStringLiteral("update SCHEMAT set WERSJA = ?"), {version});
}

} // namespace

QString changeCounterOf(const QString& table) {
    return QStringLiteral("ZMIANY_") + table.toUpper();
}

QString changeFingerprintOf(const QString& table) {
    return QStringLiteral("ODCISK_") + table.toUpper();
}

const std::vector<OwnKey>& ownKeys() {
    static const std::vector<OwnKey> keys{
        {"PRODUKTY", "ID", "G$_IDP"},     {"IDP", "IDP", "G$_IDP"},
        {"KONTRACHENT", "IDK", "G$_IDK"}, {"DOK", "IDEN", "G$_IDEN"},
        {"ZESTAW", "ID", "G$_ID"},        {"JEDNOSTKI", "ID", "KLUCZ_JEDNOSTKI"},
        {"SLKAT", "ID", "KLUCZ_SLKAT"},   {"SLVAT", "ID", "KLUCZ_SLVAT"},
        {"NR", "ID", "KLUCZ_NR"},         {"DANE", "ID", "KLUCZ_DANE"}};
    return keys;
}

QString ownKeyOf(const QString& table) {
    const QString name = table.toUpper();
    for (const OwnKey& key : ownKeys())
        if (name == QLatin1String(key.table))
            return QString::fromLatin1(key.column);
    // Tables made with a key of their own from the start.
    if (name == QLatin1String("ZAKUPY"))
        return QStringLiteral("ID");
    return {};
}

const Definition& mainDatabase() {
    static const Definition definition{
        QStringLiteral("bazavx"),
        {polishOrder({{"PRODUKTY", {"NAZWA", "SYMBOL", "PKWIU", "KATEGORIA"}},
                      {"KONTRACHENT", {"KLIENT", "NIP", "REGON", "MIASTO", "ULICA", "OSOBA"}},
                      {"JEDNOSTKI", {"NAZWA"}},
                      {"SLKAT", {"KAT"}},
                      {"DOK", {"NR"}}}),
         changeCounters({"PRODUKTY", "KONTRACHENT", "DOK"}), eInvoices(), issuedDocuments(),
         legalDetails(), changeFingerprints(6, {"PRODUKTY", "KONTRACHENT", "DOK"}), corrections(),
         documentDates(), backupCounter(), printedFiguresPerDocument(), sendingToKsef(),
         linesAsTheirQuantityMakes(), paymentDefaults(), ownRowKeys(), partiesAsIssued(),
         ordersAndAdvances(), ksefOutages(), purchaseInvoices(), purchasePayments()}};
    return definition;
}

const Definition& catalogueDatabase() {
    static const Definition definition{QStringLiteral("database"),
                                       {polishOrder({{"ETOIND", {"NAZWA2"}}}),
                                        changeCounters({"ETOIND"}),
                                        changeFingerprints(3, {"ETOIND"})}};
    return definition;
}

const Definition* definitionFor(const QString& schemaFile) {
    const QString name = QFileInfo(schemaFile).completeBaseName();
    for (const Definition* definition : {&mainDatabase(), &catalogueDatabase()})
        if (definition->name.compare(name, Qt::CaseInsensitive) == 0)
            return definition;
    return nullptr;
}

int storedVersion(QSqlDatabase& db) {
    if (!tableExists(db, QStringLiteral("SCHEMAT")))
        return 0;
    return single(db, QStringLiteral("select max(WERSJA) from SCHEMAT"), {}).toInt();
}

void applySteps(QSqlDatabase& db, const Definition& definition, int upTo,
                const Progress& progress) {
    const int target = upTo < 0 ? definition.currentVersion() : upTo;
    const int from = storedVersion(db);
    std::vector<const Step*> due;
    for (const Step& step : definition.steps)
        if (step.version > from && step.version <= target)
            due.push_back(&step);
    int done = 0;
    for (const Step* step : due) {
        if (progress)
            progress(QString::fromUtf8(step->what), done, static_cast<int>(due.size()));
        try {
            step->apply(db);
        } catch (const DbError& error) {
            throw DbError(QStringLiteral("Nie można zaktualizować bazy danych (%1): %2")
                              .arg(QString::fromUtf8(step->what), error.message()));
        }
        recordVersion(db, step->version);
        ++done;
    }
}

std::vector<Note> notesToShow(QSqlDatabase& db) {
    std::vector<Note> notes;
    if (!tableExists(db, QStringLiteral("KOMUNIKATY")))
        return notes;
    Query query = run(db, QStringLiteral("select WERSJA, TRESC from KOMUNIKATY order by WERSJA"));
    while (query.next())
        notes.push_back({query.value(0).toInt(), query.value(1).toString()});
    return notes;
}

void noteShown(QSqlDatabase& db, const Note& note) {
    run(db, QStringLiteral("delete from KOMUNIKATY where WERSJA = ?"), {note.version});
}

QString stoppedUpgradeText(const QString& database) {
    return QStringLiteral("Aktualizację bazy danych %1 przerwano: plik bazy pozostał bez zmian i "
                          "zostanie zaktualizowany przy następnym uruchomieniu.")
        .arg(database);
}

void upgradeFile(const QString& path, const Definition& definition,
                 const std::function<QSqlDatabase(const QString&)>& open,
                 const std::function<void()>& close, const Progress& progress,
                 const std::function<bool()>& stop) {
    const QString copy = path + QStringLiteral(".aktualizacja");
    // One upgrade of a file at a time: a second copy of the program started
    // meanwhile must neither run its own nor take the first one's work file.
    QLockFile lock(copy + QStringLiteral(".blokada"));
    lock.setStaleLockTime(0); // held only while its process lives
    if (!lock.tryLock(0))
        throw DbError(QStringLiteral("Baza danych %1 jest właśnie aktualizowana przez inną kopię "
                                     "programu. Poczekaj, aż tamta kopia się uruchomi, i pracuj "
                                     "w niej albo uruchom program ponownie później.")
                          .arg(QDir::toNativeSeparators(path)));
    QFile::remove(copy); // what an interrupted upgrade left behind
    if (!QFile::copy(path, copy))
        throw DbError(QStringLiteral("Nie można zaktualizować bazy danych %1: brak miejsca na "
                                     "dysku na jej kopię albo brak prawa zapisu w folderze.")
                          .arg(QFileInfo(path).fileName()));
    const QString name = QFileInfo(path).fileName();
    auto stopIfAsked = [&] {
        if (stop && stop())
            throw DbError(stoppedUpgradeText(name));
    };
    try {
        QSqlDatabase db = open(copy);
        {
            // A step may be a single statement of minutes on a large file:
            // an end of the program cuts into it rather than waiting.
            StatementCanceller canceller(
                db, stop ? stop : [] { return false; });
            try {
                applySteps(db, definition, -1, [&](const QString& what, int done, int total) {
                    stopIfAsked();
                    if (progress)
                        progress(what, done, total);
                });
            } catch (const DbError&) {
                if (canceller.stopped())
                    throw DbError(stoppedUpgradeText(name));
                throw;
            }
        }
        stopIfAsked();
        close();
        // On the disk before it takes the original's place, and the rename
        // itself on the disk after: a power cut never leaves an empty file
        // under the database's name.
        QFile upgraded(copy);
        if (!upgraded.open(QIODevice::ReadWrite) || !syncToDisk(upgraded))
            throw DbError(QStringLiteral("Nie można zapisać zaktualizowanej bazy danych %1 na "
                                         "dysku: %2")
                              .arg(QFileInfo(path).fileName(), upgraded.errorString()));
        upgraded.close();
        replaceFileDurably(copy, path);
    } catch (...) {
        close();
        QFile::remove(copy);
        throw;
    }
}

} // namespace schema

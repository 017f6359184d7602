#include "schema.h"

#include "dberror.h"
#include "safefile.h"
#include "statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlQuery>

namespace schema {

namespace {

const QString kPolishCollation = QStringLiteral("UNICODE_PL");

// The statement travels with the engine's message: an upgrade step that
// fails says which of its statements did.
QSqlQuery run(QSqlDatabase& db, const QString& statement, const QVariantList& params = {}) {
    try {
        return runStatement(db, statement, params);
    } catch (const DbError& error) {
        throw DbError(error.message() + QLatin1Char('\n') + statement);
    }
}

QVariant single(QSqlDatabase& db, const QString& statement, const QVariantList& params) {
    QSqlQuery query = run(db, statement, params);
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
};

// Gives a text column the Polish collation, keeping its values, width,
// place among the columns and indexes. A column's collation cannot be
// altered in place, so the values move through a new column.
void collateAsPolish(QSqlDatabase& db, const QString& table, const QString& column) {
    const QVariantList where{table, column};
    const int position =
        single(db,
               QStringLiteral("select rdb$field_position from rdb$relation_fields "
                              "where rdb$relation_name = ? and rdb$field_name = ?"),
               where)
            .toInt();
    const int width =
        single(db,
               QStringLiteral("select f.rdb$character_length from rdb$relation_fields r "
                              "join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
                              "where r.rdb$relation_name = ? and r.rdb$field_name = ?"),
               where)
            .toInt();
    if (width <= 0)
        throw DbError(QStringLiteral("Brak kolumny %1.%2.").arg(table, column));
    std::vector<Index> indexes;
    QSqlQuery found = run(db,
                          QStringLiteral("select trim(i.rdb$index_name), i.rdb$unique_flag "
                                         "from rdb$indices i join rdb$index_segments s "
                                         "on s.rdb$index_name = i.rdb$index_name "
                                         "where i.rdb$relation_name = ? and s.rdb$field_name = ?"),
                          where);
    while (found.next())
        indexes.push_back({found.value(0).toString(), found.value(1).toInt() == 1});
    found.finish();

    const QString moved = column + QStringLiteral("_PL");
    run(db, QStringLiteral("alter table %1 add %2 varchar(%3) collate %4")
                .arg(table, moved)
                .arg(width)
                .arg(kPolishCollation));
    run(db, QStringLiteral("update %1 set %2 = %3").arg(table, moved, column));
    for (const Index& index : indexes)
        run(db, QStringLiteral("drop index %1").arg(index.name));
    run(db, QStringLiteral("alter table %1 drop %2").arg(table, column));
    run(db, QStringLiteral("alter table %1 alter %2 to %3").arg(table, moved, column));
    run(db,
        QStringLiteral("alter table %1 alter %2 position %3").arg(table, column).arg(position + 1));
    for (const Index& index : indexes)
        run(db, QStringLiteral("create %1index %2 on %3 (%4)")
                    .arg(index.unique ? QStringLiteral("unique ") : QString(), index.name, table,
                         column));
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
Step polishOrder(std::vector<std::pair<const char*, const char*>> columns) {
    return {1, "polska kolejność alfabetyczna", [columns](QSqlDatabase& db) {
                createPolishCollation(db);
                for (const auto& [table, column] : columns)
                    collateAsPolish(db, QString::fromLatin1(table), QString::fromLatin1(column));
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

const Definition& mainDatabase() {
    static const Definition definition{QStringLiteral("bazavx"),
                                       {polishOrder({{"PRODUKTY", "NAZWA"},
                                                     {"PRODUKTY", "SYMBOL"},
                                                     {"PRODUKTY", "PKWIU"},
                                                     {"PRODUKTY", "KATEGORIA"},
                                                     {"KONTRACHENT", "KLIENT"},
                                                     {"KONTRACHENT", "NIP"},
                                                     {"KONTRACHENT", "REGON"},
                                                     {"KONTRACHENT", "MIASTO"},
                                                     {"KONTRACHENT", "ULICA"},
                                                     {"KONTRACHENT", "OSOBA"},
                                                     {"JEDNOSTKI", "NAZWA"},
                                                     {"SLKAT", "KAT"},
                                                     {"DOK", "NR"}}),
                                        changeCounters({"PRODUKTY", "KONTRACHENT", "DOK"}),
                                        eInvoices(), issuedDocuments(), legalDetails()}};
    return definition;
}

const Definition& catalogueDatabase() {
    static const Definition definition{
        QStringLiteral("database"),
        {polishOrder({{"ETOIND", "NAZWA2"}}), changeCounters({"ETOIND"})}};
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

void upgradeFile(const QString& path, const Definition& definition,
                 const std::function<QSqlDatabase(const QString&)>& open,
                 const std::function<void()>& close, const Progress& progress) {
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
    try {
        QSqlDatabase db = open(copy);
        applySteps(db, definition, -1, progress);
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

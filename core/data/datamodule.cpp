/*
 * Sets up the program's shared datasets and its two database connections without opening either.
 * The constructor hands out schemas, statements, key generators and hooks, ties document lines to
 * their document, and registers the tables searched in memory. These settings are only stored, and
 * count when a connection or dataset is opened later. The destructor closes the datasets while
 * both connections still exist.
 */
#include "core/data/datamodule.h"

#include "core/data/schema.h"
#include "core/data/searchindex.h"

#include "core/catalogue/prices.h"
#include "core/documents/lines.h"
#include "core/purchases/purchaselists.h"

DataModule::DataModule(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Form3"));
    nameForUsers();
    // The connection keeps only this pointer, so the definition must outlive it; open() compares
    // versions through it and upgrades an older database.
    ZConnbazavx.setSchema(&schema::mainDatabase());
    ZConnknr.setSchema(&schema::catalogueDatabase());

    qjedn.setSql({QStringLiteral("select * from jednostki order by nazwa")});
    qprodukty.setSql({QStringLiteral("select * from produkty order by nazwa")});
    qprodukty.setDerivedFields(prices::derivePrices);
    qstvat.setSql({QStringLiteral("select * from slvat ")});
    qkateg.setSql({QStringLiteral("select * from slkat")});
    tidp.setTableName(QStringLiteral("IDP"));
    // The key is drawn from the generator when a new row is posted with IDP still empty. A row
    // cancelled before that uses up no number, and a key already filled in is kept.
    tidp.setKeyGenerator(QStringLiteral("G$_IDP"), QStringLiteral("IDP"));
    tnr.setTableName(QStringLiteral("NR"));
    qklienci.setSql({QStringLiteral("select * from kontrachent order by klient")});
    qklienci.setKeyGenerator(QStringLiteral("G$_IDK"), QStringLiteral("IDK"));
    qdok.setSql({QStringLiteral("select * from dok order by iden")});
    qdok.setKeyGenerator(QStringLiteral("G$_IDEN"), QStringLiteral("IDEN"));
    qdok.setAfterInsert([this](Dataset& dataset) { qdokAfterInsert(dataset); });
    qzestaw.setSql({QStringLiteral("select * from zestaw ")});
    qzestaw.setKeyGenerator(QStringLiteral("G$_ID"), QStringLiteral("ID"));
    // Whatever writes a line, its amounts are what its quantity makes them.
    qzestaw.setDerivedFields(lines::deriveAmounts);
    // Lines belong to a document by LP = IDEN: with document 7 current, only lines with LP 7 are
    // read, and a new line starts with LP 7. Moving to another document posts a line still being
    // edited, then reads that document's lines.
    qzestaw.setMaster(&qdok, QStringLiteral("IDEN"), QStringLiteral("LP"));
    // A document's lines print and show in the order they were added; the
    // engine's own order changes once deleted rows leave room behind.
    qzestaw.setDetailOrder(QStringLiteral("ID"));
    // Reads the same clients as qklienci but holds its own rows and current row, so a client
    // stored through one dataset shows in the others only after they are opened again.
    qklient2.setSql({QStringLiteral("select * from kontrachent order by klient")});
    qklientsl.setSql({QStringLiteral("select * from kontrachent order by klient")});
    // The VAT summary and amount due of the document being printed.
    tvaty.setSql({QStringLiteral("select * from vaty where iden = :iden order by poz")});
    // A typed null until a document's key is set: iden = null is true for no row, so the dataset
    // can be opened early and stays empty.
    tvaty.setParam(QStringLiteral("iden"), QVariant(QMetaType::fromType<int>()));
    tfirma.setSql({QStringLiteral("select * from firma where iden = :iden")});
    tfirma.setParam(QStringLiteral("iden"), QVariant(QMetaType::fromType<int>()));
    tdane.setTableName(QStringLiteral("DANE"));
    // Naming a column instead of * leaves no table to write back to, so posting a change here
    // throws.
    qknr.setSql({QStringLiteral("select nazwa2 from etoind")});
    // The condition 1 = 0 holds for no row; a real one has to replace it before invoices are
    // listed.
    qzakupy.setSql(purchaselists::listingOf({QStringLiteral("1 = 0"), {}}).lines);

    connect(&dfirma, &DataSource::dataChange, this, &DataModule::dfirmaDataChange);
    // Has to happen before the connections open: open() queues a single pass that builds the
    // indexes registered by then.
    holdSearchedTablesInMemory();
}

// The tables whose lists search at every keystroke, each in its list's order.
void DataModule::holdSearchedTablesInMemory() {
    auto hold = [](Connection& connection, SearchIndex::Definition definition) {
        connection.addSearchIndex(
            std::make_unique<SearchIndex>(std::move(definition), &connection));
    };
    hold(ZConnbazavx, {QStringLiteral("PRODUKTY"),
                       QStringLiteral("NAZWA"),
                       {QStringLiteral("NAZWA"), QStringLiteral("SYMBOL"), QStringLiteral("PKWIU"),
                        QStringLiteral("KATEGORIA")},
                       QString()});
    hold(ZConnbazavx, {QStringLiteral("KONTRACHENT"),
                       QStringLiteral("KLIENT"),
                       {QStringLiteral("KLIENT"), QStringLiteral("NIP"), QStringLiteral("REGON"),
                        QStringLiteral("MIASTO"), QStringLiteral("ULICA"), QStringLiteral("OSOBA")},
                       QString()});
    hold(ZConnbazavx, {QStringLiteral("DOK"), QString(), {QStringLiteral("NR")}, QString()});
    hold(ZConnbazavx, {QStringLiteral("ZAKUPY"),
                       QStringLiteral("ID"),
                       {QStringLiteral("SPR_NAZWA"), QStringLiteral("NR"),
                        QStringLiteral("SPR_NIP"), QStringLiteral("NRKSEF")},
                       QString()});
    // Registered on the catalogue's connection, because a write is reported only to the indexes of
    // the connection it went through.
    hold(ZConnknr, {QStringLiteral("ETOIND"),
                    QStringLiteral("NAZWA2"),
                    {QStringLiteral("NAZWA2")},
                    QStringLiteral("TYP")});
}

DataModule::~DataModule() {
    // Pending changes are dropped, never saved, when the program ends.
    for (Dataset* dataset : mainDatasets())
        dataset->close();
    // These three are not in mainDatasets(), so they need closing by name.
    qkorekta.close();
    qknr.close();
    qzakupy.close();
}

// Messages speak of the data as the user knows them.
void DataModule::nameForUsers() {
    ZConnbazavx.setDisplayName(QStringLiteral("baza programu (bazavx.gdb)"));
    ZConnknr.setDisplayName(QStringLiteral("katalog RMS (database.gdb)"));
    const std::pair<Dataset*, const char*> names[] = {
        {&qjedn, "jednostki miar"},
        {&qprodukty, "produkty i usługi"},
        {&qstvat, "stawki VAT"},
        {&qkateg, "kategorie"},
        {&tidp, "numeracja produktów"},
        {&tnr, "numery dokumentów"},
        {&qklienci, "klienci"},
        {&qdok, "dokumenty"},
        {&qzestaw, "pozycje dokumentu"},
        {&qklient2, "klienci do wyboru"},
        {&qklientsl, "nabywca dokumentu"},
        {&qkorekta, "pozycje korekty"},
        {&tvaty, "zestawienie VAT"},
        {&tfirma, "kwota do zapłaty"},
        {&tdane, "dane firmy"},
        {&qknr, "katalog RMS"},
        {&qzakupy, "faktury zakupowe"},
    };
    // The names carry Polish letters as UTF-8 bytes, hence fromUtf8. They fill the quoted place in
    // error messages, such as „dokumenty” for qdok.
    for (const auto& [dataset, name] : names)
        dataset->setDisplayName(QString::fromUtf8(name));
}

void DataModule::setConnectionSettings(const ConnectionSettings& settings) {
    ZConnbazavx.setSettings(settings);
    ZConnknr.setSettings(settings);
}

QList<Dataset*> DataModule::mainDatasets() {
    // qzestaw comes before qdok: opened first, it has no document and is empty, then qdok's
    // opening makes it read the first document's lines.
    return {&qjedn,   &qprodukty, &qstvat,    &qkateg, &tidp, &tnr,    &qklienci,
            &qzestaw, &qklient2,  &qklientsl, &tvaty,  &qdok, &tfirma, &tdane};
}

void DataModule::qdokAfterInsert(Dataset& dataset) {
    // Runs when the new row is already current and in insert state, as setGrosze throws outside an
    // edit. The column is thus stored as 0, not null.
    dataset.setGrosze(QStringLiteral("ZAPALACONOGOT"), 0);
}

/*
 * Holds the two connections, the datasets that read through them, and the data sources attached to
 * those datasets, all as plain members that live and die with the module. The order of declaration
 * matters: each dataset connects to its connection's closing signal while being constructed, so
 * connections come first, and destruction runs the other way round.
 */
#pragma once

#include "core/data/connection.h"
#include "core/data/dataset.h"
#include "core/data/datasource.h"

#include <QObject>

// The data module: both database connections and every shared dataset.
// Windows read and write only through these, by name.
class DataModule : public QObject {
    Q_OBJECT
public:
    explicit DataModule(QObject* parent = nullptr);
    ~DataModule() override;

    // Gives both databases the same user and password. They are used when a connection attaches,
    // so call this before opening; a connection already open stays as it is.
    void setConnectionSettings(const ConnectionSettings& settings);

    // The datasets of the main database in the order start-up opens them.
    QList<Dataset*> mainDatasets();

    void qdokAfterInsert(Dataset& dataset);
    void dfirmaDataChange() {}

    // Closing a connection also closes its datasets, and edits not yet posted are lost.
    Connection ZConnbazavx{QStringLiteral("ZConnbazavx")};
    Connection ZConnknr{QStringLiteral("ZConnknr")};

    Dataset qjedn{QStringLiteral("qjedn"), &ZConnbazavx};
    Dataset qprodukty{QStringLiteral("qprodukty"), &ZConnbazavx};
    Dataset qstvat{QStringLiteral("qstvat"), &ZConnbazavx};
    Dataset qkateg{QStringLiteral("qkateg"), &ZConnbazavx};
    Dataset tidp{QStringLiteral("tidp"), &ZConnbazavx};
    Dataset tnr{QStringLiteral("tnr"), &ZConnbazavx};
    Dataset qklienci{QStringLiteral("qklienci"), &ZConnbazavx};
    Dataset qdok{QStringLiteral("qdok"), &ZConnbazavx};
    // The detail of qdok: it is read again when the current document changes, and inserting a line
    // stores a new document first.
    Dataset qzestaw{QStringLiteral("qzestaw"), &ZConnbazavx};
    Dataset qklient2{QStringLiteral("qklient2"), &ZConnbazavx};
    Dataset qklientsl{QStringLiteral("qklientsl"), &ZConnbazavx};
    Dataset tvaty{QStringLiteral("tvaty"), &ZConnbazavx};
    Dataset tfirma{QStringLiteral("tfirma"), &ZConnbazavx};
    Dataset tdane{QStringLiteral("tdane"), &ZConnbazavx};
    // A correction's changed lines, before and after, as its printout lists them.
    Dataset qkorekta{QStringLiteral("qkorekta"), &ZConnbazavx};
    // The one dataset on the catalogue's connection; it stays open when the main database closes.
    Dataset qknr{QStringLiteral("qknr"), &ZConnknr};
    // The purchase invoices the register lists.
    Dataset qzakupy{QStringLiteral("qzakupy"), &ZConnbazavx};

    // Each source is bound to one dataset here; qkorekta and qzakupy have none.
    DataSource djedn{QStringLiteral("djedn"), &qjedn};
    DataSource Dprodukty{QStringLiteral("Dprodukty"), &qprodukty};
    DataSource Dstvat{QStringLiteral("Dstvat"), &qstvat};
    DataSource Dkateg{QStringLiteral("Dkateg"), &qkateg};
    DataSource Didp{QStringLiteral("Didp"), &tidp};
    DataSource Dvx{QStringLiteral("Dvx"), &tnr};
    DataSource dklienci{QStringLiteral("dklienci"), &qklienci};
    DataSource dodk{QStringLiteral("dodk"), &qdok};
    DataSource dzestaw{QStringLiteral("dzestaw"), &qzestaw};
    DataSource Dklient2{QStringLiteral("Dklient2"), &qklient2};
    DataSource Dklientsl{QStringLiteral("Dklientsl"), &qklientsl};
    DataSource Dvaty{QStringLiteral("Dvaty"), &tvaty};
    DataSource dfirma{QStringLiteral("dfirma"), &tfirma};
    DataSource ddane{QStringLiteral("ddane"), &tdane};
    DataSource knr{QStringLiteral("knr"), &qknr};

private:
    void nameForUsers();
    void holdSearchedTablesInMemory();
};

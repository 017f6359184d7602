#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <vector>

class DataModule;

// Documents written straight into a test's database, as the editor and
// issuing leave them.
namespace fixture {

struct LineSpec {
    const char* name;
    const char* quantity; // as stored: "10.000"
    const char* unitNet;  // "100.00"
    const char* rate;     // "23"
};

// Net 1 000,00 at 23% and 50,00 at 8%: 1 284,00 due.
extern const std::vector<LineSpec> kInvoiceLines;

// Exact amounts of a line as the editor writes them: net = quantity x
// unit price, VAT on the line, gross.
void insertLine(const QSqlDatabase& db, int document, const LineSpec& line);

// The firm issuing the documents: "Instalbud Jan Nowak" in Kraków, NIP
// 111-111-11-11.
void setFirm(const QSqlDatabase& db);

// An e-invoice of tests/data ("sample-minimal.xml": fa3-sample-minimal.xml),
// as another seller's program wrote it; empty when there is none.
QByteArray fa3Example(const QString& name);

// "Budmax Sp. z o.o." in Warsaw, at `street`; the documents inserted next
// are its.
void insertClient(const QSqlDatabase& db, const QString& street);
int clientKey(const QSqlDatabase& db);

// A document of the latest client dated 30 November 2026; an issued one as
// issuing leaves it: numbered, issued, its buyer kept.
int insertDocument(const QSqlDatabase& db, const QString& type, const QString& number, bool issued,
                   const std::vector<LineSpec>& lines);

// Makes `document` the current one of qdok, alone in it.
void openDocument(DataModule& data, int document);

// Issues the correction draft `correction` on `issued` with `reason`.
void issueCorrection(DataModule& data, int correction, const QString& reason, const QDate& issued);

} // namespace fixture

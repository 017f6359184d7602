#include "documentfixture.h"

#include "core/data/datamodule.h"
#include "core/data/engine.h"
#include "core/data/statement.h"
#include "core/documents/correction.h"
#include "core/documents/issuing.h"
#include "core/documents/parties.h"
#include "core/money/money.h"

#include <QFile>
#include <QSqlQuery>

namespace fixture {

QByteArray fa3Example(const QString& name) {
    QFile file(QStringLiteral(VX_SOURCE_DIR "/tests/data/fa3-") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Exact amounts of a line as the editor writes them: net = quantity x
// unit price, VAT on the line, gross.
void insertLine(const QSqlDatabase& db, int document, const LineSpec& line) {
    const qint64 quantity = QByteArray(line.quantity).replace(".", "").toLongLong();
    const qint64 unitNet = QByteArray(line.unitNet).replace(".", "").toLongLong();
    const LineAmounts amounts = lineAmounts(unitNet, quantity, QByteArray(line.rate).toInt());
    runStatement(db,
                 QStringLiteral("insert into zestaw (id, lp, nazwa, jednostka, ilosc, cenan, vat, "
                                "wartn, kwvat, cenab) values (gen_id(G$_ID, 1), ?, ?, 'szt.', ?, "
                                "?, ?, ?, ?, ?)"),
                 {document, QString::fromUtf8(line.name), QString::fromLatin1(line.quantity),
                  QString::fromLatin1(line.unitNet), QString::fromLatin1(line.rate),
                  decimalText(amounts.net), decimalText(amounts.vat), decimalText(amounts.gross)});
}

void setFirm(const QSqlDatabase& db) {
    runStatement(db, QStringLiteral("update dane set klient = 'Instalbud Jan Nowak', ulica = "
                                    "'ul. Kwiatowa 12', kod = '30-001', miasto = 'Kraków', nip = "
                                    "'1111111111'"));
}

void insertClient(const QSqlDatabase& db, const QString& street) {
    runStatement(db,
                 QStringLiteral("insert into kontrachent (idk, klient, nip, ulica, kod, miasto) "
                                "values (gen_id(G$_IDK, 1), 'Budmax Sp. z o.o.', '5260250274', ?, "
                                "'00-950', 'Warszawa')"),
                 {street});
}

int clientKey(const QSqlDatabase& db) {
    Query key = runStatement(db, QStringLiteral("select max(idk) from kontrachent"));
    key.next();
    return key.value(0).toInt();
}

// A document as issuing leaves it: numbered, issued, its seller and buyer kept.
int insertDocument(const QSqlDatabase& db, const QString& type, const QString& number, bool issued,
                   const std::vector<LineSpec>& lines) {
    const int document =
        runCommittedWrite(
            db,
            QStringLiteral("insert into dok (iden, nr, typ, dataw, datas, idklienta, wystawiony, "
                           "zapalaconogot) values (gen_id(G$_IDEN, 1), ?, ?, '2026-11-30', "
                           "'2026-11-30', ?, ?, 0) returning iden"),
            {number, type, clientKey(db), issued ? 1 : 0})
            .toInt();
    if (issued)
        for (const QString& statement : parties::keepAsIssuedStatements())
            runStatement(db, statement, {document});
    for (const LineSpec& line : lines)
        insertLine(db, document, line);
    return document;
}

const std::vector<LineSpec> kInvoiceLines{{"Cement portlandzki", "10.000", "100.00", "23"},
                                          {"Montaż okien", "5.000", "10.00", "8"}};

void openDocument(DataModule& data, int document) {
    data.qdok.requery({QStringLiteral("select * from dok"), QStringLiteral(" where iden = :iden")},
                      {{QStringLiteral("iden"), document}});
    data.qdok.first();
}

void issueCorrection(DataModule& data, int correction, const QString& reason, const QDate& issued) {
    openDocument(data, correction);
    data.qdok.edit();
    data.qdok.setValue(QStringLiteral("PRZYCZYNA"), reason);
    data.qdok.post();
    issuing::storePrint(data.ZConnbazavx.db(), correction,
                        {correction::type(), QStringLiteral("NRKOR"), true, issued});
    data.qdok.rereadCurrent();
}

} // namespace fixture

/*
 * Stores fetched purchase invoices, and the moment up to which fetching is complete. keep checks
 * number and hash, lets columnsOf turn the file into register values, then writes the invoice, its
 * sums per rate, its payments, the derived totals and the seller's part in one transaction. The
 * totals zaplacono and korekty are recomputed from their rows, not adjusted, so korekty comes out
 * the same whichever of invoice and correction arrives first. A caller should move the point on
 * with markCompleteUntil after its invoices are kept, or an interrupted fetch would skip some.
 */
#include "core/purchases/purchases.h"

#include "core/data/engine.h"
#include "core/data/numbers.h"
#include "core/data/query.h"
#include "core/data/statement.h"
#include "core/documents/ksefexport.h"
#include "core/documents/received.h"
#include "core/errors.h"
#include "core/ksef/crypto.h"
#include "core/ksef/sendstate.h"
#include "core/purchases/suppliers.h"

namespace purchases {

namespace {

QVariant orNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant orNull(const QDate& date) {
    return date.isValid() ? QVariant(date) : QVariant();
}

// The columns the register shows, as the file says them.
struct Columns {
    QVariantList values; // RODZAJ ... BLAD, in the order of kColumns
    std::vector<received::RateSum> rates;
    std::vector<received::Payment> payments;
    std::optional<received::Party> seller;
    QString account;
    // Counts from the end: kor_nrksef stands just before blad in kColumns, and a column put after
    // either of them would break this.
    QVariant correctedKsef() const { return values.at(values.size() - 2); }
};

// Both branches of columnsOf must give 16 values in this order, as keep binds them by position.
// blad stays last because keep looks at the last value to tell whether the file was read.
const char* const kColumns = "rodzaj, nr, dataw, datas, spr_nip, spr_nazwa, spr_adres, netto, "
                             "vat, brutto, waluta, termin, nrrach, mpp, kor_nrksef, blad";

Columns columnsOf(const QByteArray& file) {
    const received::Reading reading = received::read(file);
    Columns columns;
    if (!reading.invoice) {
        // A file not read gives nulls and the reason, cut to 1000 characters; rates, payments and
        // seller stay empty, so keep writes no rows of sums or payments for it.
        columns.values = {QVariant(), QVariant(), QVariant(), QVariant(),
                          QVariant(), QVariant(), QVariant(), QVariant(),
                          QVariant(), QVariant(), QVariant(), QVariant(),
                          QVariant(), QVariant(), QVariant(), reading.refusal.left(1000)};
        return columns;
    }
    const received::Invoice& invoice = *reading.invoice;
    Grosze net = 0;
    Grosze vat = 0;
    for (const received::RateSum& sum : invoice.rates) {
        net += sum.net;
        vat += sum.vat;
    }
    columns.rates = invoice.rates;
    columns.payments = invoice.payments;
    columns.seller = invoice.seller;
    columns.account = invoice.account;
    // A seller without a NIP is entered by its vatId. A corrected number that is no valid KSeF
    // number becomes null, so such a correction changes no other invoice's korekty.
    columns.values = {
        invoice.kind,
        invoice.number,
        orNull(invoice.issued),
        orNull(invoice.sold),
        orNull(invoice.seller.nip.isEmpty() ? invoice.seller.vatId : invoice.seller.nip),
        invoice.seller.name,
        invoice.seller.address.left(1100),
        decimalText(net),
        decimalText(vat),
        decimalText(invoice.due),
        invoice.currency,
        orNull(invoice.dueDate),
        orNull(invoice.account),
        invoice.splitPayment ? 1 : 0,
        ksef::isKsefNumber(invoice.correctedKsef) ? QVariant(invoice.correctedKsef) : QVariant(),
        QVariant()};
    return columns;
}

// A moment in UTC's wall-clock time to the millisecond: where a fetch goes
// on from must not fall back before what it has kept.
QVariant exactInstant(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

} // namespace

bool isKept(const QSqlDatabase& db, const QString& environment, const QString& ksefNumber) {
    Query row = runStatement(
        db, QStringLiteral("select count(*) from zakupy where srodowisko = ? and nrksef = ?"),
        {environment, ksefNumber});
    return row.next() && row.value(0).toInt() > 0;
}

Kept keep(const QSqlDatabase& db, const QString& environment, const Fetched& invoice,
          const QDateTime& now) {
    if (!ksef::isKsefNumber(invoice.ksefNumber))
        throw DbError(QStringLiteral("KSeF podał numer faktury, który nie jest numerem KSeF: "
                                     "„%1”. Faktury nie zapisano.")
                          .arg(invoice.ksefNumber.left(40)));
    // Base64 texts are compared, so the hash has to come in the very form sha256Base64 gives. A
    // mismatch ends here, before anything is parsed or written.
    if (ksef::crypto::sha256Base64(invoice.file) != invoice.hash)
        throw DbError(QStringLiteral("Plik faktury %1 nie zgadza się ze skrótem, który podał "
                                     "KSeF: pobrano go z błędem. Faktury nie zapisano; zostanie "
                                     "pobrana ponownie.")
                          .arg(invoice.ksefNumber));
    // Spares the parsing and the insert for an invoice seen before. It cannot rule out another
    // desk storing the same one in the meantime, which the catch below deals with.
    if (isKept(db, environment, invoice.ksefNumber))
        return Kept::AlreadyHere;
    const Columns columns = columnsOf(invoice.file);
    try {
        WriteTransaction transaction(db);
        QVariantList values{environment,
                            invoice.ksefNumber,
                            invoice.file,
                            invoice.hash,
                            ksef::instantToStore(now),
                            invoice.storedInKsef.isValid()
                                ? ksef::instantToStore(invoice.storedInKsef)
                                : QVariant()};
        values += columns.values;
        const QVariant key = transaction.run(
            QStringLiteral("insert into zakupy (id, srodowisko, nrksef, plik, skrot, pobrano, "
                           "zapisano_w_ksef, %1) values (gen_id(klucz_zakupy, 1), ?, ?, ?, ?, ?, "
                           "?, %2) returning id")
                .arg(QLatin1String(kColumns), placeholders(columns.values.size())),
            values);
        int position = 0;
        for (const received::RateSum& sum : columns.rates)
            transaction.run(
                QStringLiteral("insert into zakupy_stawki (zakup, poz, grupa, netto, "
                               "vat) values (?, ?, ?, ?, ?)"),
                {key, ++position, sum.group, decimalText(sum.net), decimalText(sum.vat)});
        for (const received::Payment& payment : columns.payments)
            transaction.run(QStringLiteral("insert into zakupy_zaplaty (id, zakup, data, kwota, "
                                           "z_pliku) values (gen_id(klucz_zakupy_zaplaty, 1), ?, "
                                           "?, ?, 1)"),
                            {key, payment.on, decimalText(payment.amount)});
        // coalesce makes this 0 when the file states no payment; a plain sum would give null and
        // turn the amount owed into null as well.
        transaction.run(QStringLiteral("update zakupy set zaplacono = (select coalesce(sum(kwota), "
                                       "0) from zakupy_zaplaty where zakup = ?) where id = ?"),
                        {key, key});
        // What corrections change: of this invoice, by those kept before
        // it; of the invoice this one corrects, by this one too.
        QVariantList corrected{invoice.ksefNumber};
        if (!columns.correctedKsef().isNull())
            corrected << columns.correctedKsef();
        // If a correction of -230,00 arrives first, the update for the invoice it corrects finds
        // no row; when that invoice is kept later, the update for its own number picks up the
        // -230,00. In the other order, keeping the correction updates the invoice already there.
        for (const QVariant& number : corrected)
            transaction.run(
                QStringLiteral("update zakupy z set korekty = (select coalesce(sum(k.brutto), 0) "
                               "from zakupy k where k.srodowisko = z.srodowisko and k.kor_nrksef = "
                               "z.nrksef and k.blad is null) where srodowisko = ? and nrksef = ?"),
                {environment, number});
        // A file not read has no seller. contractorOf is handed the open transaction, so what it
        // runs there is committed together with the invoice.
        if (columns.seller)
            suppliers::contractorOf(transaction, *columns.seller, columns.account);
        transaction.commit();
    } catch (const DbError&) {
        // Another desk kept it meanwhile: the unique key refused this one.
        if (isKept(db, environment, invoice.ksefNumber))
            return Kept::AlreadyHere;
        throw;
    }
    return columns.values.constLast().isNull() ? Kept::New : Kept::NewUnreadable;
}

std::optional<QDateTime> completeUntil(const QSqlDatabase& db, const QString& environment) {
    Query row =
        runStatement(db, QStringLiteral("select kompletne_do from zakupy_hwm where srodowisko = ?"),
                     {environment});
    if (!row.next())
        return std::nullopt;
    return ksef::storedInstant(row.value(0));
}

void markCompleteUntil(const QSqlDatabase& db, const QString& environment, const QDateTime& until) {
    WriteTransaction transaction(db);
    // The greater of the new and the stored moment is written: with 12:00 stored, a call with
    // 11:00 leaves 12:00. Before the first fetch the union holds the new moment alone, and the row
    // is inserted.
    transaction.run(QStringLiteral("update or insert into zakupy_hwm (srodowisko, kompletne_do) "
                                   "values (?, (select max(t) from (select cast(? as timestamp) t "
                                   "from rdb$database union all select kompletne_do from "
                                   "zakupy_hwm where srodowisko = ?))) matching (srodowisko)"),
                    {environment, exactInstant(until), environment});
    transaction.commit();
}

} // namespace purchases

/*
 * Stores the printing of sales documents: works out the amounts, takes the number, marks the
 * document as issued and keeps the figures its printout shows. figuresOf or correctionFiguresOf
 * makes the Figures; storePrint checks the row and calls writePrint, which puts counter, document,
 * pending line, parties and printed figures into one transaction and is run again after a write
 * conflict. These functions share the current row of data.qdok and its lines in data.qzestaw, so
 * the right document must be current before a call. showStoredFigures writes figures only where
 * none are stored, and deleteDraft refuses what deletable rules out.
 */
#include "issuing.h"

#include "data/dberror.h"
#include "data/firebirdwrite.h"
#include "data/numbers.h"
#include "data/statement.h"
#include "data/tform3.h"
#include "documents/correction.h"
#include "documents/ksefexport.h"
#include "documents/numbering.h"
#include "documents/parties.h"
#include "documents/payment.h"
#include "printing/kwotaslownie.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>

namespace issuing {

namespace {

const QString kIssued = QStringLiteral("WYSTAWIONY");

// The value the counter had, taken by the update that advances it, so that
// no two writers can take one number.
qint64 takeCounter(WriteTransaction& transaction, const QString& counter) {
    // The counter is a column name, so it goes into the text of the statement; a parameter can
    // stand only for a value. With the column at 12, the row moves to 13 and 12 is what comes
    // back.
    return numbering::counterValue(
        counter,
        transaction.run(QStringLiteral("update nr set %1 = %1 + 1 returning old.%1").arg(counter)));
}

// A number is given once within its kind: no other issued document of the
// kind may hold it.
void requireUniqueNumber(WriteTransaction& transaction, const QString& number, const QString& type,
                         const QVariant& document) {
    if (number.trimmed().isEmpty())
        throw DbError(QStringLiteral("Dokument nie ma numeru: wpisz numer w polu „Nr "
                                     "dokumentu”."));
    const QStringList types = numbering::typesNumberedTogether(type);
    // The order follows the question marks below: number, document, then one entry for each type.
    QVariantList params{number.trimmed(), document};
    for (const QString& each : types)
        params << each;
    // "is distinct from" matters for a new document, whose key is still null: with "<>" the
    // comparison would be null for every row and no holder would be found. max(typ) makes the
    // query return one row in any case, null when the number is free.
    const QVariant holder = transaction.run(
        QStringLiteral("select max(typ) from dok where nr = ? and wystawiony = 1 and "
                       "iden is distinct from ? and typ in (%1)")
            .arg(placeholders(types.size())),
        params);
    if (!holder.isNull())
        throw DbError(QStringLiteral("Numer %1 ma już wystawiony dokument „%2”: dwa dokumenty "
                                     "nie mogą mieć jednego numeru. Wpisz inny numer albo "
                                     "popraw licznik w oknie Opcje (Nr ostatnich faktur).")
                          .arg(number.trimmed(), holder.toString()));
}

// What was issued stays issued, also when another desk issued it meanwhile.
void requireDraft(WriteTransaction& transaction, const QVariant& document) {
    // A document without a key has not been stored yet, so nobody else can have issued it.
    if (document.isNull())
        return;
    // A null flag, or no row at all, reads as 0 and counts as a draft.
    if (transaction
            .run(QStringLiteral("select max(wystawiony) from dok where iden = ?"), {document})
            .toInt() == 1)
        throw DbError(QStringLiteral("Ten dokument został już wystawiony: otwórz go ponownie, "
                                     "aby wydrukować kopię."));
}

// A correction is issued on the state it corrects only while that state is
// current: one issued meanwhile on the same state (on another desk, say)
// would make this one correct what is no longer there.
void requireCurrentBase(WriteTransaction& transaction, const QVariant& document,
                        const QVariant& corrected) {
    // Only issued corrections stand in the way; another draft on the same state does not, and
    // whichever is issued first makes this check stop the other.
    const QVariant other = transaction.run(
        QStringLiteral("select max(nr) from dok where korygowany = ? and wystawiony = 1 and typ "
                       "= ? and iden is distinct from ?"),
        {corrected, correction::type(), document});
    if (!other.isNull())
        throw DbError(QStringLiteral("Tę fakturę skorygowano w międzyczasie korektą %1: ta "
                                     "korekta dotyczy stanu sprzed niej. Usuń ją i zacznij "
                                     "korektę od nowa („Koryguj”).")
                          .arg(other.toString().trimmed()));
}

// The invoice a correction corrects names its latest correction, for the
// register: a mark beside the document, not a change of what was issued.
void markCorrected(WriteTransaction& transaction, int original, const QString& number) {
    transaction.run(QStringLiteral("update dok set skorygowana = ? where iden = ?"),
                    {number, original});
}

// A correction comes after the invoice it corrects.
void requireDateAfterCorrected(TForm3& data) {
    const QDate issued = data.qdok.value(QStringLiteral("DATAW")).toDateTime().date();
    const correction::Corrected corrected = correction::correctedBy(
        data.ZConnbazavx.db(), data.qdok.value(QStringLiteral("IDEN")).toInt());
    // The same day is accepted, and a missing date of issue is not judged here.
    if (issued.isValid() && issued < corrected.issued)
        throw DbError(QStringLiteral("Data wystawienia korekty (%1) jest wcześniejsza niż data "
                                     "wystawienia korygowanej faktury %2 (%3): popraw datę.")
                          .arg(issued.toString(QStringLiteral("dd.MM.yyyy")), corrected.number,
                               corrected.issued.toString(QStringLiteral("dd.MM.yyyy"))));
}

// The seller and the buyer as issued stay with the document, whatever later
// happens to the firm's data or the client's record.
void keepPartiesAsIssued(WriteTransaction& transaction, const QVariant& document) {
    // Every one of these statements must take the document's key as its single parameter.
    for (const QString& statement : parties::keepAsIssuedStatements())
        transaction.run(statement, {document});
}

// The document's own VAT summary and amount due, for its printout.
void writePrintedFigures(WriteTransaction& transaction, const QVariant& document,
                         const Figures& figures) {
    // Removing the old rows first lets a document be printed repeatedly without doubling its
    // summary.
    transaction.run(QStringLiteral("delete from vaty where iden = ?"), {document});
    int position = 0;
    // The rows keep the order of the totals and are numbered from 1: two rates give poz 1 and 2.
    for (const totals::RateRow& row : figures.totals.rows)
        transaction.run(QStringLiteral("insert into vaty (iden, poz, vat, wartn, kwvat, wartb) "
                                       "values (?, ?, ?, ?, ?, ?)"),
                        {document, ++position, row.rate, decimalText(row.net), decimalText(row.vat),
                         decimalText(row.gross)});
    transaction.run(QStringLiteral("delete from firma where iden = ?"), {document});
    transaction.run(QStringLiteral("insert into firma (iden, kwota, kwotasl) values (?, ?, ?)"),
                    {document, decimalText(figures.totals.due), figures.words});
}

void rereadPrintedFigures(TForm3& data) {
    const QVariant document = data.qdok.value(QStringLiteral("IDEN"));
    // The key is set before the datasets are reopened, since the query runs with the value it has
    // at that moment. tnr is reopened as well, because the print may have moved a counter, but it
    // takes no document key.
    for (Dataset* figures : {&data.tvaty, &data.tfirma})
        figures->setParam(QStringLiteral("iden"), document);
    for (Dataset* reread : {&data.tnr, &data.tvaty, &data.tfirma}) {
        reread->close();
        reread->open();
    }
}

} // namespace

bool issuedByPrint(const QString& type) {
    static const QStringList sales{
        QStringLiteral("Faktura VAT"), QStringLiteral("Faktura VAT pro-forma"),
        QStringLiteral("Faktura VAT Marża"), QStringLiteral("Rachunek"), correction::type()};
    return sales.contains(type);
}

QStringList missingFirmData(TForm3& data) {
    Dataset& firm = data.tdane;
    // A closed dataset gives an empty list, the same answer as complete data, so the caller must
    // open it for the check to mean anything.
    if (!firm.isActive())
        return {};
    firm.first();
    // Without any row, every field counts as not given and all three items are reported.
    const bool none = firm.isEmpty();
    const auto given = [&](const char* field) {
        return !none && !firm.text(QLatin1String(field)).trimmed().isEmpty();
    };
    QStringList missing;
    if (!given("KLIENT"))
        missing << QStringLiteral("nazwa firmy");
    if (!given("NIP"))
        missing << QStringLiteral("NIP");
    // Either a street or a town is enough; the address is missing only when both are blank.
    if (!given("ULICA") && !given("MIASTO"))
        missing << QStringLiteral("adres");
    return missing;
}

bool isIssued(const Dataset& documents) {
    // A closed dataset, no current row or a table without this column all count as not issued, and
    // the tests run in this order so that the value is read only when it is there.
    return documents.isActive() && documents.recNo() >= 0 && documents.hasField(kIssued) &&
           documents.value(kIssued).toInt() == 1;
}

bool deletable(const Dataset& documents) {
    const QString type = documents.text(QStringLiteral("TYP"));
    // Refused only for a document that is issued, of a type that printing issues, and not a
    // pro-forma. A pro-forma can therefore be deleted even after it was issued.
    return !isIssued(documents) || !issuedByPrint(type) ||
           type == QLatin1String("Faktura VAT pro-forma");
}

Figures correctionFiguresOf(TForm3& data) {
    const correction::Difference difference =
        correction::differenceOf(data.ZConnbazavx.db(), data.qdok, data.qzestaw);
    const Grosze due = difference.due;
    // A correction can go either way, so the limit holds for both signs, unlike in figuresOf,
    // where a negative amount is refused outright.
    if (due > kLargestGrosze || -due > kLargestGrosze)
        throw DbError(QStringLiteral("Kwota korekty przekracza 999 999 999,99 zł: dokumentu nie "
                                     "można wydrukować."));
    // The rates and the amount due are differences, while the annex 15 mark comes from the state
    // after the correction.
    totals::Totals changed{difference.rates, due, difference.after.annex15};
    // The words are made from the amount without its sign: -50 zł is spelled out as 50 zł, and
    // correctionTexts says whether it is to be returned or paid.
    return {changed, KwotaSlownie(fromGrosze(due < 0 ? -due : due)), difference};
}

Figures figuresOf(Dataset& lines, const QString& type) {
    std::vector<totals::Line> all;
    const int count = lines.recordCount();
    const auto column = [&lines](const char* field) {
        return lines.fieldIndex(QLatin1String(field));
    };
    const int name = column("NAZWA");
    const int rate = column("VAT");
    const int annex15 = column("ZAL15");
    const int net = column("WARTN");
    const int vat = column("KWVAT");
    const int gross = column("CENAB");
    // Column by column, found once: the editor adds the lines up at every
    // key typed into a line of a long document.
    const auto amount = [&lines](int row, int at) {
        return scaledValue(lines.valueAt(row, at), 2);
    };
    all.reserve(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row)
        all.push_back({lines.valueAt(row, name).toString(), lines.valueAt(row, rate).toString(),
                       amount(row, net), amount(row, vat), amount(row, gross),
                       lines.valueAt(row, annex15).toInt() == 1});
    // The correction part of Figures is left unset here; legalTexts goes by that to tell an
    // ordinary document from a correction.
    Figures figures{totals::totalsOf(all, totals::dueOf(type)), QString()};
    const Grosze due = figures.totals.due;
    // Zero passes, for instance when discounts bring the sum to nothing; only an amount below zero
    // is refused.
    if (due < 0)
        throw DbError(QStringLiteral("Kwota do zapłaty jest ujemna (%1 zł): dokumentu nie można "
                                     "wydrukować. Sprawdź pozycje z rabatem.")
                          .arg(formatNumber2(fromGrosze(due))));
    // The largest amount itself is still accepted. The check comes before KwotaSlownie, so the
    // words are never asked for a larger one.
    if (due > kLargestGrosze)
        throw DbError(QStringLiteral("Kwota do zapłaty przekracza 999 999 999,99 zł: dokumentu nie "
                                     "można wydrukować."));
    figures.words = KwotaSlownie(fromGrosze(due));
    return figures;
}

namespace {

const QString kPaid = QStringLiteral("ZAPALACONOGOT");

// What a document counts as paid when nothing was typed: an invoice or a
// bill paid in cash is paid in full as it is issued; anything else is not
// paid yet.
Grosze paidUntyped(const Print& print, const Dataset& document, const Figures& figures) {
    // An invoice for 100 zł in cash gives 100 zł when this print issues it. The same invoice by
    // another way of payment, a correction, a pro-forma, or a print that does not issue gives 0.
    const bool cashSale = print.issues && print.type != correction::type() &&
                          print.type != QLatin1String("Faktura VAT pro-forma") &&
                          payment::isCash(document.text(QStringLiteral("SPOSOBZAPL")));
    return cashSale ? std::max<Grosze>(figures.totals.due, 0) : 0;
}

// The writes of one print; the document row's number, type and state are
// set on the pending row on the way.
void writePrint(TForm3& data, const Print& print, const Figures& figures) {
    Dataset& document = data.qdok;
    Dataset& lines = data.qzestaw;
    // For a new document this stays null to the end of the function, which is what the checks for
    // other documents need. Steps after the document's own write read IDEN from the row again.
    const QVariant key = document.value(QStringLiteral("IDEN"));
    // Made anew on each call, so that a repeated attempt from storePrint starts with a new
    // transaction and sees the counter as the other desk left it.
    WriteTransaction transaction(data.ZConnbazavx.db());
    if (print.issues)
        requireDraft(transaction, key);
    // An empty counter means that the number already in the row is kept.
    if (!print.counter.isEmpty()) {
        const qint64 number = takeCounter(transaction, print.counter);
        const QVariant scheme = transaction.run(QStringLiteral("select max(nrfak9) from nr"));
        document.setValue(QStringLiteral("NR"),
                          numbering::seriesNumber(print.type, number, scheme, print.today));
    }
    if (print.issues) {
        const QString number = document.text(QStringLiteral("NR")).trimmed();
        // The check comes after the counter step, so that a number just taken from the counter is
        // tested too: somebody may have typed that number into an earlier document.
        requireUniqueNumber(transaction, number, print.type, key);
        if (print.type == correction::type())
            requireCurrentBase(transaction, key, document.value(QStringLiteral("KORYGOWANY")));
        // The trimmed number is stored, since requireUniqueNumber compares the stored text with a
        // trimmed one.
        document.setValue(QStringLiteral("NR"), number);
        document.setValue(kIssued, 1);
    }
    document.setValue(QStringLiteral("TYP"), print.type);
    // Only a null is filled in: a 0 typed by the user says that nothing was paid and must stay,
    // even for a cash sale.
    if (document.isNull(kPaid))
        document.setGrosze(kPaid, paidUntyped(print, document, figures));
    // The write is prepared only after number, state, type and payment are set, since a value set
    // later would not be in it. An empty statement means that there is nothing to write.
    const Dataset::PendingWrite documentWrite = document.prepareWrite();
    QVariant documentKey;
    if (!documentWrite.statement.isEmpty()) {
        documentKey = transaction.run(documentWrite.statement, documentWrite.params);
        document.requireWritten(documentKey);
    }
    // Asked once and remembered, because the same answer decides after the commit whether the line
    // is completed.
    const bool linePending = lines.isEditing();
    QVariant lineKey;
    if (linePending) {
        const Dataset::PendingWrite line = lines.prepareWrite();
        if (!line.statement.isEmpty()) {
            lineKey = transaction.run(line.statement, line.params);
            lines.requireWritten(lineKey);
        }
    }
    // This runs after the document's write, so that a new document's key is in the row.
    if (print.issues)
        keepPartiesAsIssued(transaction, document.value(QStringLiteral("IDEN")));
    if (print.issues && print.type == correction::type())
        markCorrected(transaction, correction::originalOf(data.ZConnbazavx.db(), key.toInt()),
                      document.text(QStringLiteral("NR")));
    // A new document has its key once its write is prepared.
    writePrintedFigures(transaction, document.value(QStringLiteral("IDEN")), figures);
    transaction.commit();

    // The datasets are told of success only after the commit. If anything above throws, both rows
    // are still pending and storePrint can put back the old values and try again.
    if (linePending)
        lines.completeWrite(lineKey);
    document.completeWrite(documentKey);
}

QString buyerLine(const correction::Buyer& buyer) {
    QStringList parts;
    // An empty postcode and town still give a single space, so each part is trimmed before it is
    // tested and leaves no stray comma.
    for (const QString& part :
         {buyer.name, buyer.street, QStringLiteral("%1 %2").arg(buyer.postcode, buyer.town)})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    if (!buyer.nip.trimmed().isEmpty())
        parts << QStringLiteral("NIP: ") + buyer.nip.trimmed();
    return parts.join(QStringLiteral(", "));
}

// What a correction's printout says of itself (art. 106j ust. 2).
std::vector<std::pair<QString, QString>> correctionTexts(TForm3& data,
                                                         const correction::Difference& difference) {
    const QSqlDatabase db = data.ZConnbazavx.db();
    const correction::Corrected corrected =
        correction::correctedBy(db, data.qdok.value(QStringLiteral("IDEN")).toInt());
    QString invoice =
        QStringLiteral("Korekta faktury %1 z dnia %2")
            .arg(corrected.number, corrected.issued.toString(QStringLiteral("dd.MM.yyyy")));
    // The lookup may give nothing or an empty text, and in both cases the line ends with the date.
    if (const auto number = ksef::numberFor(db, corrected.document); number && !number->isEmpty())
        invoice += QStringLiteral(", numer KSeF: ") + *number;
    const Grosze due = difference.due;
    const QString amount = formatNumber2(fromGrosze(due < 0 ? -due : due)) + QStringLiteral(" zł");
    // The same three names are returned every time; an unchanged buyer gives an empty text instead
    // of a missing entry. The sign of the amount is carried by the words in front of it, and zero
    // reads as an amount to pay.
    return {{QStringLiteral("FakturaKorygowana"), invoice},
            {QStringLiteral("NabywcaPrzed"), difference.buyerChanged
                                                 ? QStringLiteral("Dane nabywcy przed korektą: ") +
                                                       buyerLine(difference.buyerBefore)
                                                 : QString()},
            {QStringLiteral("KwotaKorekty"),
             (due < 0 ? QStringLiteral("Do zwrotu: ") : QStringLiteral("Do zapłaty: ")) + amount}};
}

} // namespace

std::vector<std::pair<QString, QString>> legalTexts(TForm3& data, const Figures& figures) {
    // The firm as the document names it: as issued, once it is.
    const parties::Party firm =
        parties::sellerOf(data.ZConnbazavx.db(), data.qdok.value(QStringLiteral("IDEN")).toInt());
    const auto firmValue = [&](const char* field) { return firm.value(QLatin1String(field)); };
    std::vector<std::pair<QString, QString>> texts;
    const auto occurs = [&](const char* rate) {
        return std::any_of(figures.totals.rows.begin(), figures.totals.rows.end(),
                           [rate](const totals::RateRow& row) {
                               // A rate whose net amounts cancel out to zero asks for no note. The
                               // rate is compared as text, so "zw." needs its full stop.
                               return row.rate == QLatin1String(rate) && row.net != 0;
                           });
    };
    QStringList notes;
    if (occurs("zw."))
        notes << QStringLiteral("Podstawa zwolnienia z VAT: ") +
                     firmValue("PODSTAWAZW").toString().trimmed();
    if (occurs("np UE"))
        notes << QStringLiteral("odwrotne obciążenie");
    // Both notes can apply to one document and then stand on separate lines; with neither, the
    // entry is there with an empty text.
    texts.emplace_back(QStringLiteral("Adnotacje"), notes.join(QLatin1Char('\n')));
    // This entry is always empty when given: it is handed over only for a firm not marked as
    // exempt, and for an exempt firm the name is left out of the list.
    if (firmValue("ZWOLNIONY").toInt() != 1)
        texts.emplace_back(QStringLiteral("ZwolnienieVAT"), QString());
    texts.emplace_back(QStringLiteral("PodzielonaPlatnosc"),
                       totals::paidBySplitPayment(figures.totals)
                           ? QStringLiteral("mechanizm podzielonej płatności")
                           : QString());
    if (figures.correction)
        for (auto& text : correctionTexts(data, *figures.correction))
            texts.push_back(std::move(text));
    return texts;
}

QString outdatedRateLine(Dataset& lines, const QDate& issued) {
    // From 2011 the Polish rates 22, 7 and 3 gave way to 23, 8 and 5. A missing date has the year
    // 0 in Qt and so ends here too.
    if (issued.year() <= 2010)
        return QString();
    const int count = lines.recordCount();
    const int nameColumn = lines.fieldIndex(QStringLiteral("NAZWA"));
    const int rateColumn = lines.fieldIndex(QStringLiteral("VAT"));
    for (int row = 0; row < count; ++row) {
        const QString rate = lines.valueAt(row, rateColumn).toString().trimmed();
        // Returns at the first such line, as its name followed by "(22%)", for example; later ones
        // come up only after this one is corrected.
        if (rate == QLatin1String("22") || rate == QLatin1String("7") || rate == QLatin1String("3"))
            return QStringLiteral("%1 (%2%)").arg(lines.valueAt(row, nameColumn).toString(), rate);
    }
    return QString();
}

void storePrint(TForm3& data, const Print& print, const Figures& figures) {
    Dataset& document = data.qdok;
    if (!document.isEditing())
        document.edit();
    document.takeTyped();
    // Why it corrects is part of a correction invoice (art. 106j ust. 2).
    if (print.issues && print.type == correction::type() &&
        document.text(QStringLiteral("PRZYCZYNA")).trimmed().isEmpty())
        throw DbError(QStringLiteral("Podaj przyczynę korekty (pole „Przyczyna korekty”), np. "
                                     "„Zwrot towaru” albo „Błędna cena”."));
    if (print.issues && print.type == correction::type())
        requireDateAfterCorrected(data);
    // A print that fails leaves the document as the user left it: a draft
    // with the number it showed, ready to be printed again.
    const QStringList set{QStringLiteral("NR"), QStringLiteral("TYP"), kIssued};
    // Taken before the first attempt, so that every restore goes back to the user's values and not
    // to those of a failed attempt.
    QVariantList before;
    for (const QString& field : set)
        before << document.value(field);
    const auto restore = [&] {
        if (document.isEditing())
            for (qsizetype i = 0; i < set.size(); ++i)
                document.setValue(set[i], before[i]);
    };
    // Desks issuing at the same moment take the counter one after another:
    // the one that waited finds it changed and stores its print again on
    // the new value, which gives it the next number. A desk holding the
    // counter longer than the wait (hung in the middle of its own print)
    // stops the attempts.
    QElapsedTimer waited;
    waited.start();
    // Say two desks find the counter at 7. The first commits and leaves 8; the second gets a
    // WriteConflict, restores its row, and its next attempt takes 8 and leaves 9. The loop ends
    // with a stored print, with an error other than a conflict, or with a conflict once the time
    // is up.
    for (;;) {
        try {
            writePrint(data, print, figures);
            break;
        } catch (const WriteConflict&) {
            restore();
            // The time counts from the first attempt and covers all of them; elapsed() is in
            // milliseconds, hence the factor of 1000.
            if (waited.elapsed() >= kLockWaitSeconds * 1000)
                throw DbError(QStringLiteral("Numer dokumentu pobiera w tej chwili inne "
                                             "stanowisko i nie skończyło w ciągu %1 s. Nic nie "
                                             "zapisano: wydrukuj dokument ponownie za chwilę.")
                                  .arg(kLockWaitSeconds));
        } catch (...) {
            restore();
            throw;
        }
    }
    rereadPrintedFigures(data);
}

void showStoredFigures(TForm3& data, const Figures& figures) {
    const QVariant document = data.qdok.value(QStringLiteral("IDEN"));
    const QSqlDatabase db = data.ZConnbazavx.db();
    // firma is the table to ask, since writePrintedFigures gives it one row for each document,
    // while vaty stays empty for a document without rates. Figures already stored are left as they
    // were printed.
    QSqlQuery stored =
        runStatement(db, QStringLiteral("select count(*) from firma where iden = ?"), {document});
    if (stored.next() && stored.value(0).toInt() == 0) {
        WriteTransaction transaction(db);
        writePrintedFigures(transaction, document, figures);
        transaction.commit();
    }
    rereadPrintedFigures(data);
}

void deleteDraft(TForm3& data) {
    Dataset& document = data.qdok;
    Dataset& lines = data.qzestaw;
    // Unsaved changes are dropped first, so that deletable judges the row without them.
    document.cancelUpdates();
    lines.cancelUpdates();
    if (!deletable(document))
        throw DbError(QStringLiteral("Wystawionego dokumentu nie można usunąć."));
    const QVariant key = document.value(QStringLiteral("IDEN"));
    WriteTransaction transaction(data.ZConnbazavx.db());
    // The lines point to their document through lp and go in the same transaction, so that the
    // document is not removed without them. A null key has no lines to look for.
    if (!key.isNull())
        transaction.run(QStringLiteral("delete from zestaw where lp = ?"), {key});
    const Dataset::PendingWrite remove = document.prepareRemove();
    document.requireRemoved(transaction.run(remove.statement, remove.params));
    transaction.commit();
    // The row leaves the dataset only after the commit; a failure before it leaves the document in
    // view.
    document.completeRemove();
}

} // namespace issuing

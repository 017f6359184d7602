/*
 * Reads and moves the KSeF state stored in the ksef table, where stan is 0 for not sent, 1 for
 * sending, 2 for accepted and 3 for rejected. A sender reads a row with sendStateOf, takes it with
 * SendClaim on exactly that reading, uploads the file, calls complete(), and later records the
 * verdict through one of the mark functions. Those go through change(), whose update names the
 * state it may start from and throws StateChanged when no row fits. No update here moves a row out
 * of state 2. The rest turns stored states into register texts and lists of invoices still to
 * send.
 */
#include "core/ksef/sendstate.h"

#include "core/ksef/outages.h"

#include "core/data/engine.h"
#include "core/data/query.h"
#include "core/data/statement.h"
#include "core/documents/einvoice.h"
#include "core/documents/ksefexport.h"
#include "core/errors.h"

#include <QRegularExpression>

namespace ksef {

namespace {

// SQL null comes back as an empty string, so readers test isEmpty() and do not tell null from
// blank.
QString textOrNull(const QVariant& value) {
    return value.toString().trimmed();
}

QVariant nullIfEmpty(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// One change of state: `condition` names the state it starts from. No row
// matched means another desk (or an earlier run) moved the invoice on.
void change(const QSqlDatabase& db, int documentKey, const QString& assignments,
            const QString& condition, QVariantList params) {
    // The key goes last because "iden = ?" is the last placeholder: params must hold the values of
    // the assignments first, then those of the condition. Both fragments enter the SQL as text, so
    // values belong in params.
    params << documentKey;
    WriteTransaction transaction(db);
    const QVariant changed =
        transaction.run(QStringLiteral("update ksef set %1 where %2 and iden = ? returning iden")
                            .arg(assignments, condition),
                        params);
    // "returning iden" yields null when no row fitted the condition; throwing here leaves before
    // the commit.
    if (changed.isNull())
        throw StateChanged(
            QStringLiteral("Stan e-faktury w KSeF zmieniono w międzyczasie (na innym "
                           "stanowisku albo przy wcześniejszej wysyłce). Nic nie "
                           "zapisano; odśwież listę."));
    transaction.commit();
}

} // namespace

SendStatus statusOf(int stored) {
    // The bounds are the first and last SendStatus values, so a status added to the enum must
    // widen them or it will be read as NotSent.
    return stored >= 0 && stored <= 3 ? static_cast<SendStatus>(stored) : SendStatus::NotSent;
}

std::optional<SendState> sendStateOf(const QSqlDatabase& db, int documentKey) {
    Query row = runStatement(
        db,
        QStringLiteral("select stan, skrot, sesja, referencja, wyslano, kod, opis, nrksef, upo, "
                       "offline, termin, tryb, korekta_za from ksef where iden = ?"),
        {documentKey});
    if (!row.next())
        return std::nullopt;
    SendState state;
    state.status = statusOf(row.value(0).toInt());
    state.hash = textOrNull(row.value(1));
    state.session = textOrNull(row.value(2));
    state.reference = textOrNull(row.value(3));
    // Without a stored time sentAt stays an invalid QDateTime.
    if (!row.value(4).isNull())
        state.sentAt = storedInstant(row.value(4));
    // A null code reads as 0, which standingText takes as "KSeF gave no code".
    state.code = row.value(5).toInt();
    state.text = row.value(6).toString();
    state.ksefNumber = textOrNull(row.value(7));
    state.upo = row.value(8).toByteArray();
    state.offline = row.value(9).toInt() == 1;
    state.deadline = row.value(10).toDate();
    // Null and unknown modes fall back to Offline24.
    const int mode = row.value(11).toInt();
    state.mode = mode == 2   ? OfflineMode::Unavailable
                 : mode == 3 ? OfflineMode::Emergency
                             : OfflineMode::Offline24;
    state.correctedHash = textOrNull(row.value(12));
    return state;
}

SendClaim::SendClaim(const QSqlDatabase& db, int documentKey, const SendState& read,
                     const QString& session, const QDateTime& now)
    : transaction_(std::make_unique<WriteTransaction>(db, WriteTransaction::LockWait::Never)),
      document_(documentKey) {
    // The claim can be lost in two ways, a row locked right now or a row already changed, and both
    // give the sender this same answer.
    const auto taken = [] {
        return StateChanged(QStringLiteral("tę fakturę wysyła w tej chwili albo wysłała przed "
                                           "chwilą inna wysyłka (na tym albo innym "
                                           "stanowisku); zostawiono ją tamtej. Jej wynik "
                                           "pokaże lista dokumentów."));
    };
    QVariant claimed;
    try {
        // The where clause repeats what the sender read. If it read status 0 and another send has
        // since stored 1 with its own session, no row fits and nothing is taken. The coalesce
        // calls let null columns match the 0 and the empty string that sendStateOf made of them.
        claimed = transaction_->run(
            QStringLiteral("update ksef set stan = 1, sesja = ?, referencja = null, wyslano = ?, "
                           "kod = null, opis = null where iden = ? and skrot = ? and "
                           "coalesce(stan, 0) = ? and coalesce(sesja, '') = ? and "
                           "coalesce(stan, 0) <> 2 returning iden"),
            {session, instantToStore(now), documentKey, read.hash, static_cast<int>(read.status),
             read.session});
    } catch (const WriteConflict&) {
        throw taken();
    }
    if (claimed.isNull())
        throw taken();
}

// Defined here because the header only declares WriteTransaction, and unique_ptr needs the full
// type to delete it.
SendClaim::~SendClaim() = default;

void SendClaim::complete(const QString& reference) {
    // No state is checked again: this runs in the transaction that claimed the row. The commit is
    // also what makes the claim's status and session lasting.
    transaction_->run(QStringLiteral("update ksef set referencja = ? where iden = ?"),
                      {reference, document_});
    transaction_->commit();
}

void markAccepted(const QSqlDatabase& db, int documentKey, const QString& session,
                  const QString& reference, const QString& ksefNumber, int code,
                  const QByteArray& upo) {
    // Any state but accepted will do, and the session is written along with the verdict, so an
    // acceptance can be recorded even when the row names another session. An empty UPO is stored
    // as null, which is what keepUpo looks for later.
    change(db, documentKey,
           QStringLiteral("stan = 2, sesja = ?, referencja = ?, nrksef = ?, kod = ?, opis = null, "
                          "upo = ?"),
           QStringLiteral("stan <> 2"),
           {session, nullIfEmpty(reference), ksefNumber, code,
            upo.isEmpty() ? QVariant() : QVariant(upo)});
}

void keepUpo(const QSqlDatabase& db, int documentKey, const QByteArray& upo) {
    if (!upo.isEmpty())
        change(db, documentKey, QStringLiteral("upo = ?"),
               QStringLiteral("stan = 2 and upo is null"), {upo});
}

void markRejected(const QSqlDatabase& db, int documentKey, const QString& session, int code,
                  const QString& text) {
    // Matching the session keeps a late verdict on an earlier session from rejecting an invoice
    // that has since been sent under a new one.
    change(db, documentKey, QStringLiteral("stan = 3, kod = ?, opis = ?"),
           QStringLiteral("stan = 1 and sesja = ?"), {code, text.left(1000), session});
}

void markNotSent(const QSqlDatabase& db, int documentKey, int code, const QString& text) {
    // The session and reference stay in the row; the next SendClaim compares that session and then
    // overwrites it.
    change(db, documentKey, QStringLiteral("stan = 0, kod = ?, opis = ?"),
           QStringLiteral("stan <> 2"), {code == 0 ? QVariant() : QVariant(code), text.left(1000)});
}

void markOffline(const QSqlDatabase& db, int documentKey, const OfflineTerms& terms) {
    // Requiring offline = 0 means the first terms stay: a second call throws instead of moving the
    // deadline. An invalid deadline is stored as null, meaning the date is not known yet.
    change(db, documentKey, QStringLiteral("offline = 1, tryb = ?, termin = ?"),
           QStringLiteral("stan <> 2 and offline = 0"),
           {static_cast<int>(terms.mode),
            terms.deadline.isValid() ? QVariant(terms.deadline) : QVariant()});
}

QString standingText(const std::optional<SendState>& state, bool sendable, const QDate& today) {
    // The order of the tests decides the text: a KSeF number wins over everything, then documents
    // not meant for KSeF, then a rejection. Only what is left gets the correction and offline
    // additions.
    if (state && !state->ksefNumber.isEmpty())
        return state->correctedHash.isEmpty()
                   ? state->ksefNumber
                   : state->ksefNumber + QStringLiteral(" (korekta techniczna)");
    if (!sendable)
        return state ? QStringLiteral("wyeksportowana") : QString();
    if (state && state->status == SendStatus::Rejected)
        return QStringLiteral("odrzucona (kod %1)").arg(state->code);
    // For example, status NotSent with code 500 gives "do ponownej wysyłki (kod 500)", and with
    // code 0 "wyeksportowana, nie wysłana".
    QString text = !state                                 ? QStringLiteral("nie wysłana")
                   : state->status == SendStatus::Sending ? QStringLiteral("wysłana, czeka na KSeF")
                   : state->code != 0
                       ? QStringLiteral("do ponownej wysyłki (kod %1)").arg(state->code)
                       : QStringLiteral("wyeksportowana, nie wysłana");
    if (state && !state->correctedHash.isEmpty())
        text += QStringLiteral(" · korekta techniczna odrzuconego pliku");
    if (state && state->offline) {
        const QString mode = modeText(state->mode);
        if (!state->deadline.isValid())
            text += QStringLiteral(" · %1, termin po jej zakończeniu").arg(mode);
        else
            text += (state->deadline < today ? QStringLiteral(" · %1, po terminie %2")
                                             : QStringLiteral(" · %1, wyślij do %2"))
                        .arg(mode, state->deadline.toString(QStringLiteral("dd.MM.yyyy")));
    }
    return text;
}

QString awaitingCondition() {
    // The types are the program's own constants, written as literals.
    QStringList types;
    // Quotes are doubled for SQL, so a type A'B would become 'A''B'.
    for (const QString& type : einvoice::exportedTypes())
        types << QLatin1Char('\'') +
                     QString(type).replace(QLatin1Char('\''), QStringLiteral("''")) +
                     QLatin1Char('\'');
    // Unqualified: lists name DOK by an alias of their own.
    return QStringLiteral("wystawiony = 1 and typ in (%1) and iden not in (select k.iden from "
                          "ksef k where k.stan = 2)")
        .arg(types.join(QStringLiteral(", ")));
}

QList<int> awaitingKsef(const QSqlDatabase& db) {
    Query rows =
        runStatement(db, QStringLiteral("select iden from dok where %1 order by dataw, iden")
                             .arg(awaitingCondition()));
    QList<int> keys;
    while (rows.next())
        keys << rows.value(0).toInt();
    return keys;
}

OfflineAwaiting offlineAwaiting(const QSqlDatabase& db) {
    Query rows = runStatement(
        db, QStringLiteral("select d.iden, k.termin from dok d join ksef k on k.iden = d.iden "
                           "where k.offline = 1 and k.stan <> 2 order by d.dataw, d.iden"));
    OfflineAwaiting awaiting;
    while (rows.next()) {
        awaiting.documents << rows.value(0).toInt();
        const QDate deadline = rows.value(1).toDate();
        // An invoice without a deadline is listed but does not count here. With none, the 12th and
        // the 10th the result is the 10th; with no dates at all it stays invalid.
        if (deadline.isValid() &&
            (!awaiting.earliestDeadline.isValid() || deadline < awaiting.earliestDeadline))
            awaiting.earliestDeadline = deadline;
    }
    return awaiting;
}

QDate offlineDeadline(const QDate& issued) {
    return workingDaysAfter(issued, 1);
}

bool isKsefNumber(const QString& number) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{10}-\\d{8}-[0-9A-F]{6}-?[0-9A-F]{6}-[0-9A-F]{2}$"));
    if (!form.match(number).hasMatch())
        return false;
    // The last two characters are the CRC-8 (polynomial 0x07) of the rest.
    const QByteArray body = number.left(number.size() - 3).toLatin1();
    quint8 crc = 0;
    for (const char byte : body) {
        // Bits go highest first, from a start of 0: a lone byte 0x01 is shifted up to 0x80 in
        // seven steps, and the eighth turns it into 0x07.
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<quint8>((crc << 1) ^ 0x07)
                               : static_cast<quint8>(crc << 1);
    }
    // Padded to two digits and in capitals, so 0x07 is compared as "07" and 0xab as "AB".
    return QStringLiteral("%1").arg(crc, 2, 16, QLatin1Char('0')).toUpper() == number.right(2);
}

} // namespace ksef

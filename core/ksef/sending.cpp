#include "core/ksef/sending.h"

#include "core/data/query.h"
#include "core/data/statement.h"
#include "core/documents/correction.h"
#include "core/documents/einvoice.h"
#include "core/documents/ksefexport.h"
#include "core/documents/xmlschema.h"
#include "core/errors.h"
#include "core/ksef/access.h"
#include "core/ksef/api.h"
#include "core/ksef/crypto.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace ksef {

namespace {

using namespace wire;

// Status codes of an invoice: still being worked on; not taken, but the
// same file may go again (a cancelled session, KSeF's own failure).
bool stillProcessing(int code) {
    return code == 100 || code == 150;
}

bool mayBeSentAgain(int code) {
    return code == 0 || code == 405 || code == 500 || code == 550;
}

XmlSchema& upoSchema() {
    static XmlSchema schema(QStringLiteral(":/upo/"), {QStringLiteral("upo-v4-3.xsd")},
                            QStringLiteral("UPO"));
    return schema;
}

// What a rejection means for the user, before KSeF's own words.
QString rejectionMeaning(int code) {
    switch (code) {
    case 410:
        return QStringLiteral("token nie daje prawa wystawiania faktur tej firmy");
    case 415:
        return QStringLiteral("firma nie zgłosiła wysyłania faktur z załącznikiem");
    case 430:
        return QStringLiteral("plik faktury nie przeszedł weryfikacji");
    case 435:
        return QStringLiteral("KSeF nie odszyfrował pliku");
    case 440:
        return QStringLiteral("KSeF ma już inną fakturę tej firmy o tym numerze (duplikat)");
    case 450:
        return QStringLiteral("faktura nie przeszła weryfikacji (schemat FA(3) albo daty)");
    default:
        return QStringLiteral("KSeF nie przyjął faktury");
    }
}

// Adds the time of `work` to `total`.
template <typename Work> auto timed(double& total, Work work) {
    QElapsedTimer clock;
    clock.start();
    const auto counted = qScopeGuard([&] { total += clock.nsecsElapsed() / 1e6; });
    return work();
}

struct Session {
    QString reference;
    QByteArray key;
    QByteArray iv;
};

// An invoice on its way: uploaded (or found in KSeF), its verdict awaited.
struct Pending {
    int document = 0;
    QString number;
    QByteArray file;
    QString storedHash; // as the file is kept (Base64URL)
    QString hash;       // as KSeF writes it (Base64)
    bool offline = false;
    QString session;
    QString reference;
    QString corrects; // a technical correction's: the rejected file's hash (Base64)
};

} // namespace

struct Sending::Run {
    QSqlDatabase db;
    Settings settings;
    QString token;
    std::function<bool()> stop;
    std::function<void(const SendProgress&)> progress;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    std::unique_ptr<Api> api;
    QString nip;
    std::unique_ptr<Access> signedIn;
    std::optional<Session> session;
    SendProgress shown;
    SendReport report;
    SendTimings timings;

    Api& network() {
        if (!api)
            api = std::make_unique<Api>(settings, stop);
        return *api;
    }

    void tell(const QString& text) {
        shown.text = text;
        if (progress)
            progress(shown);
    }

    void add(SendOutcome outcome) {
        ++shown.done;
        shown.outcome = true;
        tell(outcome.message);
        shown.outcome = false;
        report.outcomes.push_back(std::move(outcome));
    }

    SendOutcome outcomeOf(const Pending& pending, SendStatus status, const QString& message) {
        return {pending.document, pending.number, status, QString(), pending.offline, message};
    }

    // --- authentication --------------------------------------------------

    Access& access() {
        if (!signedIn)
            signedIn = std::make_unique<Access>(network(), settings, token, nip,
                                                [this](const QString& text) { tell(text); });
        return *signedIn;
    }

    template <typename Call> Answer authorized(Call call) { return access().authorized(call); }

    Answer authorizedGet(const QString& path, const Api::Headers& headers = {}) {
        return authorized(
            [&](const QString& bearer) { return network().get(path, bearer, headers); });
    }

    // --- the session -----------------------------------------------------

    const Session& openSession() {
        if (session)
            return *session;
        access().signIn();
        const Keys& keys = access().keys();
        tell(QStringLiteral("Otwieranie sesji KSeF…"));
        Session opened{QString(), crypto::randomBytes(32), crypto::randomBytes(16)};
        const QString wrappedKey = timed(timings.encryptingMs, [&] {
            return base64(crypto::encryptForKsef(keys.sessionCertificate, opened.key));
        });
        const QJsonObject request{
            {QStringLiteral("formCode"),
             QJsonObject{{QStringLiteral("systemCode"), QStringLiteral("FA (3)")},
                         {QStringLiteral("schemaVersion"), QStringLiteral("1-0E")},
                         {QStringLiteral("value"), QStringLiteral("FA")}}},
            {QStringLiteral("encryption"),
             QJsonObject{{QStringLiteral("encryptedSymmetricKey"), wrappedKey},
                         {QStringLiteral("initializationVector"), base64(opened.iv)},
                         {QStringLiteral("publicKeyId"), keys.sessionKeyId}}}};
        try {
            opened.reference =
                checkedReference(field(authorized([&](const QString& bearer) {
                                           return network().post(QStringLiteral("/sessions/online"),
                                                                 request, bearer);
                                       }).json(),
                                       "referenceNumber"));
        } catch (const Refused& refused) {
            // Without a session no invoice can go: the batch ends, each
            // invoice left as it was.
            throw NetworkError(
                QStringLiteral("KSeF nie otworzył sesji wysyłki: %1 Nic nie wysłano.")
                    .arg(refused.message()));
        }
        session = opened;
        return *session;
    }

    void closeSession() {
        if (!session)
            return;
        try {
            authorized([&](const QString& bearer) {
                return network().post(
                    QStringLiteral("/sessions/online/%1/close").arg(session->reference), {},
                    bearer);
            });
        } catch (const UserError&) {
            // KSeF closes a session left open by itself after twelve hours.
        }
        session.reset();
    }

    // The invoice of `hash` in `sessionReference`, as KSeF describes it;
    // none when KSeF never got it (or has no such session).
    std::optional<QJsonObject> findInSession(const QString& sessionReference, const QString& hash) {
        QByteArray continuation;
        for (int page = 0; page < 20; ++page) {
            Api::Headers headers;
            if (!continuation.isEmpty())
                headers.append({"x-continuation-token", continuation});
            QJsonObject answer;
            try {
                answer = authorizedGet(QStringLiteral("/sessions/%1/invoices?pageSize=1000")
                                           .arg(checkedReference(sessionReference)),
                                       headers)
                             .json();
            } catch (const Refused& refused) {
                if (refused.httpStatus == 400 || refused.httpStatus == 404)
                    return std::nullopt;
                throw;
            }
            for (const QJsonValue& each : answer.value(QStringLiteral("invoices")).toArray())
                if (field(each.toObject(), "invoiceHash") == hash)
                    return each.toObject();
            continuation = field(answer, "continuationToken").toLatin1();
            // A header value carries no line breaks or other controls.
            static const QRegularExpression printable(QStringLiteral("^[\\x20-\\x7E]{1,4096}$"));
            if (!printable.match(QString::fromLatin1(continuation)).hasMatch())
                return std::nullopt;
        }
        return std::nullopt;
    }

    // --- one invoice -----------------------------------------------------

    QString upload(const Session& into, const Pending& pending) {
        QJsonObject request = timed(timings.encryptingMs, [&] {
            const QByteArray encrypted = crypto::encryptAes256Cbc(into.key, into.iv, pending.file);
            return QJsonObject{
                {QStringLiteral("invoiceHash"), pending.hash},
                {QStringLiteral("invoiceSize"), pending.file.size()},
                {QStringLiteral("encryptedInvoiceHash"), crypto::sha256Base64(encrypted)},
                {QStringLiteral("encryptedInvoiceSize"), encrypted.size()},
                {QStringLiteral("encryptedInvoiceContent"), base64(encrypted)},
                {QStringLiteral("offlineMode"), pending.offline}};
        });
        if (!pending.corrects.isEmpty())
            request.insert(QStringLiteral("hashOfCorrectedInvoice"), pending.corrects);
        return checkedReference(
            field(authorized([&](const QString& bearer) {
                      return network().post(
                          QStringLiteral("/sessions/online/%1/invoices").arg(into.reference),
                          request, bearer, Api::Repeat::Once);
                  }).json(),
                  "referenceNumber"));
    }

    // Taken from the state this send read, and held while it goes: a
    // second send of the same invoice, here or on another desk, finds it
    // taken and leaves it to this one (see SendClaim).
    void uploadOne(Pending& pending, const SendState& read) {
        const Session& into = openSession();
        SendState claimed = read;
        claimed.hash = pending.storedHash;
        SendClaim claim(db, pending.document, claimed, into.reference, clock());
        pending.session = into.reference;
        try {
            pending.reference = uploadOrFind(into, pending);
        } catch (const Refused&) {
            throw; // KSeF did not take it: the state stays as read
        } catch (...) {
            // Cut off with the file perhaps in KSeF: kept as on its way in
            // this session, so that the next send asks KSeF first.
            claim.complete(QString());
            throw;
        }
        claim.complete(pending.reference);
    }

    QString uploadOrFind(const Session& into, const Pending& pending) {
        try {
            return upload(into, pending);
        } catch (const Unreachable&) {
            // The invoice may have arrived although the answer did not.
            if (const auto found = findInSession(into.reference, pending.hash))
                return checkedReference(field(*found, "referenceNumber"));
            return upload(into, pending);
        }
    }

    QString numberOf(int documentKey) {
        Query row =
            runStatement(db, QStringLiteral("select nr from dok where iden = ?"), {documentKey});
        return row.next() ? row.value(0).toString().trimmed() : QString();
    }

    // The file an invoice goes as: the one already stored when KSeF may hold
    // it (its send was cut off) or when it was issued offline (the buyer got
    // its verification code); otherwise made (or found unchanged) now.
    Stored fileToSend(int documentKey) {
        const std::optional<SendState> state = sendStateOf(db, documentKey);
        if (state && (state->status == SendStatus::Sending || state->offline)) {
            if (std::optional<Stored> stored = storedFor(db, documentKey))
                return *stored;
        }
        return timed(timings.checkingMs, [&] { return exportDocument(db, documentKey, clock()); });
    }

    // Makes (or finds) the file and decides what the invoice needs: nothing
    // (accepted, or rejected as it stands), a look into the session it went
    // in, or to go.
    std::optional<Pending> prepare(int documentKey) {
        Pending pending{documentKey, numberOf(documentKey), {}, {}, {}, false, {}, {}, {}};
        tell(QStringLiteral("Faktura %1 (%2 z %3)…")
                 .arg(pending.number)
                 .arg(shown.done + 1)
                 .arg(shown.total));
        try {
            const Stored stored = fileToSend(documentKey);
            pending.file = stored.file;
            pending.storedHash = stored.hash;
        } catch (const Unreachable&) {
            throw;
        } catch (const UserError& error) {
            add(outcomeOf(pending, SendStatus::NotSent, error.message()));
            return std::nullopt;
        }
        pending.hash = crypto::sha256Base64(pending.file);
        const SendState state = sendStateOf(db, documentKey).value_or(SendState{});
        pending.offline = state.offline;
        pending.corrects = state.correctedHash;
        if (state.status == SendStatus::Accepted && state.upo.isEmpty() &&
            !state.session.isEmpty() && !state.reference.isEmpty())
            keepUpo(db, documentKey,
                    confirmation(QStringLiteral("/sessions/%1/invoices/%2/upo")
                                     .arg(checkedReference(state.session),
                                          checkedReference(state.reference)),
                                 state.ksefNumber, pending.hash));
        if (state.status == SendStatus::Accepted) {
            SendOutcome outcome =
                outcomeOf(pending, SendStatus::Accepted,
                          QStringLiteral("%1: KSeF przyjął ją już wcześniej (%2).")
                              .arg(pending.number, state.ksefNumber));
            outcome.ksefNumber = state.ksefNumber;
            add(outcome);
            return std::nullopt;
        }
        if (state.status == SendStatus::Rejected && !mayBeSentAgain(state.code)) {
            add(outcomeOf(pending, SendStatus::Rejected,
                          QStringLiteral("%1: KSeF odrzucił ją (kod %2) i nie zmieniła się od "
                                         "tamtej pory, więc nie poszła ponownie. Popraw dane "
                                         "faktury albo firmy i wyślij ją jeszcze raz.")
                              .arg(pending.number)
                              .arg(state.code)));
            return std::nullopt;
        }
        if (state.status == SendStatus::Sending && !state.session.isEmpty()) {
            if (const auto found = findInSession(state.session, pending.hash)) {
                pending.session = state.session;
                pending.reference = checkedReference(field(*found, "referenceNumber"));
                return pending;
            }
        }
        try {
            uploadOne(pending, state);
        } catch (const StateChanged& changed) {
            // Another send has it, or has had it: this one leaves it alone.
            add(outcomeOf(pending, SendStatus::NotSent,
                          QStringLiteral("%1: %2").arg(pending.number, changed.message())));
            return std::nullopt;
        } catch (const Refused& refused) {
            // KSeF refused the request, not the invoice: it stays unsent,
            // with KSeF's reason, and may go again as it is.
            markNotSent(db, documentKey, refused.code, refused.message());
            add(outcomeOf(pending, SendStatus::NotSent,
                          QStringLiteral("%1: %2 Faktura pozostaje niewysłana.")
                              .arg(pending.number, refused.message())));
            // Refusals of the firm's rights or of the pace of requests
            // would meet every invoice after it alike.
            if (refused.httpStatus == 401 || refused.httpStatus == 403 || refused.httpStatus == 429)
                throw NetworkError(refused.message());
            return std::nullopt;
        }
        return pending;
    }

    // The UPO of an accepted invoice, when it is KSeF's confirmation of
    // exactly this file under this number; empty otherwise (the number
    // stands: the UPO can be fetched again).
    QByteArray confirmation(const QString& path, const QString& ksefNumber, const QString& hash) {
        QByteArray upo;
        try {
            // KSeF gives a UPO as XML only.
            upo = authorizedGet(path, {{"Accept", "application/xml"}}).body;
        } catch (const Refused&) {
            return {};
        } catch (const Unreachable&) {
            return {};
        }
        const bool confirms = timed(timings.checkingMs, [&] {
            return upoConfirms(upo, ksefNumber, hash, settings.environment);
        });
        return confirms ? upo : QByteArray();
    }

    SendOutcome accept(const Pending& pending, const QString& session, const QString& reference,
                       const QString& ksefNumber, const QString& upoPath, const QString& how) {
        if (!isKsefNumber(ksefNumber))
            return outcomeOf(pending, SendStatus::Sending,
                             QStringLiteral("%1: KSeF podał numer „%2”, który nie jest numerem "
                                            "KSeF. Nic nie zapisano; wynik program sprawdzi przy "
                                            "następnej wysyłce.")
                                 .arg(pending.number, ksefNumber.left(40)));
        const QByteArray upo = confirmation(upoPath, ksefNumber, pending.hash);
        try {
            markAccepted(db, pending.document, session, reference, ksefNumber, 200, upo);
        } catch (const StateChanged&) {
            // Another send following the same invoice stored KSeF's verdict first.
            const SendState stored = sendStateOf(db, pending.document).value_or(SendState{});
            if (stored.status != SendStatus::Accepted || stored.ksefNumber != ksefNumber)
                throw;
        }
        SendOutcome outcome = outcomeOf(
            pending, SendStatus::Accepted,
            QStringLiteral("%1: %2, numer KSeF %3%4.")
                .arg(pending.number, how, ksefNumber,
                     upo.isEmpty()
                         ? QStringLiteral(" (bez UPO: pobierze się przy następnej wysyłce)")
                         : QString()));
        outcome.ksefNumber = ksefNumber;
        return outcome;
    }

    // KSeF holds an invoice of this number already: when it is this very
    // file, sent before and lost track of, that is the acceptance.
    SendOutcome duplicate(const Pending& pending, const QJsonObject& status) {
        const QJsonObject extensions = object(status, "extensions");
        const QString originalNumber = field(extensions, "originalKsefNumber");
        const QString originalSession = field(extensions, "originalSessionReferenceNumber");
        if (isKsefNumber(originalNumber) && !originalSession.isEmpty()) {
            const auto found = findInSession(checkedReference(originalSession), pending.hash);
            if (found && field(*found, "ksefNumber") == originalNumber)
                return accept(pending, originalSession,
                              checkedReference(field(*found, "referenceNumber")), originalNumber,
                              QStringLiteral("/sessions/%1/invoices/ksef/%2/upo")
                                  .arg(originalSession, originalNumber),
                              QStringLiteral("KSeF miał ją już z wcześniejszej wysyłki"));
        }
        return reject(pending, 440, status);
    }

    SendOutcome reject(const Pending& pending, int code, const QJsonObject& status) {
        const QString text = QStringLiteral("kod %1: %2 (KSeF: %3)")
                                 .arg(code)
                                 .arg(rejectionMeaning(code), described(status));
        if (mayBeSentAgain(code)) {
            markNotSent(db, pending.document, code, text);
            return outcomeOf(pending, SendStatus::NotSent,
                             QStringLiteral("%1: KSeF nie przetworzył faktury (%2). Można ją "
                                            "wysłać ponownie.")
                                 .arg(pending.number, text));
        }
        try {
            markRejected(db, pending.document, pending.session, code, text);
        } catch (const StateChanged&) {
            // Another send following the same invoice stored KSeF's verdict first.
            if (sendStateOf(db, pending.document).value_or(SendState{}).status !=
                SendStatus::Rejected)
                throw;
        }
        return outcomeOf(
            pending, SendStatus::Rejected,
            QStringLiteral("%1: KSeF odrzucił fakturę, %2.").arg(pending.number, text));
    }

    SendOutcome follow(const Pending& pending) {
        tell(QStringLiteral("Faktura %1: czekam na KSeF…").arg(pending.number));
        const QString path =
            QStringLiteral("/sessions/%1/invoices/%2").arg(pending.session, pending.reference);
        for (int poll = 0;; ++poll) {
            const QJsonObject invoice = authorizedGet(path).json();
            const QJsonObject status = object(invoice, "status");
            const int code = status.value(QStringLiteral("code")).toInt();
            if (code == 200)
                return accept(pending, pending.session, pending.reference,
                              field(invoice, "ksefNumber"), path + QStringLiteral("/upo"),
                              QStringLiteral("przyjęta"));
            if (code == 440)
                return duplicate(pending, status);
            if (!stillProcessing(code))
                return reject(pending, code, status);
            if (poll >= kMostPolls)
                return outcomeOf(pending, SendStatus::Sending,
                                 QStringLiteral("%1: KSeF jeszcze sprawdza fakturę; wynik program "
                                                "pobierze przy następnej wysyłce.")
                                     .arg(pending.number));
            network().pause(pollPause(poll));
        }
    }

    // --- KSeF out of reach -----------------------------------------------

    void goOffline(const QList<int>& documents, const QString& why) {
        for (const int documentKey : documents) {
            Pending pending{documentKey, numberOf(documentKey), {}, {}, {}, true, {}, {}, {}};
            try {
                const Stored stored = fileToSend(documentKey);
                const SendState state = sendStateOf(db, documentKey).value_or(SendState{});
                if (state.status == SendStatus::Accepted)
                    continue;
                OfflineTerms terms{state.mode, state.deadline};
                if (!state.offline) {
                    // Counted from the issue date the file gives KSeF (P_1),
                    // within any outage the Ministry announced.
                    terms = offlineTerms(outagesOf(db), einvoice::headerOf(stored.file).issued);
                    markOffline(db, documentKey, terms);
                }
                const QString due =
                    terms.deadline.isValid()
                        ? QStringLiteral("najpóźniej %1")
                              .arg(terms.deadline.toString(QStringLiteral("dd.MM.yyyy")))
                        : QStringLiteral("po zakończeniu awarii, w terminie ogłoszonym przez MF");
                add(outcomeOf(pending, state.status,
                              QStringLiteral("%1: %2 Faktura jest w trybie offline (%3); trzeba "
                                             "ją wysłać do KSeF %4.")
                                  .arg(pending.number, why, modeText(terms.mode), due)));
            } catch (const UserError& error) {
                add(outcomeOf(pending, SendStatus::NotSent,
                              QStringLiteral("%1: %2").arg(pending.number, error.message())));
            }
        }
    }

    bool isCorrection(int documentKey) {
        Query row =
            runStatement(db, QStringLiteral("select typ from dok where iden = ?"), {documentKey});
        return row.next() && row.value(0).toString().trimmed() == correction::type();
    }

    // Uploads every invoice of `documents`, then waits for KSeF's verdict on
    // each; what is not yet done stays in `untouched` and `pending`.
    void sendAll(QList<int>& untouched, std::vector<Pending>& pending) {
        while (!untouched.isEmpty()) {
            if (auto prepared = prepare(untouched.first()))
                pending.push_back(std::move(*prepared));
            untouched.removeFirst();
        }
        while (!pending.empty()) {
            add(follow(pending.front()));
            pending.erase(pending.begin());
        }
    }

    SendReport send(const QList<int>& documents) {
        report = {};
        shown = {0, static_cast<int>(documents.size()), QString(), false};
        // A correction goes once KSeF has numbered the invoice it corrects:
        // its file names that number.
        QList<int> invoices;
        QList<int> corrections;
        std::vector<Pending> pending;
        try {
            // Without a token the sign-in takes the firm's certificate, or
            // says that there is neither.
            nip = firmNip(db);
            for (const int document : documents)
                (isCorrection(document) ? corrections : invoices) << document;
            sendAll(invoices, pending);
            sendAll(corrections, pending);
            closeSession();
        } catch (const Unreachable& error) {
            QList<int> left;
            for (const Pending& each : pending)
                left << each.document;
            goOffline(left + invoices + corrections, error.message());
        } catch (const UserError& error) {
            // No token, a refused token or certificate, the user's stop:
            // whatever was stored so far stands.
            report.endedBy = error.message();
        }
        return report;
    }
};

bool upoConfirms(const QByteArray& upo, const QString& ksefNumber, const QString& hash,
                 Environment environment) {
    // A UPO is a few kilobytes; anything far larger is not one.
    if (upo.isEmpty() || upo.size() > (1 << 20))
        return false;
    // KSeF's test environments name themselves after the Ministry; the
    // schema fixes the name to production's.
    static const QRegularExpression testName(
        QStringLiteral("(<NazwaPodmiotuPrzyjmujacego>)Ministerstwo Finansów[^<]+(<)"));
    QString text = QString::fromUtf8(upo);
    if (environment != Environment::Production)
        text.replace(testName, QStringLiteral("\\1Ministerstwo Finansów\\2"));
    if (upoSchema().validate(text.toUtf8()))
        return false;
    // The number and the hash of one and the same document: a UPO of
    // several documents names the others too.
    QXmlStreamReader reader(upo);
    QString number;
    QString digest;
    bool confirmed = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Dokument")) {
            confirmed = confirmed || (number == ksefNumber && digest == hash);
            number.clear();
            digest.clear();
        } else if (token != QXmlStreamReader::StartElement) {
            continue;
        } else if (reader.name() == QLatin1String("NumerKSeFDokumentu")) {
            number = reader.readElementText();
        } else if (reader.name() == QLatin1String("SkrotDokumentu")) {
            digest = reader.readElementText();
        }
    }
    return !reader.hasError() && confirmed;
}

int SendReport::countOf(SendStatus status) const {
    return static_cast<int>(
        std::count_if(outcomes.begin(), outcomes.end(),
                      [&](const SendOutcome& each) { return each.status == status; }));
}

Sending::Sending(const QSqlDatabase& db, const Settings& settings, const QString& token)
    : run_(std::make_unique<Run>()) {
    run_->db = db;
    run_->settings = settings;
    run_->token = token;
}

Sending::~Sending() = default;

void Sending::setStop(std::function<bool()> stop) {
    run_->stop = std::move(stop);
}

void Sending::setProgress(std::function<void(const SendProgress&)> progress) {
    run_->progress = std::move(progress);
}

void Sending::setClock(std::function<QDateTime()> clock) {
    run_->clock = std::move(clock);
}

SendReport Sending::send(const QList<int>& documents) {
    return run_->send(documents);
}

SendTimings Sending::timings() const {
    SendTimings timings = run_->timings;
    timings.waitingMs = run_->api ? run_->api->waitedMs() : 0;
    // Encrypting the token belongs to the encrypting, wherever it happened.
    timings.encryptingMs += run_->signedIn ? run_->signedIn->encryptingMs() : 0;
    return timings;
}

} // namespace ksef

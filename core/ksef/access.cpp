/*
 * Signs a firm in to KSeF and keeps it signed in while requests are made. A request passes through
 * authorized, which signs in when no access token is held, runs the call, and on HTTP 401 renews
 * the token and runs the call once more. Signing in is a chain: a challenge, a start request
 * proving the token or the certificate, polling of the operation, and the exchange of its token
 * for an access and a refresh token. Api does the sending and waiting; the tokens and KSeF's keys
 * stay in the Access object between requests.
 */
#include "core/ksef/access.h"

#include "core/data/query.h"
#include "core/documents/einvoice.h"
#include "core/ksef/crypto.h"
#include "core/ksef/xades.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace ksef {

namespace wire {

// Polls 0, 1, 2 and 3 give 250, 500, 1000 and 2000 ms, and later ones stay at 2000. The inner
// minimum keeps the shift small however high the poll number goes.
int pollPause(int poll) {
    return std::min(250 << std::min(poll, 3), 2000);
}

QString checkedReference(const QString& given) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{8}-[0-9A-Z]{2}-[0-9A-F]{10}-[0-9A-F]{10}-[0-9A-F]{2}$"));
    if (!form.match(given).hasMatch())
        throw NetworkError(
            QStringLiteral("KSeF podał numer referencyjny w nieznanej postaci („%1”). "
                           "Nic więcej nie wysłano.")
                .arg(given.left(40)));
    // The value comes back unchanged, so the check can wrap an expression where the number is
    // read.
    return given;
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// A member that is absent or not a string, a number for instance, reads as an empty string;
// callers test for emptiness where the value matters.
QString field(const QJsonObject& object, const char* name) {
    return object.value(QLatin1String(name)).toString();
}

QJsonObject object(const QJsonObject& object, const char* name) {
    return object.value(QLatin1String(name)).toObject();
}

QString described(const QJsonObject& status) {
    QString text = field(status, "description");
    for (const QJsonValue& detail : status.value(QStringLiteral("details")).toArray())
        text += QStringLiteral(" ") + detail.toString();
    return text.trimmed();
}

} // namespace wire

using namespace wire;

std::optional<QString> signInToken(const Settings& settings) {
    // The three outcomes differ: a non-empty token, an empty string meaning the certificate is to
    // be used, and no value at all. The certificate is looked up only when there is no token.
    const QString token = readToken(settings).value_or(QString());
    if (token.isEmpty() && !certificateOf(settings, CertificateType::Authentication))
        return std::nullopt;
    return token;
}

bool canSignIn(const Settings& settings) {
    return signInToken(settings).has_value();
}

QString firmNip(const QSqlDatabase& db) {
    Query row = runStatement(db, QStringLiteral("select first 1 nip from dane"));
    // A table without a row gives an empty string, which goes through the same check as a stored
    // number.
    const QString nip = row.next() ? einvoice::plainNip(row.value(0).toString()) : QString();
    if (!einvoice::isValidNip(nip))
        throw DbError(QStringLiteral("W danych firmy nie ma poprawnego NIP-u: KSeF "
                                     "uwierzytelnia firmę jej NIP-em. Uzupełnij go w Opcjach."));
    return nip;
}

// The Api is held by reference and has to outlive this object; the settings are copied. An empty
// token selects signing in with the certificate.
Access::Access(Api& api, const Settings& settings, QString token, QString nip,
               std::function<void(const QString&)> tell)
    : api_(api), settings_(settings), token_(std::move(token)), nip_(std::move(nip)),
      tell_(std::move(tell)) {}

const Keys& Access::keys() {
    // The keys are fetched on first use and then kept as long as this object. A fetch that throws
    // leaves keys_ empty, so the next call asks again.
    if (!keys_)
        fetchKeys();
    return *keys_;
}

void Access::fetchKeys() {
    // The answer is a JSON array at its top level, so the body is parsed here: Answer::json would
    // give an empty object for it.
    const QJsonArray certificates =
        QJsonDocument::fromJson(
            api_.get(QStringLiteral("/security/public-key-certificates"), QString()).body)
            .array();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Keys found;
    for (const QJsonValue& each : certificates) {
        const QJsonObject certificate = each.toObject();
        const QDateTime from =
            QDateTime::fromString(field(certificate, "validFrom"), Qt::ISODateWithMs);
        const QDateTime to =
            QDateTime::fromString(field(certificate, "validTo"), Qt::ISODateWithMs);
        // A certificate outside its validity is passed over; a date that is absent or unreadable
        // sets no limit on its side.
        if ((from.isValid() && from > now) || (to.isValid() && to < now))
            continue;
        const QByteArray der = QByteArray::fromBase64(field(certificate, "certificate").toLatin1());
        const QJsonArray usage = certificate.value(QStringLiteral("usage")).toArray();
        // The first valid certificate listed for a use is taken, and one certificate may serve
        // both uses. The session fields are carried over because the whole struct is assigned
        // anew.
        if (usage.contains(QStringLiteral("KsefTokenEncryption")) &&
            found.tokenCertificate.isEmpty())
            found = {der, field(certificate, "publicKeyId"), found.sessionCertificate,
                     found.sessionKeyId};
        if (usage.contains(QStringLiteral("SymmetricKeyEncryption")) &&
            found.sessionCertificate.isEmpty()) {
            found.sessionCertificate = der;
            found.sessionKeyId = field(certificate, "publicKeyId");
        }
    }
    if (found.tokenCertificate.isEmpty() || found.sessionCertificate.isEmpty())
        throw NetworkError(QStringLiteral("KSeF nie podał ważnych kluczy publicznych do "
                                          "szyfrowania. Nic nie wysłano."));
    // Stored only once both certificates are found, so keys() never hands out a half-filled set.
    keys_ = found;
}

void Access::signIn() {
    // Expiry is not looked at here: an expired token is still non-empty and is noticed by the 401
    // it brings in authorized.
    if (access_.isEmpty())
        authenticate();
}

// Authentication is a chain of steps, each KSeF's answer good for one use
// (the challenge, the operation's token): when a step fails, the whole
// chain is tried again.
void Access::authenticate() {
    // The certificate is read from the settings once and kept for later sign-ins.
    if (token_.isEmpty() && !certificate_)
        certificate_ = certificateOf(settings_, CertificateType::Authentication);
    if (token_.isEmpty() && !certificate_)
        throw TokenRefused(QStringLiteral("Nie zapisano tokena KSeF ani certyfikatu do "
                                          "uwierzytelniania: wpisz token albo zaimportuj "
                                          "certyfikat w Opcjach, na stronie KSeF."));
    tell_(QStringLiteral("Uwierzytelnianie w KSeF…"));
    for (int attempt = 0;; ++attempt) {
        try {
            authenticateOnce();
            return;
        } catch (const Unreachable&) {
            // With retries set to 2 the chain runs at most three times: attempts 0 and 1 are
            // followed by a pause, attempt 2 lets the error out.
            if (attempt >= settings_.retries)
                throw;
        } catch (const Refused& refused) {
            // A 401 ends the loop at once, as the same credentials would be refused again. A
            // TokenRefused thrown inside the chain matches neither handler and also leaves
            // immediately.
            if (attempt >= settings_.retries || refused.httpStatus == 401)
                throw TokenRefused(
                    (token_.isEmpty()
                         ? QStringLiteral("KSeF nie przyjął certyfikatu firmy do uwierzytelniania: "
                                          "%1")
                         : QStringLiteral("KSeF nie przyjął tokena firmy: %1"))
                        .arg(refused.message()));
        }
        // The pause doubles with each attempt: a setting of 500 gives 500, 1000, 2000 ms.
        api_.pause(settings_.retryPauseMs << attempt);
    }
}

namespace {

// The operation KSeF started and the token to follow it with.
std::pair<QString, QString> operationOf(const QJsonObject& started) {
    // The number is checked here because authenticateOnce puts it into a request path.
    return {checkedReference(field(started, "referenceNumber")),
            field(object(started, "authenticationToken"), "token")};
}

} // namespace

// KSeF's challenge, good for one sign-in within minutes.
QJsonObject Access::challenge() {
    // Repeat::Once keeps Api from sending it again by itself; a failure goes back to authenticate,
    // which starts the chain from a new challenge.
    return api_.post(QStringLiteral("/auth/challenge"), {}, QString(), Api::Repeat::Once).json();
}

// The token encrypted with KSeF's key, which is known before the challenge
// is asked for.
std::pair<QString, QString> Access::startWithToken() {
    const Keys& known = keys();
    const QJsonObject challenge = this->challenge();
    // KSeF's own timestamp is joined to the token, as in "abc|1700000000000"; it needs the 64-bit
    // toInteger. Both values go into one arg call, so a percent sign inside the token is not taken
    // for a placeholder.
    const QString plain = QStringLiteral("%1|%2").arg(
        token_, QString::number(challenge.value(QStringLiteral("timestampMs")).toInteger()));
    QElapsedTimer encrypting;
    encrypting.start();
    const QString encrypted =
        base64(crypto::encryptForKsef(known.tokenCertificate, plain.toUtf8()));
    // Nanoseconds to milliseconds, added up over repeated attempts.
    encryptingMs_ += encrypting.nsecsElapsed() / 1e6;
    const QJsonObject request{{QStringLiteral("challenge"), field(challenge, "challenge")},
                              {QStringLiteral("contextIdentifier"),
                               QJsonObject{{QStringLiteral("type"), QStringLiteral("Nip")},
                                           {QStringLiteral("value"), nip_}}},
                              {QStringLiteral("encryptedToken"), encrypted},
                              {QStringLiteral("publicKeyId"), known.tokenKeyId}};
    return operationOf(
        api_.post(QStringLiteral("/auth/ksef-token"), request, QString(), Api::Repeat::Once)
            .json());
}

// KSeF's challenge in a request signed with the firm's Authentication
// certificate; KSeF reads who signs in from the certificate.
std::pair<QString, QString> Access::startWithCertificate() {
    // Relies on authenticate having filled certificate_ before the chain starts.
    const QJsonObject challenge = this->challenge();
    const QByteArray request =
        xades::signEnveloped(xades::authTokenRequest(field(challenge, "challenge"), nip_),
                             *certificate_, QDateTime::currentDateTimeUtc());
    return operationOf(
        api_.postXml(QStringLiteral("/auth/xades-signature"), request, Api::Repeat::Once).json());
}

// What KSeF refused, and what to look at: the token, or without one the
// certificate.
QString Access::refusalOf(int code, const QJsonObject& status) const {
    // The code fills %1 first; the description and the NIP then go in together, so a "%3" in
    // KSeF's words stays as text.
    return (token_.isEmpty()
                ? QStringLiteral("KSeF nie przyjął certyfikatu firmy do uwierzytelniania (%1: %2). "
                                 "Sprawdź w Opcjach, na stronie KSeF, czy certyfikat jest ważny, "
                                 "typu Authentication i wydany dla NIP %3.")
                : QStringLiteral("KSeF nie przyjął tokena firmy (%1: %2). Sprawdź w Opcjach, na "
                                 "stronie KSeF, czy zapisany token jest aktywny i wydany dla NIP "
                                 "%3."))
        .arg(code)
        .arg(described(status), nip_);
}

void Access::authenticateOnce() {
    const auto [operation, operationToken] =
        token_.isEmpty() ? startWithCertificate() : startWithToken();
    for (int poll = 0;; ++poll) {
        // The operation is followed with its own token, since there is no access token yet.
        const QJsonObject status =
            object(api_.get(QStringLiteral("/auth/") + operation, operationToken).json(), "status");
        const int code = status.value(QStringLiteral("code")).toInt();
        if (code == 200)
            break;
        // Code 100 means wait and 200 means done; anything else, including 0 from an answer
        // without a status, is a refusal.
        if (code != 100)
            throw TokenRefused(refusalOf(code, status));
        // Fifty pauses come to 250 + 500 + 1000 + 47 × 2000 = 95 750 ms. Giving up as Unreachable
        // lets authenticate try the whole chain again.
        if (poll >= kMostPolls)
            throw Unreachable(QStringLiteral("KSeF nie dokończył uwierzytelniania w "
                                             "rozsądnym czasie."));
        api_.pause(pollPause(poll));
    }
    const QJsonObject tokens =
        api_.post(QStringLiteral("/auth/token/redeem"), {}, operationToken, Api::Repeat::Once)
            .json();
    access_ = field(object(tokens, "accessToken"), "token");
    refresh_ = field(object(tokens, "refreshToken"), "token");
    if (access_.isEmpty())
        throw TokenRefused(QStringLiteral("KSeF nie wydał tokena dostępu."));
}

// An access token that expired is refreshed; when that fails, the firm
// authenticates anew.
void Access::renew() {
    tell_(QStringLiteral("Odnawianie sesji KSeF…"));
    try {
        access_ =
            field(object(api_.post(QStringLiteral("/auth/token/refresh"), {}, refresh_).json(),
                         "accessToken"),
                  "token");
        // An answer without a token counts as a failed refresh and falls through to a full
        // sign-in.
        if (!access_.isEmpty())
            return;
    } catch (const Refused&) {
        // The refresh token is no longer good either.
    }
    // Called directly and not through signIn: after a refused refresh access_ still holds the
    // expired token, and signIn would do nothing.
    authenticate();
}

// The call may run twice, the second time with a new bearer, so it has to build its request from
// the argument each time.
Answer Access::authorized(const std::function<Answer(const QString& bearer)>& call) {
    signIn();
    try {
        return call(access_);
    } catch (const Refused& refused) {
        if (refused.httpStatus != 401)
            throw;
    }
    // Done outside the handler above, and once only: a second 401 means a fresh token was refused
    // too, and ends as TokenRefused.
    renew();
    try {
        return call(access_);
    } catch (const Refused& refused) {
        if (refused.httpStatus != 401)
            throw;
        throw TokenRefused(QStringLiteral("Sesja KSeF wygasła i nie udało się jej odnowić. "
                                          "Spróbuj ponownie za chwilę."));
    }
}

Answer Access::get(const QString& path, const Api::Headers& headers) {
    // The lambda refers to the caller's path and headers, which is enough because authorized runs
    // it before returning.
    return authorized([&](const QString& bearer) { return api_.get(path, bearer, headers); });
}

} // namespace ksef

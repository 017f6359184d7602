#pragma once

#include "core/errors.h"
#include "core/ksef/api.h"
#include "core/ksef/offlinecertificate.h"
#include "core/settings/ksefsettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

namespace ksef {

// How KSeF's answers are read, for every conversation with it.
namespace wire {

// KSeF is asked this many times whether it has finished with a request
// (authentication, an invoice), with pauses growing to two seconds: about
// a minute and a half in all.
inline constexpr int kMostPolls = 50;
int pollPause(int poll);

// Reference numbers from KSeF's answers go into request paths: only their
// documented form is let through (NetworkError otherwise).
QString checkedReference(const QString& given);

QString base64(const QByteArray& bytes);
QString field(const QJsonObject& object, const char* name);
QJsonObject object(const QJsonObject& object, const char* name);
// KSeF's status in its own words, with its details.
QString described(const QJsonObject& status);

} // namespace wire

// The firm's NIP, by which KSeF knows it; DbError, in the user's words,
// while the firm's data have none that checks out.
QString firmNip(const QSqlDatabase& db);

// KSeF did not take the firm's token or certificate, or there is neither.
class TokenRefused : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// Whether the firm can sign in to the KSeF of `settings`: its token is
// stored, or its Authentication certificate kept (the key store is asked;
// DbError when it does not answer).
bool canSignIn(const Settings& settings);
// The token to sign in with: empty when the firm signs in with its
// certificate, having no token; none when it can do neither.
std::optional<QString> signInToken(const Settings& settings);

// KSeF's public keys: the one the token is encrypted with, the one a
// session's or an export's key is.
struct Keys {
    QByteArray tokenCertificate;
    QString tokenKeyId;
    QByteArray sessionCertificate;
    QString sessionKeyId;
};

// The firm signed in to KSeF with its token, or without one with its
// Authentication certificate (a request signed with XAdES), for the firm of
// `nip`: the chain of authentication steps run when first needed (and again
// when a step fails), the access token renewed when KSeF says it expired.
class Access {
public:
    Access(Api& api, const Settings& settings, QString token, QString nip,
           std::function<void(const QString&)> tell);

    const Keys& keys();
    // A request with the access token, authenticating first if need be and
    // renewing once when KSeF says the token has expired. Throws
    // TokenRefused when KSeF takes neither.
    Answer authorized(const std::function<Answer(const QString& bearer)>& call);
    Answer get(const QString& path, const Api::Headers& headers = {});
    // Signs in now (an operation that needs it before its first request).
    void signIn();
    // Time spent encrypting the token, in milliseconds.
    double encryptingMs() const { return encryptingMs_; }

private:
    void fetchKeys();
    void authenticate();
    void authenticateOnce();
    QJsonObject challenge();
    // The operation KSeF started and the token to follow it with.
    std::pair<QString, QString> startWithToken();
    std::pair<QString, QString> startWithCertificate();
    QString refusalOf(int code, const QJsonObject& status) const;
    void renew();

    Api& api_;
    Settings settings_;
    QString token_;
    std::optional<OfflineCertificate> certificate_; // without a token
    QString nip_;
    std::function<void(const QString&)> tell_;
    std::optional<Keys> keys_;
    QString access_;
    QString refresh_;
    double encryptingMs_ = 0;
};

} // namespace ksef

#pragma once

#include "core/errors.h"
#include "core/settings/ksefsettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslConfiguration>

#include <functional>
#include <memory>
#include <utility>

class QNetworkAccessManager;
class QNetworkRequest;

// Requests to the KSeF API over HTTPS, one at a time, each waited for on
// the calling thread (the sending runs on a thread of its own). KSeF's
// certificate is checked as every HTTPS client checks it and a failed check
// is never passed over. A busy KSeF (429) is waited for as it asks; a
// request that may be repeated is tried again after a failed connection,
// a time-out or a server error, with growing pauses.
namespace ksef {

// KSeF could not be reached or answered that it cannot work now: what was
// asked may be asked again later (or the invoice issued offline).
class Unreachable : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// KSeF's certificate did not pass the check: nothing was sent over the
// connection.
class CertificateRefused : public DbError {
public:
    using DbError::DbError;
};

// KSeF refused the request (4xx, a busy KSeF after every wait it asked for,
// a redirect): its own code and text.
class Refused : public NetworkError {
public:
    Refused(const QString& message, int httpStatus, int code)
        : NetworkError(message), httpStatus(httpStatus), code(code) {}
    int httpStatus;
    int code;
};

// The user stopped the sending.
class Stopped : public DbError {
public:
    using DbError::DbError;
};

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray retryAfter; // of a 429: seconds to wait
    QByteArray location;   // of a redirect: where to, as KSeF's answer says
    QJsonObject json() const;
};

class Api {
public:
    // `stop` is asked while a request runs and between the tries.
    Api(const Settings& settings, std::function<bool()> stop);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Safe: asking again does no harm. Once: a repeat could do it twice (an
    // invoice sent); only a 429, which KSeF did not act on, is repeated.
    enum class Repeat { Safe, Once };

    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    Answer get(const QString& path, const QString& bearer, const Headers& headers = {});
    Answer post(const QString& path, const QJsonObject& body, const QString& bearer,
                Repeat repeat = Repeat::Safe);
    // An XML document (a signed request) posted without a bearer.
    Answer postXml(const QString& path, const QByteArray& xml, Repeat repeat);

    // A pause that ends early, throwing Stopped, when the user stops.
    void pause(int milliseconds) const;

    // The time spent waiting for answers and in pauses so far.
    double waitedMs() const { return waitedMs_; }

private:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray body;
        QString bearer;
        Headers headers;
    };
    Answer request(const Request& request, Repeat repeat);
    Answer once(const Request& request, Repeat repeat);
    QNetworkRequest networkRequestFor(const Request& request) const;

    Settings settings_;
    std::function<bool()> stop_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QSslConfiguration tls_;
    mutable double waitedMs_ = 0;
};

} // namespace ksef

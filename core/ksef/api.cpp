/*
 * Sends single HTTPS requests to KSeF and turns what comes back into an Answer or an exception.
 * The public methods build a Request for request(), which loops over once(): one exchange on the
 * network, waited for in a local event loop. The loop sorts the outcome: network failures and 5xx
 * answers are repeated when the caller allows, 429 is waited out, redirects and other 4xx answers
 * become Refused. Waiting, in pauses or for answers, adds to waitedMs_ and watches the stop_
 * callback, which ends the work with Stopped.
 */
#include "core/ksef/api.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QThread>
#include <QTimer>

#include <cstring>

namespace ksef {

namespace {

// KSeF asks a busy client to wait; a wait longer than this is not waited
// out while the user watches, and so many waits in a row end the request.
constexpr int kLongestWaitSeconds = 120;
constexpr int kMostWaits = 10;

// The first error with a reason of its own decides the words, and others are passed over: an
// unknown issuer followed by an expired certificate reads as expired. With none recognised, the
// issuer is named as the cause.
QString certificateProblem(const QList<QSslError>& errors) {
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::HostNameMismatch:
            return QStringLiteral("wystawiono go dla innego adresu");
        case QSslError::CertificateExpired:
            return QStringLiteral("stracił ważność");
        case QSslError::CertificateNotYetValid:
            return QStringLiteral("nie jest jeszcze ważny");
        case QSslError::CertificateRevoked:
            return QStringLiteral("został unieważniony");
        default:
            break;
        }
    }
    return QStringLiteral("nie wystawił go zaufany urząd certyfikacji");
}

QString unreachableText(QNetworkReply::NetworkError error, const QUrl& address) {
    QString why;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        why = QStringLiteral("serwer odmówił połączenia");
        break;
    case QNetworkReply::HostNotFoundError:
        why = QStringLiteral("nie znaleziono serwera – sprawdź połączenie z Internetem");
        break;
    // A cancelled operation reads as a timeout because once() has already dealt with an abort
    // asked for by the user, and Qt's transfer timeout also ends as a cancellation.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        why = QStringLiteral("serwer nie odpowiedział w wyznaczonym czasie");
        break;
    default:
        why = QStringLiteral("połączenie zostało przerwane");
        break;
    }
    return QStringLiteral("Nie można połączyć się z KSeF (%1): %2.").arg(address.host(), why);
}

// KSeF's own words of a refusal: ExceptionResponse, or Problem Details.
QString refusalText(const QJsonObject& body, int* code) {
    // Three forms of body are tried in turn. Absent members read as empty objects and arrays, so a
    // body of no known form ends with code 0 and an empty text.
    const QJsonArray details = body.value(QStringLiteral("exception"))
                                   .toObject()
                                   .value(QStringLiteral("exceptionDetailList"))
                                   .toArray();
    if (!details.isEmpty()) {
        // Only the first exception of the list is reported, with all its details joined by spaces.
        const QJsonObject first = details.first().toObject();
        *code = first.value(QStringLiteral("exceptionCode")).toInt();
        QString text = first.value(QStringLiteral("exceptionDescription")).toString();
        for (const QJsonValue& detail : first.value(QStringLiteral("details")).toArray())
            text += QLatin1Char(' ') + detail.toString();
        return text.trimmed();
    }
    // "status" is an object in one form and a plain number in the other; a number reads as an
    // empty object here and is picked up below. A body with title "Forbidden", detail "No access"
    // and status 403 gives code 403 and "Forbidden No access".
    const QJsonObject status = body.value(QStringLiteral("status")).toObject();
    if (!status.isEmpty()) {
        *code = status.value(QStringLiteral("code")).toInt();
        return status.value(QStringLiteral("description")).toString();
    }
    *code = body.value(QStringLiteral("status")).toInt();
    return (body.value(QStringLiteral("title")).toString() + QLatin1Char(' ') +
            body.value(QStringLiteral("detail")).toString())
        .trimmed();
}

// A request body that can be read once only. Qt's HTTP layer sends a
// request again by itself when the connection drops before the answer, if
// it can rewind the body; a request that must not reach KSeF twice (an
// invoice) is given a body it cannot rewind, and the drop is reported.
class OneShotBody : public QIODevice {
public:
    // Opened at once, since Qt reads a body only from an open device.
    explicit OneShotBody(const QByteArray& data) : data_(data) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // The base class adds what QIODevice has already buffered but not handed out.
    qint64 bytesAvailable() const override {
        return data_.size() - position_ + QIODevice::bytesAvailable();
    }
    // Refusing to rewind is what keeps Qt from sending the body a second time.
    bool reset() override { return false; }

protected:
    qint64 readData(char* into, qint64 most) override {
        // Never more than what is left; at the end the count is 0 and nothing is copied.
        const qint64 count = std::min(most, data_.size() - position_);
        std::memcpy(into, data_.constData() + position_, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 position_ = 0;
};

// "30" gives 30 and "600" is cut to 120. A header that is absent, negative or not a whole number,
// such as a date, gives 5 seconds.
int retryAfterSeconds(const QByteArray& header) {
    bool ok = false;
    const int seconds = header.trimmed().toInt(&ok);
    return ok && seconds >= 0 ? std::min(seconds, kLongestWaitSeconds) : 5;
}

} // namespace

QJsonObject Answer::json() const {
    // A body that is no JSON, or whose top level is not an object, gives an empty object and no
    // error, so callers have to check the fields they need.
    return QJsonDocument::fromJson(body).object();
}

Api::Api(const Settings& settings, std::function<bool()> stop)
    : settings_(settings), stop_(std::move(stop)),
      network_(std::make_unique<QNetworkAccessManager>()),
      tls_(QSslConfiguration::defaultConfiguration()) {
    // Checked before any request is made, because bearer tokens travel to this address.
    if (!settings_.apiAddress().isValid() ||
        settings_.apiAddress().scheme() != QLatin1String("https"))
        throw NetworkError(QStringLiteral("Adres KSeF „%1” nie jest adresem https://. Popraw go w "
                                          "ustawieniach.")
                               .arg(settings_.apiAddress().toString()));
    if (!settings_.extraAuthorityFile.isEmpty()) {
        QFile file(settings_.extraAuthorityFile);
        // A certificate file is a few kilobytes; anything far larger is not one.
        const QByteArray pem = file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
        // A file that cannot be opened gives empty data and so ends in the same message as one
        // without certificates.
        const QList<QSslCertificate> authorities = QSslCertificate::fromData(pem);
        if (authorities.isEmpty())
            throw NetworkError(QStringLiteral("W pliku %1 (ustawienie ksef/certyfikatCA) nie ma "
                                              "certyfikatu urzędu certyfikacji.")
                                   .arg(settings_.extraAuthorityFile));
        // Added to the authorities of the default configuration, which stay in force.
        tls_.addCaCertificates(authorities);
    }
}

// Defined here, where QNetworkAccessManager is a complete type, as deleting it through network_
// requires.
Api::~Api() = default;

void Api::pause(int milliseconds) const {
    QElapsedTimer paused;
    paused.start();
    // The guard counts the time even when the pause is cut short by Stopped.
    const auto counted = qScopeGuard([&] { waitedMs_ += paused.nsecsElapsed() / 1e6; });
    // Sleeps in slices of at most 50 ms and asks stop_ before each: 120 ms is slept as 50, 50 and
    // 20. The thread itself is blocked, so its events are not handled meanwhile.
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (stop_ && stop_())
            throw Stopped(QStringLiteral("Wysyłkę przerwano."));
        QThread::msleep(static_cast<unsigned long>(std::min(50, milliseconds - waited)));
    }
}

Answer Api::get(const QString& path, const QString& bearer, const Headers& headers) {
    // A GET changes nothing at KSeF, so it may be repeated after a failure.
    return request({"GET", path, QByteArray(), bearer, headers}, Repeat::Safe);
}

Answer Api::post(const QString& path, const QJsonObject& body, const QString& bearer,
                 Repeat repeat) {
    // An empty object is sent as "{}", so a POST made here has a body even when the caller has
    // nothing to say.
    return request({"POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), bearer, {}},
                   repeat);
}

Answer Api::postXml(const QString& path, const QByteArray& xml, Repeat repeat) {
    // Carries no bearer. The content type given here replaces the JSON one that networkRequestFor
    // sets first.
    return request({"POST", path, xml, QString(), {{"Content-Type", "application/xml"}}}, repeat);
}

Answer Api::request(const Request& request, Repeat repeat) {
    // Failures and waits are counted apart: being told to wait does not use up the retries, nor
    // the other way round.
    int failures = 0;
    int waits = 0;
    for (;;) {
        const auto tryAgain = [&](const UserError& error) {
            // Either throws or returns after the pause, and the caller then continues the loop.
            // With retries at 3 and a pause of 500 ms it waits 500, 1000 and 2000 ms, and the
            // fourth failure is thrown. Repeat::Once throws at the first.
            if (repeat == Repeat::Once || failures >= settings_.retries)
                throw Unreachable(error.message());
            pause(settings_.retryPauseMs << failures);
            ++failures;
        };
        Answer answer;
        try {
            answer = once(request, repeat);
        } catch (const Unreachable& error) {
            tryAgain(error);
            continue;
        }
        // This holds for Repeat::Once as well, since a 429 is KSeF's answer that it turned the
        // request away. Ten waits of at most 120 seconds make up to 20 minutes.
        if (answer.status == 429 && waits < kMostWaits) {
            ++waits;
            pause(1000 * retryAfterSeconds(answer.retryAfter));
            continue;
        }
        if (answer.status >= 300 && answer.status < 400)
            throw Refused(QStringLiteral("KSeF odesłał żądanie pod inny adres (%1, błąd %2). "
                                         "Program nie idzie za odesłaniem, by token KSeF nie "
                                         "trafił na inny serwer: sprawdź adres KSeF w "
                                         "ustawieniach.")
                              .arg(QString::fromLatin1(answer.location.left(200)))
                              .arg(answer.status),
                          answer.status, 0);
        if (answer.status < 400)
            return answer;
        int code = 0;
        const QString said = refusalText(answer.json(), &code);
        // A busy KSeF still refusing after every wait it asked for is a
        // refusal like any other: asked again at once, it would refuse again.
        if (answer.status >= 500) {
            // Under Repeat::Once a 5xx therefore comes out as Unreachable straight away, with
            // KSeF's own words in the message.
            tryAgain(
                Unreachable(QStringLiteral("KSeF nie może teraz przyjąć żądania (błąd "
                                           "%1%2).")
                                .arg(answer.status)
                                .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said)));
            continue;
        }
        // The exception carries the HTTP status beside KSeF's code: Access looks for 401 in the
        // status to tell an expired token from other refusals.
        throw Refused(QStringLiteral("KSeF odrzucił żądanie (%1%2).")
                          .arg(code != 0 ? QStringLiteral("kod %1").arg(code)
                                         : QStringLiteral("błąd %1").arg(answer.status))
                          .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said),
                      answer.status, code);
    }
}

QNetworkRequest Api::networkRequestFor(const Request& request) const {
    QUrl address = settings_.apiAddress();
    // The path and the query have to be set apart, or the question mark would be encoded as part
    // of the path. With a base path "/v2", "/a?x=1" becomes path "/v2/a" and query "x=1". Without
    // a question mark the index is -1, and left(-1) gives the whole path.
    const qsizetype query = request.path.indexOf(QLatin1Char('?'));
    address.setPath(address.path() + request.path.left(query));
    if (query >= 0)
        address.setQuery(request.path.mid(query + 1));
    QNetworkRequest sent(address);
    sent.setSslConfiguration(tls_);
    // A redirect is never followed: the token goes to KSeF's address only.
    sent.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
    sent.setRawHeader("Accept", "application/json");
    sent.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Tokens and continuation marks come from KSeF's answers: only visible
    // ASCII goes into a header, so that no answer can add headers of its own.
    static const QRegularExpression visible(QStringLiteral("^[\\x21-\\x7E]{1,8192}$"));
    // An empty value, or one with a space or a line break inside, is refused before anything is
    // sent.
    const auto checked = [](const QString& value) {
        if (!visible.match(value).hasMatch())
            throw NetworkError(
                QStringLiteral("KSeF podał w odpowiedzi token w nieznanej postaci. Nic "
                               "więcej nie wysłano."));
        return value.toLatin1();
    };
    // The first steps of signing in have no token yet and go without this header.
    if (!request.bearer.isEmpty())
        sent.setRawHeader("Authorization", "Bearer " + checked(request.bearer));
    // Set after the defaults, so a header of the same name replaces them. The values pass the same
    // check, which allows no spaces: "application/xml" fits, but a type followed by a space and a
    // parameter would not.
    for (const auto& [name, value] : request.headers)
        sent.setRawHeader(name, checked(QString::fromLatin1(value)));
    sent.setTransferTimeout(settings_.answerSeconds * 1000);
    return sent;
}

Answer Api::once(const Request& request, Repeat repeat) {
    QElapsedTimer waited;
    waited.start();
    // Counts the exchange on every way out, exceptions included.
    const auto counted = qScopeGuard([&] { waitedMs_ += waited.nsecsElapsed() / 1e6; });
    QNetworkRequest sent = networkRequestFor(request);
    OneShotBody oneShot(request.body); // outlives the reply reading it
    std::unique_ptr<QNetworkReply> reply;
    // Only a body that must not be sent twice takes this path; otherwise Qt gets the bytes
    // themselves and may send them again.
    if (repeat == Repeat::Once && !request.body.isEmpty()) {
        // Without this Qt would first copy a sequential body into a buffer of its own, which it
        // could rewind. Unbuffered sending needs the length stated beforehand.
        sent.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        sent.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        reply.reset(network_->sendCustomRequest(sent, request.method, &oneShot));
    } else {
        reply.reset(network_->sendCustomRequest(sent, request.method, request.body));
    }
    QList<QSslError> certificateErrors;
    // The errors are only noted for the message. Nothing tells the reply to ignore them, so Qt
    // breaks the connection off.
    QObject::connect(reply.get(), &QNetworkReply::sslErrors,
                     [&](const QList<QSslError>& errors) { certificateErrors = errors; });
    bool stopped = false;
    QEventLoop loop;
    QTimer watch;
    // Runs every 50 ms inside the event loop below. Aborting makes the reply finish, which ends
    // that loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stop_ && stop_()) {
            stopped = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    watch.start(50);
    // A reply that has already finished will not signal again, and entering the loop then would
    // wait for ever.
    if (!reply->isFinished())
        loop.exec();
    // The stop and the certificate are looked at before the status: both leave the reply without
    // one and would otherwise pass for an unreachable server.
    if (stopped)
        throw Stopped(QStringLiteral("Wysyłkę przerwano."));
    if (!certificateErrors.isEmpty())
        throw CertificateRefused(
            QStringLiteral("Serwer %1 przedstawił certyfikat, któremu program nie ufa (%2). "
                           "Połączenie przerwano, nic nie wysłano.")
                .arg(sent.url().host(), certificateProblem(certificateErrors)));
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No HTTP status means no answer arrived. A 4xx or 5xx is also an error to Qt, but it has a
    // status and goes back to request() to be judged there.
    if (answer.status == 0)
        throw Unreachable(unreachableText(reply->error(), sent.url()));
    // KSeF's answers are small; a larger one is not KSeF's.
    answer.body = reply->read(8 << 20);
    answer.retryAfter = reply->rawHeader("Retry-After");
    answer.location = reply->rawHeader("Location");
    return answer;
}

} // namespace ksef

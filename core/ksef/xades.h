#pragma once

#include "core/ksef/offlinecertificate.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Signing in to KSeF with a certificate instead of a token: KSeF's challenge
// in a request (AuthTokenRequest) signed with the firm's Authentication
// certificate as an enveloped XAdES-BES signature (exclusive canonical XML,
// SHA-256; the signing time and the certificate's digest among the signed
// properties).
namespace ksef::xades {

// The request to sign: the challenge, the firm's NIP as the context, the
// subject of the certificate as who signs in.
QByteArray authTokenRequest(const QString& challenge, const QString& nip);

// `xml` with the signature of `certificate` in its root element, made at
// `now`. Throws CryptoError when the key cannot sign.
QByteArray signEnveloped(const QByteArray& xml, const OfflineCertificate& certificate,
                         const QDateTime& now);

} // namespace ksef::xades

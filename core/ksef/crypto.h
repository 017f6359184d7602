#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QString>

// The cryptography KSeF asks of a client, on OpenSSL: the KSeF token and a
// session's key are encrypted with the Ministry's public key (RSA-OAEP with
// SHA-256 and MGF1 over SHA-256), an invoice with the session's key
// (AES-256-CBC, PKCS#7 padding). Failures throw DbError in the user's words.
namespace ksef::crypto {

// `what` followed by OpenSSL's own reasons, taken off its error queue so
// that the next failure does not repeat them.
CryptoError withOpenSslReason(const QString& what);

QByteArray randomBytes(int count);

// `certificateDer`: the X.509 certificate KSeF publishes, in DER.
QByteArray encryptForKsef(const QByteArray& certificateDer, const QByteArray& plain);

QByteArray encryptAes256Cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);

// SHA-256 in standard Base64, as KSeF writes hashes.
QString sha256Base64(const QByteArray& data);

} // namespace ksef::crypto

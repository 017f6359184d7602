/*
 * Encrypts data for KSeF and hashes it, with OpenSSL objects held by owning wrappers so that a
 * throw on the way releases them. The public functions that use OpenSSL directly first clear its
 * error queue, and most failures go through fail(), which empties that queue into the message of
 * the CryptoError it throws. No function returns a partly filled buffer.
 */
#include "core/ksef/crypto.h"

#include "core/errors.h"
#include "core/ksef/opensslowned.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace ksef::crypto {

namespace {

using openssl::Certificate;
using openssl::CipherContext;
using openssl::Key;
using openssl::KeyContext;

// OpenSSL's own words for what went wrong, taken off its error queue, so
// that the next failure does not repeat them.
QString openSslReason() {
    QStringList reasons;
    // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, which ends the
    // loop. Two entries come out joined by "; ", and none gives an empty string, so the caller's
    // sentence stands alone.
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reasons << QString::fromLatin1(text);
    }
    return reasons.isEmpty() ? QString()
                             : QStringLiteral(" Powód podany przez OpenSSL: %1.")
                                   .arg(reasons.join(QStringLiteral("; ")));
}

[[noreturn]] void fail(const char* what) {
    throw withOpenSslReason(
        QStringLiteral("Nie udało się zaszyfrować danych dla KSeF (%1).").arg(QLatin1String(what)));
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

CryptoError withOpenSslReason(const QString& what) {
    return CryptoError(what + openSslReason());
}

QByteArray randomBytes(int count) {
    // Errors left on this thread's queue by earlier OpenSSL calls would otherwise be reported as
    // the reason for a failure here.
    ERR_clear_error();
    QByteArray result(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.data()), count) != 1)
        fail("losowanie klucza");
    return result;
}

QByteArray encryptForKsef(const QByteArray& certificateDer, const QByteArray& plain) {
    ERR_clear_error();
    // d2i_X509 moves the pointer it is given past what it has read, so it gets a local one.
    const unsigned char* der = bytes(certificateDer);
    Certificate certificate(d2i_X509(nullptr, &der, certificateDer.size()));
    if (!certificate)
        throw withOpenSslReason(QStringLiteral("KSeF podał klucz publiczny, którego nie da się "
                                               "odczytać. Nic nie wysłano."));
    Key key(X509_get_pubkey(certificate.get()));
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA)
        throw CryptoError(QStringLiteral("Klucz publiczny KSeF nie jest kluczem RSA. Nic nie "
                                         "wysłano."));
    KeyContext context(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The OAEP digest and the MGF1 digest are separate settings, and both must match what the
    // recipient decrypts with.
    if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1)
        fail("RSA-OAEP");
    size_t size = 0;
    // With no output buffer this only reports the largest size needed. For a 2048-bit key that is
    // 256 bytes, and OAEP with SHA-256 leaves room for at most 256 - 2 * 32 - 2 = 190 bytes of
    // plain data; longer input throws.
    if (EVP_PKEY_encrypt(context.get(), nullptr, &size, bytes(plain), plain.size()) != 1)
        fail("RSA-OAEP");
    QByteArray result(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(result.data()), &size,
                         bytes(plain), plain.size()) != 1)
        fail("RSA-OAEP");
    result.resize(static_cast<qsizetype>(size));
    return result;
}

QByteArray encryptAes256Cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& plain) {
    ERR_clear_error();
    // OpenSSL takes the key and IV as bare pointers and reads 32 and 16 bytes whatever the arrays
    // hold, so the lengths are checked first.
    if (key.size() != 32 || iv.size() != 16)
        fail("AES-256");
    CipherContext context(EVP_CIPHER_CTX_new());
    // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: 20 bytes of input become 32, 32
    // become 48, and empty input becomes 16.
    QByteArray result(plain.size() + 16, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(result.data());
    int written = 0;
    int last = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv)) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &written, bytes(plain), plain.size()) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1)
        fail("AES-256");
    // For 20 bytes of input, the update writes 16 and the final call 16 more after them, so the
    // 36-byte buffer is cut to 32.
    result.resize(written + last);
    return result;
}

// The raw 32-byte digest is encoded, not its hex form, so the result is always 44 characters long.
QString sha256Base64(const QByteArray& data) {
    return QString::fromLatin1(
        QCryptographicHash::hash(data, QCryptographicHash::Sha256).toBase64());
}

} // namespace ksef::crypto

/*
 * Turns certificate and key bytes into a checked OfflineCertificate, stores it as one secret per
 * certificate type, and signs with it. Every import ends in importCertificate, which parses, then
 * checks key usage, key kind, key match, NIP and validity dates before it returns anything. Only
 * the DER certificate and the PEM key are stored; serial, subject, NIP and dates are derived again
 * by described() on each read. Signing parses the PEM key anew for each call and goes through
 * sign(), which differs by key type and by RSA padding. OpenSSL objects sit in owning pointers,
 * because refuse() leaves by throwing from the middle of the parsing.
 */
#include "core/ksef/offlinecertificate.h"
#include "core/ksef/crypto.h"

#include "core/data/secrets.h"
#include "core/documents/einvoice.h"
#include "core/errors.h"
#include "core/ksef/opensslowned.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace ksef {

namespace {

using openssl::Bundle;
using openssl::Certificate;
using openssl::DigestContext;
using openssl::EcSignature;
using openssl::Key;
using openssl::Memory;
using openssl::Number;

// A certificate or key file is a few kilobytes; anything far larger is not one.
constexpr qsizetype kLargestFile = 1 << 20;

// Being [[noreturn]], it lets callers go on without an else: code after a refused condition may
// assume the condition did not hold. It empties OpenSSL's error queue first, since the reason
// shown is the caller's own text.
[[noreturn]] void refuse(const QString& why) {
    ERR_clear_error();
    throw CryptoError(QStringLiteral("Certyfikatu KSeF nie zaimportowano: %1").arg(why));
}

// The BIO reads straight from the array's memory without copying it, so `bytes` must outlive the
// returned object. The callers here pass it within a single expression or use an array that lives
// longer.
Memory memoryOf(const QByteArray& bytes) {
    return Memory(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
}

// Copies the content out, as the buffer still belongs to the BIO and goes away with it.
QByteArray bytesOf(BIO* memory) {
    BUF_MEM* buffer = nullptr;
    BIO_get_mem_ptr(memory, &buffer);
    return buffer ? QByteArray(buffer->data, static_cast<qsizetype>(buffer->length)) : QByteArray();
}

// The password callback OpenSSL calls when it meets an encrypted key; `given` is the QString whose
// address readKey passes along. The result is the length in bytes, not characters, and no
// terminator is written.
int passwordOf(char* buffer, int size, int, void* given) {
    const QByteArray password = static_cast<const QString*>(given)->toUtf8();
    // A password longer than OpenSSL's buffer is reported as a failure instead of being cut short,
    // which would only look like a wrong password.
    if (password.size() > size)
        return -1;
    std::copy(password.begin(), password.end(), buffer);
    return static_cast<int>(password.size());
}

// Tries PEM, then DER. The DER attempt starts again from the first byte of the array, so it
// doesn't matter how far the PEM reader got.
Certificate readCertificate(const QByteArray& bytes) {
    Certificate read(PEM_read_bio_X509(memoryOf(bytes).get(), nullptr, nullptr, nullptr));
    if (!read) {
        // d2i_X509 moves the pointer it is given, hence a separate variable and not the array's
        // own pointer.
        const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes.constData());
        read.reset(d2i_X509(nullptr, &at, static_cast<long>(bytes.size())));
    }
    if (!read)
        refuse(QStringLiteral("plik certyfikatu nie zawiera certyfikatu (PEM ani DER)."));
    ERR_clear_error(); // what the forms tried before the one that read it
    return read;
}

// Tries three forms in turn: PEM (encrypted or not), encrypted PKCS#8 in DER, then plain DER. Each
// attempt makes a fresh BIO, because a failed one has already consumed its input. A wrong password
// and an unknown format both end with no key, so the message has to name both.
Key readKey(const QByteArray& bytes, const QString& password) {
    // The callback's argument is a non-const void*, so a local copy is passed rather than the
    // caller's const string.
    QString given = password;
    // Handing over a callback also keeps OpenSSL from falling back to its default one, which asks
    // for the password on the terminal. For an unencrypted key the callback isn't needed, so the
    // readers of kept keys pass an empty QString.
    Key read(PEM_read_bio_PrivateKey(memoryOf(bytes).get(), nullptr, passwordOf, &given));
    if (!read)
        read.reset(d2i_PKCS8PrivateKey_bio(memoryOf(bytes).get(), nullptr, passwordOf, &given));
    if (!read)
        read.reset(d2i_PrivateKey_bio(memoryOf(bytes).get(), nullptr));
    if (!read)
        refuse(QStringLiteral("plik klucza nie zawiera klucza prywatnego albo hasło jest "
                              "błędne."));
    ERR_clear_error();
    return read;
}

// Used when no separate key is given. A certificate that comes without its key also lands here,
// which is why the first message mentions the missing key file.
std::pair<Certificate, Key> readBundle(const QByteArray& bytes, const QString& password) {
    Bundle bundle(d2i_PKCS12_bio(memoryOf(bytes).get(), nullptr));
    if (!bundle)
        refuse(QStringLiteral("plik nie jest plikiem PKCS#12 (.p12, .pfx), a nie podano osobno "
                              "pliku klucza."));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    const QByteArray secret = password.toUtf8();
    // The last argument is null, so any further certificates in the bundle, such as the issuer's,
    // are not returned.
    if (PKCS12_parse(bundle.get(), secret.constData(), &key, &certificate, nullptr) != 1)
        refuse(QStringLiteral("hasło pliku PKCS#12 jest błędne albo plik jest uszkodzony."));
    // Both raw pointers get owners before the check, so that whichever of the two was found is
    // freed when the other is missing and refuse() throws.
    Certificate heldCertificate(certificate);
    Key heldKey(key);
    if (!heldCertificate || !heldKey)
        refuse(QStringLiteral("plik PKCS#12 nie zawiera certyfikatu z kluczem prywatnym."));
    return {std::move(heldCertificate), std::move(heldKey)};
}

// Gives an invalid QDateTime for a missing or unreadable time; importCertificate tests for that
// with isValid().
QDateTime timeOf(const ASN1_TIME* time) {
    tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    // tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 is January 2025. The
    // result is marked as UTC, so comparing it with a local `now` still compares the same
    // instants.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), QTimeZone::utc());
}

// Gives the first entry of that kind in the name, or an empty string when there is none or it
// can't be converted. Starting from -1 makes the search include entry 0.
QString entryOf(X509_NAME* name, int nid) {
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0)
        return {};
    unsigned char* text = nullptr;
    // ASN1_STRING_to_UTF8 converts from whichever string type the certificate uses and allocates
    // the result, which must be released with OPENSSL_free once copied.
    const int length =
        ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    if (length < 0)
        return {};
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(text), length);
    OPENSSL_free(text);
    return value;
}

// The NIP a certificate names: a company seal's organizationIdentifier
// ("VATPL-1111111111"), or a person's serialNumber ("TINPL-1111111111").
QString nipOf(X509* certificate) {
    // The prefix is optional as a whole: "VATPL-1111111111" and a bare "1111111111" both give
    // 1111111111, while "VATDE-1111111111" or a number of nine digits doesn't match.
    static const QRegularExpression nip(QStringLiteral("^(?:[A-Z]{3}PL-)?(\\d{10})$"));
    X509_NAME* subject = X509_get_subject_name(certificate);
    // The organisation's identifier is tried first; the serialNumber counts only when the former
    // is absent or doesn't have the expected form.
    for (const int nid : {NID_organizationIdentifier, NID_serialNumber}) {
        const auto match = nip.match(entryOf(subject, nid).trimmed());
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// Whom the certificate names, as the user knows them: the organisation, or
// the person; the whole name only when it has neither.
QString subjectOf(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
    for (const int nid : {NID_organizationName, NID_commonName})
        if (const QString name = entryOf(subject, nid).trimmed(); !name.isEmpty())
            return name;
    Memory out(BIO_new(BIO_s_mem()));
    // Without ASN1_STRFLGS_ESC_MSB, letters outside ASCII stay as UTF-8 instead of turning into
    // backslash escapes, so Polish names remain readable.
    X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    return QString::fromUtf8(bytesOf(out.get()));
}

// BN_bn2hex writes two digits for each byte, so a serial of 0x1A3 becomes "01A3". The leading zero
// matters, because this text goes into the signed address as it stands.
QString serialOf(X509* certificate) {
    Number number(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
    if (!number)
        return {};
    char* hex = BN_bn2hex(number.get());
    const QString serial = QString::fromLatin1(hex).toUpper();
    OPENSSL_free(hex);
    return serial;
}

// "prime256v1" is the name OpenSSL uses for P-256. A key without a group name, or on another
// curve, gives false.
bool isP256(EVP_PKEY* key) {
    char group[64] = {};
    size_t length = 0;
    return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                          &length) == 1 &&
           QByteArray(group, static_cast<qsizetype>(length)) == "prime256v1";
}

// An RSA key of exactly 2048 bits passes. For EC the curve check also upholds fixedFieldOf, whose
// two halves of 32 bytes fit P-256 and not a larger curve.
void requireAllowedKey(EVP_PKEY* key) {
    const int type = EVP_PKEY_get_base_id(key);
    if (type == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) >= 2048)
        return;
    if (type == EVP_PKEY_EC && isP256(key))
        return;
    refuse(QStringLiteral("klucz certyfikatu nie jest kluczem, który dopuszcza KSeF (RSA co "
                          "najmniej 2048 bitów albo EC na krzywej P-256)."));
}

void requireUsage(X509* certificate, CertificateType type) {
    // X509_get_key_usage returns all bits set when the certificate has no key usage extension.
    // Without this flag such a certificate would appear to allow Digital Signature, so each test
    // below needs `hasUsage` as well.
    const bool hasUsage = (X509_get_extension_flags(certificate) & EXFLAG_KUSAGE) != 0;
    const uint32_t usage = X509_get_key_usage(certificate);
    if (type == CertificateType::Authentication) {
        // Here one bit is enough: a certificate with both Digital Signature and Non-Repudiation is
        // accepted for signing in.
        if (hasUsage && (usage & KU_DIGITAL_SIGNATURE))
            return;
        if (hasUsage && usage == KU_NON_REPUDIATION)
            refuse(QStringLiteral("to certyfikat KSeF typu Offline (do kodów QR faktur offline), "
                                  "a do KSeF loguje się certyfikatem typu Authentication. "
                                  "Zaimportuj certyfikat Authentication."));
        refuse(QStringLiteral("to nie jest certyfikat do uwierzytelniania (jego użycie klucza nie "
                              "obejmuje „Digital Signature”)."));
    }
    // Offline requires equality, not just the bit: with Digital Signature also set, the
    // certificate falls to the next test and is named as an Authentication one.
    if (hasUsage && usage == KU_NON_REPUDIATION)
        return;
    if (hasUsage && (usage & KU_DIGITAL_SIGNATURE))
        refuse(QStringLiteral("to certyfikat KSeF typu Authentication (do uwierzytelniania), a "
                              "kod QR faktur offline podpisuje się certyfikatem typu Offline. "
                              "Zaimportuj certyfikat Offline."));
    refuse(QStringLiteral("to nie jest certyfikat KSeF typu Offline (jego użycie klucza nie jest "
                          "„Non-Repudiation”)."));
}

// Builds the record from an already parsed pair and makes no judgement on usage, owner or dates.
// Both a new import and a kept certificate pass through here, so their derived fields are always
// computed the same way.
OfflineCertificate described(X509* certificate, EVP_PKEY* key) {
    OfflineCertificate read;
    unsigned char* der = nullptr;
    // With a null output pointer i2d_X509 allocates the buffer itself, and it has to be freed
    // after the copy.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        refuse(QStringLiteral("certyfikatu nie da się zapisać."));
    read.certificateDer = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    Memory pem(BIO_new(BIO_s_mem()));
    // The null cipher means the PEM is written unencrypted, whatever password the user's file had;
    // that is why later reads need none.
    if (PEM_write_bio_PrivateKey(pem.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        refuse(QStringLiteral("klucza prywatnego nie da się zapisać."));
    read.privateKeyPem = bytesOf(pem.get());
    read.serial = serialOf(certificate);
    read.subject = subjectOf(certificate);
    read.nip = nipOf(certificate);
    read.validFrom = timeOf(X509_get0_notBefore(certificate));
    read.validTo = timeOf(X509_get0_notAfter(certificate));
    return read;
}

QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// ECDSA's signature as DER, turned into r || s of 32 bytes each.
QByteArray fixedFieldOf(const QByteArray& der) {
    // DER stores r and s as integers of varying length, so they can't simply be cut out of the
    // bytes and must be parsed.
    const unsigned char* at = reinterpret_cast<const unsigned char*>(der.constData());
    EcSignature signature(d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size())));
    if (!signature)
        throw crypto::withOpenSslReason(
            QStringLiteral("Nie udało się podpisać kodu QR certyfikatem KSeF."));
    QByteArray fixed(64, '\0');
    // BN_bn2binpad pads on the left with zeros: an r that needs only 31 bytes is written as 00
    // followed by those 31, and s still begins at offset 32. Without the padding a verifier would
    // split the 64 bytes in the wrong place.
    BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), reinterpret_cast<unsigned char*>(fixed.data()),
                 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()),
                 reinterpret_cast<unsigned char*>(fixed.data()) + 32, 32);
    return fixed;
}

// RSA's padding: PSS for QR codes, PKCS#1 v1.5 for XML signatures.
enum class RsaPadding { Pss, Pkcs1 };

// Signs the message with SHA-256 and returns raw signature bytes: for RSA as long as the modulus
// (256 bytes for 2048 bits), for EC always 64. `padding` has no effect on an EC signature, but it
// still selects the error text.
QByteArray sign(EVP_PKEY* key, const QByteArray& message, RsaPadding padding = RsaPadding::Pss) {
    DigestContext context(EVP_MD_CTX_new());
    // Set by EVP_DigestSignInit and owned by the digest context, so it must not be freed here.
    EVP_PKEY_CTX* options = nullptr;
    const bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
    const bool pss = rsa && padding == RsaPadding::Pss;
    const QString failed = padding == RsaPadding::Pss
                               ? QStringLiteral("Nie udało się podpisać kodu QR certyfikatem KSeF.")
                               : QStringLiteral("Nie udało się podpisać logowania do KSeF "
                                                "certyfikatem KSeF.");
    size_t length = 0;
    // The order within this condition matters: `options` is null until EVP_DigestSignInit
    // succeeds, and the padding must be set before the first EVP_DigestSign. That call, with a
    // null output, only asks for the greatest length the signature may have.
    if (!context || EVP_DigestSignInit(context.get(), &options, EVP_sha256(), nullptr, key) != 1 ||
        (pss && (EVP_PKEY_CTX_set_rsa_padding(options, RSA_PKCS1_PSS_PADDING) != 1 ||
                 EVP_PKEY_CTX_set_rsa_pss_saltlen(options, 32) != 1 ||
                 EVP_PKEY_CTX_set_rsa_mgf1_md(options, EVP_sha256()) != 1)) ||
        EVP_DigestSign(context.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size())) != 1)
        throw crypto::withOpenSslReason(failed);
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       static_cast<size_t>(message.size())) != 1)
        throw crypto::withOpenSslReason(failed);
    // An ECDSA signature in DER is often shorter than the length announced, so the array is cut to
    // what was actually written.
    signature.resize(static_cast<qsizetype>(length));
    return rsa ? signature : fixedFieldOf(signature);
}

} // namespace

OfflineCertificate importOfflineCertificate(const QByteArray& certificate, const QByteArray& key,
                                            const QString& password, const QString& firmNip,
                                            const QDateTime& now) {
    return importCertificate(CertificateType::Offline, certificate, key, password, firmNip, now);
}

OfflineCertificate importCertificate(CertificateType type, const QByteArray& certificate,
                                     const QByteArray& key, const QString& password,
                                     const QString& firmNip, const QDateTime& now) {
    // The limits come before any parsing; they also keep the later conversions of sizes to int and
    // long within range.
    if (certificate.isEmpty() || certificate.size() > kLargestFile || key.size() > kLargestFile)
        refuse(QStringLiteral("plik jest pusty albo zbyt duży, by był certyfikatem."));
    // An empty `key` is what selects PKCS#12, and then `password` opens the bundle; otherwise it
    // is used for the key alone. A key file with no content is therefore treated like no key file.
    auto [read, privateKey] = key.isEmpty()
                                  ? readBundle(certificate, password)
                                  : std::pair{readCertificate(certificate), readKey(key, password)};
    // Usage is checked first, so a user who picked the other type of certificate hears that,
    // rather than a complaint about the key or the dates.
    requireUsage(read.get(), type);
    requireAllowedKey(privateKey.get());
    // Compares the public key in the certificate with the private key. With a mismatched pair
    // signing would still succeed, but nobody could verify the result with this certificate.
    if (X509_check_private_key(read.get(), privateKey.get()) != 1)
        refuse(QStringLiteral("klucz prywatny nie należy do tego certyfikatu."));
    OfflineCertificate offline = described(read.get(), privateKey.get());
    const QString nip = einvoice::plainNip(firmNip);
    if (offline.nip != nip)
        refuse(offline.nip.isEmpty()
                   ? QStringLiteral("certyfikat nie podaje NIP-u firmy.")
                   : QStringLiteral("certyfikat wydano dla NIP %1, a firma ma NIP %2.")
                         .arg(offline.nip, nip));
    const QString format = QStringLiteral("dd.MM.yyyy");
    // Both ends of the validity period are inclusive: a `now` equal to validFrom or validTo is
    // accepted. The messages show the dates in local time, although they are kept in UTC.
    if (!offline.validFrom.isValid() || now < offline.validFrom)
        refuse(QStringLiteral("certyfikat jest ważny dopiero od %1.")
                   .arg(offline.validFrom.toLocalTime().toString(format)));
    if (!offline.validTo.isValid() || now > offline.validTo)
        refuse(QStringLiteral("certyfikat wygasł %1.")
                   .arg(offline.validTo.toLocalTime().toString(format)));
    ERR_clear_error();
    return offline;
}

namespace {

QByteArray certificateFileContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("nie można odczytać pliku %1: %2")
                   .arg(QDir::toNativeSeparators(path), file.errorString()));
    // The size is tested before reading, so a huge file chosen by mistake isn't loaded into
    // memory; importCertificate tests the bytes again for callers that don't come from files.
    if (file.size() > kLargestFile)
        refuse(QStringLiteral("plik %1 jest zbyt duży, by był certyfikatem albo kluczem.")
                   .arg(QDir::toNativeSeparators(path)));
    return file.readAll();
}

} // namespace

OfflineCertificate importOfflineCertificateFiles(const QString& certificateFile,
                                                 const QString& keyFile, const QString& password,
                                                 const QString& firmNip, const QDateTime& now) {
    return importCertificateFiles(CertificateType::Offline, certificateFile, keyFile, password,
                                  firmNip, now);
}

OfflineCertificate importCertificateFiles(CertificateType type, const QString& certificateFile,
                                          const QString& keyFile, const QString& password,
                                          const QString& firmNip, const QDateTime& now) {
    // An empty file name becomes an empty key, the sign for importCertificate to expect a PKCS#12
    // file.
    return importCertificate(type, certificateFileContent(certificateFile),
                             keyFile.isEmpty() ? QByteArray() : certificateFileContent(keyFile),
                             password, firmNip, now);
}

// Repeats none of the import's checks, so a certificate that has expired since is still read back;
// daysLeft and expiryWarning tell its state. Damaged bytes are refused by the two readers.
OfflineCertificate keptOfflineCertificate(const QByteArray& certificateDer,
                                          const QByteArray& privateKeyPem) {
    const Certificate read = readCertificate(certificateDer);
    const Key key = readKey(privateKeyPem, QString());
    return described(read.get(), key.get());
}

QString certificateVerificationUrl(const QString& qrHost, const QString& contextNip,
                                   const QString& sellerNip, const OfflineCertificate& certificate,
                                   const QByteArray& invoiceFile) {
    // This exact string is both signed and printed. Any change to it after signing, even in letter
    // case or a trailing slash, makes the signature invalid.
    const QString signed_ =
        QStringLiteral("%1/certificate/Nip/%2/%3/%4/%5")
            .arg(qrHost, einvoice::plainNip(contextNip), einvoice::plainNip(sellerNip),
                 certificate.serial, einvoice::fileHash(invoiceFile));
    const Key key = readKey(certificate.privateKeyPem, QString());
    // Only the scheme is added in front and the signature behind. Base64URL without "=" keeps the
    // signature free of "/" and "+", so it remains a single path segment.
    return QStringLiteral("https://%1/%2")
        .arg(signed_, base64Url(sign(key.get(), signed_.toUtf8())));
}

namespace {

// Part of the names under which certificates lie in the key store: changing either text would make
// those already kept impossible to find.
QString secretOf(CertificateType type) {
    return type == CertificateType::Offline ? QStringLiteral("certyfikat-ksef-offline")
                                            : QStringLiteral("certyfikat-ksef-uwierzytelnianie");
}

} // namespace

void keepOfflineCertificate(const Settings& settings, const OfflineCertificate& certificate) {
    keepCertificate(settings, CertificateType::Offline, certificate);
}

std::optional<OfflineCertificate> offlineCertificateOf(const Settings& settings) {
    return certificateOf(settings, CertificateType::Offline);
}

void forgetOfflineCertificate(const Settings& settings) {
    forgetCertificate(settings, CertificateType::Offline);
}

// Writes certificate and key as one secret, so the two can't get out of step. The DER is binary
// and needs Base64 to fit into JSON; the PEM is ASCII already.
void keepCertificate(const Settings& settings, CertificateType type,
                     const OfflineCertificate& certificate) {
    const QJsonObject kept{
        {QStringLiteral("certyfikat"), QString::fromLatin1(certificate.certificateDer.toBase64())},
        {QStringLiteral("klucz"), QString::fromLatin1(certificate.privateKeyPem)}};
    secrets::write(settings.keyStoreName(secretOf(type)),
                   QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
}

std::optional<OfflineCertificate> certificateOf(const Settings& settings, CertificateType type) {
    const std::optional<QString> kept = secrets::read(settings.keyStoreName(secretOf(type)));
    // An empty secret counts as no certificate, not as a damaged one.
    if (!kept || kept->isEmpty())
        return std::nullopt;
    // Text that isn't JSON gives an empty object here, and its missing values give empty arrays,
    // which readCertificate refuses. Damage of any kind thus surfaces in the readers and not at
    // this line.
    const QJsonObject read = QJsonDocument::fromJson(kept->toUtf8()).object();
    try {
        return keptOfflineCertificate(
            QByteArray::fromBase64(read.value(QStringLiteral("certyfikat")).toString().toLatin1()),
            read.value(QStringLiteral("klucz")).toString().toLatin1());
    } catch (const UserError&) {
        // The reader's own message speaks of a file the user should correct; here there is no such
        // file, so it is replaced with the advice to import again.
        throw CryptoError(QStringLiteral("Certyfikat KSeF zapisany w magazynie haseł systemu jest "
                                         "uszkodzony: zaimportuj go ponownie w Opcjach, na stronie "
                                         "„KSeF”."));
    }
}

void forgetCertificate(const Settings& settings, CertificateType type) {
    secrets::remove(settings.keyStoreName(secretOf(type)));
}

// Takes the message itself, not its digest, as sign() does the hashing. The certificate's type
// isn't checked: choosing the Authentication one is up to the caller.
QByteArray signForXml(const OfflineCertificate& certificate, const QByteArray& message) {
    const Key key = readKey(certificate.privateKeyPem, QString());
    return sign(key.get(), message, RsaPadding::Pkcs1);
}

// QDateTime::daysTo counts midnights passed, not spans of 24 hours: from 23:55 to 00:05 the next
// day is 1.
qint64 daysLeft(const OfflineCertificate& certificate, const QDateTime& now) {
    return now.daysTo(certificate.validTo);
}

QString expiryWarning(const OfflineCertificate& certificate, const QDateTime& now) {
    const qint64 left = daysLeft(certificate, now);
    if (left < 0)
        return QStringLiteral("Certyfikat KSeF Offline wygasł: zamów nowy i zaimportuj go "
                              "(„Opcje” → „KSeF”).");
    // 30 days left still gives the warning; 31 gives an empty string.
    if (left <= 30)
        return QStringLiteral("Certyfikat KSeF Offline wygasa za %1 dni: zamów nowy w KSeF.")
            .arg(left);
    return {};
}

} // namespace ksef

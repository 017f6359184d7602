#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "core/settings/ksefsettings.h"

#include <optional>

// The firm's KSeF certificate of type Offline, which proves the issuer of an
// invoice handed to the buyer before KSeF has numbered it: its key signs
// the address of the invoice's second QR code ("KOD II", captioned
// "CERTYFIKAT"). Failures throw DbError in the user's words.
namespace ksef {

// What a KSeF certificate is for: signing offline invoices' KOD II (key
// usage Non-Repudiation alone), or signing in to KSeF (Digital Signature).
enum class CertificateType { Offline, Authentication };

struct OfflineCertificate {
    QByteArray certificateDer;
    // The private key as unencrypted PKCS#8 PEM: a secret, for the system's
    // key store only, never a file, a log, a message or the database.
    QByteArray privateKeyPem;
    QString serial;  // as KSeF writes it: hexadecimal, upper case, whole bytes
    QString subject; // whom it names, for the user
    QString nip;     // whose certificate it is
    QDateTime validFrom;
    QDateTime validTo;
};

// Reads a certificate and its private key as the firm got them: a PEM or DER
// certificate and a PEM or DER key (encrypted with `password`, or not), or
// one PKCS#12 file (`key` empty) with its password. Refused, saying which,
// unless it is an Offline certificate (key usage Non-Repudiation alone: an
// Authentication certificate is named as such), of the firm of `firmNip`,
// valid at `now`, with a key KSeF allows (RSA of 2048 bits or more, EC on
// P-256) that is the certificate's own.
OfflineCertificate importOfflineCertificate(const QByteArray& certificate, const QByteArray& key,
                                            const QString& password, const QString& firmNip,
                                            const QDateTime& now);
// The same for a certificate of `type`: an Authentication certificate is
// refused when it is an Offline one, and the other way round.
OfflineCertificate importCertificate(CertificateType type, const QByteArray& certificate,
                                     const QByteArray& key, const QString& password,
                                     const QString& firmNip, const QDateTime& now);

// The same from files chosen by the user (`keyFile` empty: a PKCS#12 file);
// a file that cannot be read, or is far too large to be a certificate, is
// named.
OfflineCertificate importOfflineCertificateFiles(const QString& certificateFile,
                                                 const QString& keyFile, const QString& password,
                                                 const QString& firmNip, const QDateTime& now);
OfflineCertificate importCertificateFiles(CertificateType type, const QString& certificateFile,
                                          const QString& keyFile, const QString& password,
                                          const QString& firmNip, const QDateTime& now);

// Reads back a certificate kept by the program (DER) with its key (PEM).
OfflineCertificate keptOfflineCertificate(const QByteArray& certificateDer,
                                          const QByteArray& privateKeyPem);

// KOD II of an invoice file: "https://<qrHost>/certificate/Nip/<context
// NIP>/<seller's NIP>/<serial>/<the file's SHA-256 in Base64URL>/<signature>",
// the signature made over the address without "https://" with the
// certificate's key (RSASSA-PSS with SHA-256, MGF1 over SHA-256, 32 bytes of
// salt; or ECDSA on P-256 with SHA-256 as r || s), in Base64URL.
QString certificateVerificationUrl(const QString& qrHost, const QString& contextNip,
                                   const QString& sellerNip, const OfflineCertificate& certificate,
                                   const QByteArray& invoiceFile);

// The certificate kept for the KSeF of `settings` (certificate and key
// together, in the system's key store: the key is a secret); none when none
// was imported.
void keepOfflineCertificate(const Settings& settings, const OfflineCertificate& certificate);
std::optional<OfflineCertificate> offlineCertificateOf(const Settings& settings);
void forgetOfflineCertificate(const Settings& settings);
// The same for a certificate of `type`, each kept apart.
void keepCertificate(const Settings& settings, CertificateType type,
                     const OfflineCertificate& certificate);
std::optional<OfflineCertificate> certificateOf(const Settings& settings, CertificateType type);
void forgetCertificate(const Settings& settings, CertificateType type);

// `message` signed with the certificate's key over SHA-256, as XML
// signatures take it: RSA with PKCS#1 v1.5 padding, ECDSA as r || s.
QByteArray signForXml(const OfflineCertificate& certificate, const QByteArray& message);

// The days left until the certificate expires at `now` (negative once it has).
qint64 daysLeft(const OfflineCertificate& certificate, const QDateTime& now);
// What the firm should do about the certificate's end at `now`: it has
// expired, or ends within 30 days; empty while it has longer.
QString expiryWarning(const OfflineCertificate& certificate, const QDateTime& now);

} // namespace ksef

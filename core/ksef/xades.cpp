/*
 * Builds the KSeF sign-in request and signs it with an enveloped XAdES signature, using libxml2
 * for the XML and OpenSSL for the certificate and key. signEnveloped digests the bare document,
 * fills a signature template from the certificate, and hangs a copy of it in the root element. It
 * then works inwards out: the digests go into SignedInfo first, and only then is SignedInfo itself
 * made canonical and signed. Each step feeds the next, so a change to the tree after its bytes
 * were digested or signed makes the signature fail to verify. Failures in the helpers end in
 * fail(), which throws.
 */
#include "core/ksef/xades.h"

#include "core/ksef/crypto.h"
#include "core/ksef/opensslowned.h"

#include <QCryptographicHash>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace ksef::xades {

namespace {

// These namespace addresses serve both the template and find(), which compares them exactly; a
// change must suit both.
const char* const kDsig = "http://www.w3.org/2000/09/xmldsig#";
const char* const kXades = "http://uri.etsi.org/01903/v1.3.2#";
const char* const kExclusive = "http://www.w3.org/2001/10/xml-exc-c14n#";
const char* const kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

[[noreturn]] void fail(const QString& what) {
    throw crypto::withOpenSslReason(
        QStringLiteral("Nie udało się podpisać logowania do KSeF certyfikatem: %1").arg(what));
}

Document parse(const QByteArray& xml) {
    // XML_PARSE_NONET keeps the parser from fetching anything over the network. Blank text is
    // kept, since it counts in the digests.
    Document document(xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                    XML_PARSE_NONET));
    if (!document || !xmlDocGetRootElement(document.get()))
        fail(QStringLiteral("dokument żądania nie jest poprawnym XML-em."));
    return document;
}

// The element of this name and namespace in `node`'s subtree.
xmlNode* find(xmlNode* node, const char* name, const char* space) {
    // Goes depth first and also through the later siblings of the starting node, returning the
    // first match in document order. A null start gives null, so calls can be chained and checked
    // together afterwards.
    for (xmlNode* at = node; at; at = at->next) {
        if (at->type != XML_ELEMENT_NODE)
            continue;
        // Compares the namespace address, not the prefix, so "ds:" could be any other prefix.
        if (xmlStrEqual(at->name, BAD_CAST name) && at->ns &&
            xmlStrEqual(at->ns->href, BAD_CAST space))
            return at;
        if (xmlNode* inside = find(at->children, name, space))
            return inside;
    }
    return nullptr;
}

// Whether a node of the document belongs to the subtree of `top`: for a
// namespace node, its element does.
int withinSubtree(void* top, xmlNode* node, xmlNode* parent) {
    // A namespace node is really an xmlNs, which has no parent link to climb, so the walk starts
    // at the element libxml2 passes as its parent.
    xmlNode* at = node && node->type != XML_NAMESPACE_DECL ? node : parent;
    for (; at; at = at->parent)
        if (at == top)
            return 1;
    return 0;
}

QByteArray canonical(xmlDoc* document, xmlNode* top) {
    xmlOutputBuffer* out = xmlAllocOutputBuffer(nullptr);
    if (!out)
        fail(QStringLiteral("brak pamięci."));
    // Without a top element no filter is given and the whole document is written. Comments are
    // left out (the 0), and the exclusive form writes just the namespaces an element visibly uses,
    // so a subtree gives the same bytes wherever it hangs.
    const int done = xmlC14NExecute(document, top ? withinSubtree : nullptr, top,
                                    XML_C14N_EXCLUSIVE_1_0, nullptr, 0, out);
    QByteArray bytes;
    if (done >= 0)
        bytes = QByteArray(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                           static_cast<qsizetype>(xmlOutputBufferGetSize(out)));
    // The bytes are copied by now, and the buffer must be closed before fail() throws, or it would
    // leak.
    xmlOutputBufferClose(out);
    if (done < 0)
        fail(QStringLiteral("nie udało się sprowadzić dokumentu do postaci kanonicznej."));
    return bytes;
}

QString sha256Of(const QByteArray& bytes) {
    // Standard Base64 with padding: the 32 bytes always become 44 characters. This is not the
    // Base64URL form kept for invoice files.
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

void setText(xmlNode* node, const QString& text) {
    // xmlNodeSetContent reads its text as XML content, where an ampersand would start an entity.
    // The values set here are Base64, which has none.
    xmlNodeSetContent(node, BAD_CAST text.toUtf8().constData());
}

struct Issuer {
    QString name;   // as RFC 4514 writes it
    QString serial; // in decimal
};

Issuer issuerOf(const QByteArray& certificateDer) {
    // d2i_X509 moves the pointer it is given, so it gets this local one.
    const unsigned char* at = reinterpret_cast<const unsigned char*>(certificateDer.constData());
    const openssl::Certificate certificate(
        d2i_X509(nullptr, &at, static_cast<long>(certificateDer.size())));
    if (!certificate)
        fail(QStringLiteral("certyfikatu nie da się odczytać."));
    const openssl::Memory name(BIO_new(BIO_s_mem()));
    // Clearing ESC_MSB keeps letters outside ASCII as UTF-8: Ł stays Ł instead of becoming \C5\81.
    X509_NAME_print_ex(name.get(), X509_get_issuer_name(certificate.get()), 0,
                       XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // data points into the BIO's own memory, so it is copied into the Issuer while the BIO still
    // lives.
    const long length = BIO_get_mem_data(name.get(), &data);
    const openssl::Number serial(
        ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr));
    // Decimal is the form X509SerialNumber takes: the serial 0x0100 becomes "256". The string is
    // OpenSSL's and is freed below, once copied.
    char* decimal = serial ? BN_bn2dec(serial.get()) : nullptr;
    Issuer issuer{QString::fromUtf8(data, static_cast<qsizetype>(length)),
                  decimal ? QString::fromLatin1(decimal) : QString()};
    OPENSSL_free(decimal);
    return issuer;
}

bool isRsa(const OfflineCertificate& certificate) {
    const openssl::Memory pem(BIO_new_mem_buf(certificate.privateKeyPem.constData(),
                                              static_cast<int>(certificate.privateKeyPem.size())));
    const openssl::Key key(PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr));
    if (!key)
        fail(QStringLiteral("klucza prywatnego nie da się odczytać."));
    // Asked of the private key, since the algorithm named in the signature has to match the key
    // that makes it.
    return EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA;
}

// The signature with its digests, value and certificate still empty.
QByteArray signatureTemplate(const OfflineCertificate& certificate, const QDateTime& now) {
    const Issuer issuer = issuerOf(certificate.certificateDer);
    const QString method =
        isRsa(certificate) ? QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256")
                           : QStringLiteral("http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256");
    // The issuer is free text, so it is escaped: "A & B" goes in as "A &amp;amp; B" and parses
    // back to the original.
    const QString issuerSerial =
        QStringLiteral("<xades:IssuerSerial><ds:X509IssuerName>%1</ds:X509IssuerName>"
                       "<ds:X509SerialNumber>%2</ds:X509SerialNumber></xades:IssuerSerial>")
            .arg(issuer.name.toHtmlEscaped(), issuer.serial);
    // The certificate and its digest are filled in here; left empty are the two DigestValues of
    // SignedInfo and the SignatureValue. There is no white space between the elements, because
    // signEnveloped steps from one Reference to the other as direct neighbours. The Ids must agree
    // with "#Podpis" and "#WlasnosciPodpisu", through which the parts refer to each other.
    return QStringLiteral(
               "<ds:Signature xmlns:ds=\"%1\" Id=\"Podpis\">"
               "<ds:SignedInfo>"
               "<ds:CanonicalizationMethod Algorithm=\"%2\"/>"
               "<ds:SignatureMethod Algorithm=\"%3\"/>"
               "<ds:Reference URI=\"\">"
               "<ds:Transforms>"
               "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
               "<ds:Transform Algorithm=\"%2\"/>"
               "</ds:Transforms>"
               "<ds:DigestMethod Algorithm=\"%4\"/><ds:DigestValue></ds:DigestValue>"
               "</ds:Reference>"
               "<ds:Reference Type=\"http://uri.etsi.org/01903#SignedProperties\" "
               "URI=\"#WlasnosciPodpisu\">"
               "<ds:Transforms><ds:Transform Algorithm=\"%2\"/></ds:Transforms>"
               "<ds:DigestMethod Algorithm=\"%4\"/><ds:DigestValue></ds:DigestValue>"
               "</ds:Reference>"
               "</ds:SignedInfo>"
               "<ds:SignatureValue></ds:SignatureValue>"
               "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>%5</ds:X509Certificate>"
               "</ds:X509Data></ds:KeyInfo>"
               "<ds:Object>"
               "<xades:QualifyingProperties xmlns:xades=\"%6\" Target=\"#Podpis\">"
               "<xades:SignedProperties Id=\"WlasnosciPodpisu\">"
               "<xades:SignedSignatureProperties>"
               "<xades:SigningTime>%7</xades:SigningTime>"
               "<xades:SigningCertificate><xades:Cert>"
               "<xades:CertDigest><ds:DigestMethod Algorithm=\"%4\"/>"
               "<ds:DigestValue>%8</ds:DigestValue></xades:CertDigest>"
               "%9"
               "</xades:Cert></xades:SigningCertificate>"
               "</xades:SignedSignatureProperties>"
               "</xades:SignedProperties>"
               "</xades:QualifyingProperties>"
               "</ds:Object>"
               "</ds:Signature>")
        .arg(QLatin1String(kDsig), QLatin1String(kExclusive), method, QLatin1String(kSha256),
             QString::fromLatin1(certificate.certificateDer.toBase64()), QLatin1String(kXades),
             now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")),
             sha256Of(certificate.certificateDer), issuerSerial)
        .toUtf8();
}

} // namespace

QByteArray authTokenRequest(const QString& challenge, const QString& nip) {
    // Both values are escaped, so that a markup character in the challenge cannot break the
    // request.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<AuthTokenRequest xmlns=\"http://ksef.mf.gov.pl/auth/token/2.1\">"
                          "<Challenge>%1</Challenge>"
                          "<ContextIdentifier><Nip>%2</Nip></ContextIdentifier>"
                          "<SubjectIdentifierType>certificateSubject</SubjectIdentifierType>"
                          "</AuthTokenRequest>")
        .arg(challenge.toHtmlEscaped(), nip.toHtmlEscaped())
        .toUtf8();
}

QByteArray signEnveloped(const QByteArray& xml, const OfflineCertificate& certificate,
                         const QDateTime& now) {
    const Document document = parse(xml);
    xmlNode* root = xmlDocGetRootElement(document.get());
    // The document as the enveloped reference sees it: without the
    // signature, which goes in last and leaves nothing else behind.
    const QString documentDigest = sha256Of(canonical(document.get(), nullptr));

    const Document signature = parse(signatureTemplate(certificate, now));
    // A deep copy made for this document, because the template's own nodes are freed with the
    // template.
    xmlNode* copied = xmlDocCopyNode(xmlDocGetRootElement(signature.get()), document.get(), 1);
    if (!copied || !xmlAddChild(root, copied))
        fail(QStringLiteral("brak pamięci."));
    xmlNode* signedInfo = find(copied, "SignedInfo", kDsig);
    xmlNode* properties = find(copied, "SignedProperties", kXades);
    xmlNode* documentReference = find(signedInfo, "Reference", kDsig);
    // The template puts the reference to the document first and the one to the signed properties
    // right after it.
    xmlNode* propertiesReference = documentReference ? documentReference->next : nullptr;
    xmlNode* value = find(copied, "SignatureValue", kDsig);
    if (!signedInfo || !properties || !propertiesReference || !value)
        fail(QStringLiteral("wzór podpisu jest niepełny."));
    // Both digests must be in place before SignedInfo is made canonical below, as the signature
    // covers them. The properties are digested in their final place in the tree.
    setText(find(documentReference, "DigestValue", kDsig), documentDigest);
    setText(find(propertiesReference, "DigestValue", kDsig),
            sha256Of(canonical(document.get(), properties)));
    const QByteArray signedBytes = canonical(document.get(), signedInfo);
    // SignatureValue lies outside SignedInfo and the signed properties, so filling it changes
    // nothing already digested.
    setText(value, QString::fromLatin1(signForXml(certificate, signedBytes).toBase64()));

    xmlChar* out = nullptr;
    int size = 0;
    // Written without indentation: added white space would alter the signed content.
    xmlDocDumpMemoryEnc(document.get(), &out, &size, "UTF-8");
    if (!out)
        fail(QStringLiteral("brak pamięci."));
    // Copied first, as the buffer belongs to libxml2 and is released with xmlFree.
    QByteArray signedXml(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return signedXml;
}

} // namespace ksef::xades

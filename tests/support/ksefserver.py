#!/usr/bin/python3
"""A local server of the KSeF 2.0 API for the program's tests.

It keeps to the published contract (open-api.json) for what the program
uses: the public-key certificates, authentication with a KSeF token or a
request signed with XAdES (checked by Debian's xmlsec1), online
sessions, sending an invoice, its status and UPO, the invoices of a session.
It does locally what KSeF does: decrypts with its own key pairs, validates
against the FA(3) schema, refuses duplicates (440) and invoices dated in the
future, gives KSeF numbers of the documented form with a correct CRC-8, and
answers with UPO of the UPO schema.

It speaks HTTPS on a loopback port with a certificate of its own test CA;
the CA's certificate is written to <folder>/ca.pem for the client to trust.

The test steers it through standard input, a command a line, each answered
by one line on standard output:
  fail <step> <action> [count]  the next `count` (1) requests of `step` fail:
                                drop (no answer), after (done, answer lost),
                                429, 500, 503, 401, slow; garbage (bytes
                                that are no JSON), evil (JSON of hostile
                                values: paths, line breaks, wrong numbers),
                                otherhash (a UPO naming another file's hash)
  wrongcert on|off              serve a certificate no client should trust
  badcrc <n>                    the next n answers naming an invoice's KSeF
                                number give it with a wrong check sum
  clear                         no more planned failures
  verdict <code> [count]        the next invoices are refused with `code`
  purchase <path> <buyer-nip> [damaged]
                                KSeF takes the FA(3) file at `path`, issued by
                                another seller to the buyer; answers its KSeF
                                number (stored for good now, in the order given);
                                a damaged one is served with a byte changed
  repair                        damaged invoices are served as they are
  querylimit <n>                lists of invoices are cut short (isTruncated)
                                beyond n invoices
  hwmlag <seconds>              KSeF's store is complete only up to this long ago
  pending <n>                   an invoice reports "processing" n times first
  release                       every invoice held "processing" is done
  expire                        every access token expires at once
  invoices                      JSON of the invoices KSeF holds (a technical
                                correction names the hash it corrects)
  sessions                      how many sessions were opened
  requests <step>               how many requests of `step` arrived
  paths                         every request path that arrived, as JSON
  quit
"""

import argparse
import base64
import datetime
import hashlib
import http.server
import json
import os
import re
import secrets
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ElementTree
from zoneinfo import ZoneInfo

from cryptography import x509
from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import padding as asymmetric, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import NameOID

WARSAW = ZoneInfo("Europe/Warsaw")
FA_NAMESPACE = "{http://crd.gov.pl/wzor/2025/06/25/13775/}"


# --- keys and certificates -------------------------------------------------

def new_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def certificate(subject, key, issuer=None, issuer_key=None, ip=None, ca=False):
    now = datetime.datetime.now(datetime.timezone.utc)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)])
    builder = (x509.CertificateBuilder()
               .subject_name(name)
               .issuer_name(issuer.subject if issuer else name)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1))
               .not_valid_after(now + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ip:
        import ipaddress
        builder = builder.add_extension(
            x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(ip)),
                                         x509.DNSName("localhost")]), critical=False)
    return builder.sign(issuer_key or key, hashes.SHA256())


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def key_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def tls_context(folder, name, cert, key):
    cert_path = os.path.join(folder, name + ".crt")
    key_path = os.path.join(folder, name + ".key")
    with open(cert_path, "wb") as f:
        f.write(pem(cert))
    with open(key_path, "wb") as f:
        f.write(key_pem(key))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_path, key_path)
    return context


def b64(data):
    return base64.b64encode(data).decode()


def sha256_b64(data):
    return b64(hashlib.sha256(data).digest())


OAEP = asymmetric.OAEP(mgf=asymmetric.MGF1(algorithm=hashes.SHA256()),
                       algorithm=hashes.SHA256(), label=None)


# --- numbers KSeF gives ----------------------------------------------------

def crc8(text):
    crc = 0
    for byte in text.encode():
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return "%02X" % crc


def today():
    return datetime.datetime.now(WARSAW).date()


def reference(kind):
    return "%s-%s-%s-%s-%s" % (today().strftime("%Y%m%d"), kind,
                               secrets.token_hex(5).upper(), secrets.token_hex(5).upper(),
                               secrets.token_hex(1).upper())


def ksef_number(nip):
    body = "%s-%s-%s" % (nip, today().strftime("%Y%m%d"), secrets.token_hex(6).upper())
    return body + "-" + crc8(body)


def gross_of(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return 0.0


def instant(moment=None):
    return (moment or datetime.datetime.now(WARSAW)).isoformat(timespec="milliseconds")


# --- XAdES ------------------------------------------------------------------

DSIG = "{http://www.w3.org/2000/09/xmldsig#}"
XADES = "{http://uri.etsi.org/01903/v1.3.2#}"


def xml_signature_holds(document):
    """Debian's xmlsec1 checks the signature, its certificate taken as it
    is (the tests' certificates are self-signed); its signed properties are
    found by their Id."""
    with tempfile.NamedTemporaryFile(suffix=".xml") as file:
        file.write(document)
        file.flush()
        check = subprocess.run(["xmlsec1", "--verify", "--insecure", "--id-attr:Id",
                                "SignedProperties", file.name],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return check.returncode == 0


def signed_certificate(root):
    """The certificate the signature carries, when the signed properties
    name it (SigningCertificate's SHA-256 digest); else None."""
    signature = root.find(DSIG + "Signature")
    if signature is None:
        return None
    carried = signature.findtext(DSIG + "KeyInfo/" + DSIG + "X509Data/" + DSIG +
                                 "X509Certificate")
    named = signature.findtext(".//" + XADES + "SigningCertificate/" + XADES + "Cert/" + XADES +
                               "CertDigest/" + DSIG + "DigestValue")
    if not carried or not named:
        return None
    try:
        der = base64.b64decode("".join(carried.split()))
        certificate = x509.load_der_x509_certificate(der)
    except ValueError:
        return None
    if base64.b64encode(hashlib.sha256(der).digest()).decode() != named.strip():
        return None
    return certificate


def certificate_nips(certificate):
    """The NIPs a certificate names: a seal's organizationIdentifier
    (VATPL-<NIP>), a person's serialNumber (TINPL-<NIP>)."""
    nips = set()
    for attribute in certificate.subject:
        value = str(attribute.value)
        for prefix in ("VATPL-", "TINPL-"):
            if value.startswith(prefix):
                nips.add(value[len(prefix):])
    return nips


# --- the server's state ----------------------------------------------------

class Ksef:
    def __init__(self, args):
        self.lock = threading.Lock()
        self.schema = args.schema
        self.upo_name = args.upo_name
        self.tokens = {}  # token -> (nip, reference of the token)
        for given in args.token:
            token, nip = given.rsplit(":", 1)
            self.tokens[token] = (nip, reference("TK"))
        self.token_key = new_key()
        self.symmetric_key = new_key()
        self.challenges = {}  # challenge -> timestampMs
        self.auth = {}  # reference -> dict
        self.access = {}  # access token -> nip
        self.refresh = {}  # refresh token -> nip
        self.sessions = {}  # reference -> dict
        self.invoices = []  # every invoice sent, in order
        self.failures = {}  # step -> [action, count]
        self.requests = {}  # step -> count
        self.paths = []  # every path asked for
        self.pending = 1
        self.verdicts = []  # codes the next invoices are refused with
        self.slow_seconds = 4
        self.bad_crc = 0  # answers still to give a KSeF number a wrong check sum
        self.purchases = []  # invoices other sellers issued, by permanent storage date
        self.query_limit = 10000  # a list is cut short (isTruncated) beyond this many
        self.hwm_lag = 0  # seconds the store is complete up to, before now

    def knows_nip(self, nip):
        """Whether the firm of `nip` is one this KSeF knows (one with a token)."""
        return any(known_nip == nip for known_nip, _ in self.tokens.values())

    def failure(self, step):
        with self.lock:
            self.requests[step] = self.requests.get(step, 0) + 1
            planned = self.failures.get(step)
            if not planned:
                return None
            planned[1] -= 1
            if planned[1] <= 0:
                del self.failures[step]
            return planned[0]

    def public_keys(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        entries = []
        for key, usage in ((self.token_key, "KsefTokenEncryption"),
                           (self.symmetric_key, "SymmetricKeyEncryption")):
            cert = certificate("Ministerstwo Finansów", key)
            der = cert.public_bytes(serialization.Encoding.DER)
            spki = key.public_key().public_bytes(serialization.Encoding.DER,
                                                 serialization.PublicFormat.SubjectPublicKeyInfo)
            entries.append({
                "certificate": b64(der),
                "certificateId": sha256_b64(der),
                "publicKeyId": sha256_b64(spki),
                "validFrom": (now - datetime.timedelta(days=1)).isoformat(),
                "validTo": (now + datetime.timedelta(days=365)).isoformat(),
                "usage": [usage],
            })
        return entries


class Failure(Exception):
    def __init__(self, status, body=None, headers=None):
        super().__init__(status)
        self.status = status
        self.body = body
        self.headers = headers or {}


def exception(code, description, details=None):
    return {"exception": {"exceptionDetailList": [
        {"exceptionCode": code, "exceptionDescription": description,
         "details": details or []}],
        "timestamp": instant()}}


def fa3_text(root, name):
    element = root.find(".//" + FA_NAMESPACE + name)
    return element.text if element is not None else ""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    ksef = None  # set by main

    def log_message(self, *args):
        pass

    # Routes: (method, pattern, step, handler)
    ROUTES = [
        ("GET", r"/v2/security/public-key-certificates", "public-key", "public_keys"),
        ("POST", r"/v2/auth/challenge", "challenge", "challenge"),
        ("POST", r"/v2/auth/ksef-token", "ksef-token", "ksef_token"),
        ("POST", r"/v2/auth/xades-signature", "xades", "xades_signature"),
        ("POST", r"/v2/auth/token/redeem", "redeem", "redeem"),
        ("POST", r"/v2/auth/token/refresh", "refresh", "refresh_token"),
        ("GET", r"/v2/auth/(?P<ref>[^/]+)", "auth-status", "auth_status"),
        ("POST", r"/v2/sessions/online", "open", "open_session"),
        ("POST", r"/v2/sessions/online/(?P<ref>[^/]+)/invoices", "send", "send_invoice"),
        ("POST", r"/v2/sessions/online/(?P<ref>[^/]+)/close", "close", "close_session"),
        ("GET", r"/v2/sessions/(?P<ref>[^/]+)/invoices", "session-invoices", "session_invoices"),
        ("GET", r"/v2/sessions/(?P<ref>[^/]+)/invoices/ksef/(?P<number>[^/]+)/upo", "upo",
         "upo_by_number"),
        ("GET", r"/v2/sessions/(?P<ref>[^/]+)/invoices/(?P<inv>[^/]+)/upo", "upo", "upo"),
        ("GET", r"/v2/sessions/(?P<ref>[^/]+)/invoices/(?P<inv>[^/]+)", "invoice-status",
         "invoice_status"),
        ("GET", r"/v2/sessions/(?P<ref>[^/]+)", "session-status", "session_status"),
        ("POST", r"/v2/invoices/query/metadata", "query", "query_metadata"),
        ("GET", r"/v2/invoices/ksef/(?P<number>[^/]+)", "invoice", "invoice_by_number"),
    ]

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    EVIL = {"referenceNumber": "../../auth/challenge", "challenge": "x\r\nX-Wstawka: 1",
            "timestampMs": -1, "authenticationToken": {"token": "a\r\nX-Wstawka: 1"},
            "accessToken": {"token": "a b\r\n"}, "refreshToken": {"token": "\u0000"},
            "status": {"code": 200, "description": "Sukces"},
            "ksefNumber": "1111111111-20261217-ZZZZZZZZZZZZ-00",
            "invoices": [{"invoiceHash": "x", "referenceNumber": "../x"}],
            "continuationToken": "a\r\nX-Wstawka: 1"}

    def dispatch(self, method):
        with self.ksef.lock:
            self.ksef.paths.append(self.path)
        path = self.path.split("?", 1)[0]
        length = int(self.headers.get("Content-Length") or 0)
        self.body = self.rfile.read(length) if length else b""
        for route_method, pattern, step, name in self.ROUTES:
            match = re.fullmatch(pattern, path)
            if route_method != method or not match:
                continue
            action = self.ksef.failure(step)
            if action == "drop":
                return self.drop()
            if action == "slow":
                time.sleep(self.ksef.slow_seconds)
            if action in ("429", "500", "503"):
                headers = {"Retry-After": "1"} if action == "429" else {}
                body = ({"status": {"code": 429, "description": "Too Many Requests",
                                    "details": ["Przekroczono limit żądań."]}}
                        if action == "429" else exception(int(action), "Usługa niedostępna."))
                return self.answer(int(action), body, headers)
            if action == "401":
                return self.answer(401, exception(21301, "Brak autoryzacji."))
            if action in ("400", "403", "404", "413", "415"):
                return self.answer(int(action), exception(21405 if action == "400" else 21000 + int(action),
                                                          "Odmowa (HTTP %s)." % action))
            if action == "redirect":
                # Elsewhere on this very server: a request that followed it
                # shows in the paths asked for.
                return self.answer(302, None, {"Location": "https://127.0.0.1:%d/przekierowano"
                                                % self.server.server_address[1]})
            if action == "garbage":
                return self.answer(200, secrets.token_bytes(300))
            if action == "evil":
                return self.answer(200, self.EVIL)
            try:
                status, body, headers = getattr(self, name)(**match.groupdict())
            except Failure as failure:
                status, body, headers = failure.status, failure.body, failure.headers
            if action == "after":
                return self.drop()
            if action == "otherhash" and isinstance(body, bytes):
                body = re.sub(rb"<SkrotDokumentu>[^<]*</SkrotDokumentu>",
                              b"<SkrotDokumentu>" + base64.b64encode(b"x" * 32) +
                              b"</SkrotDokumentu>", body)
            return self.answer(status, body, headers)
        self.answer(404, exception(21405, "Błąd walidacji danych wejściowych.", [path]))

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def answer(self, status, body, headers=None):
        if isinstance(body, (dict, list)):
            data = json.dumps(body, ensure_ascii=False).encode()
            kind = "application/json"
        elif isinstance(body, bytes):
            data, kind = body, "application/xml"
        else:
            data, kind = b"", None
        self.send_response(status)
        if kind:
            self.send_header("Content-Type", kind)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def json_body(self):
        try:
            return json.loads(self.body)
        except ValueError:
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych.",
                                         ["Treść żądania nie jest JSON-em."]))

    def bearer(self):
        header = self.headers.get("Authorization", "")
        return header[7:] if header.startswith("Bearer ") else ""

    def access_nip(self):
        with self.ksef.lock:
            nip = self.ksef.access.get(self.bearer())
        if not nip:
            raise Failure(401, exception(21301, "Brak autoryzacji."))
        return nip

    # --- authentication ---

    def public_keys(self):
        return 200, self.ksef.public_keys(), None

    def challenge(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        challenge = reference("CR")
        stamp = int(now.timestamp() * 1000)
        with self.ksef.lock:
            self.ksef.challenges[challenge] = stamp
        return 200, {"challenge": challenge, "timestamp": now.isoformat(),
                     "timestampMs": stamp, "clientIp": "127.0.0.1"}, None

    def ksef_token(self):
        request = self.json_body()
        with self.ksef.lock:
            stamp = self.ksef.challenges.pop(request.get("challenge"), None)
        if stamp is None:
            raise Failure(400, exception(21111, "Nieprawidłowe wyzwanie autoryzacyjne."))
        context = request.get("contextIdentifier") or {}
        status = {"code": 200, "description": "Uwierzytelnianie zakończone sukcesem"}
        try:
            plain = self.ksef.token_key.decrypt(base64.b64decode(request["encryptedToken"]), OAEP)
            token, given_stamp = plain.decode().rsplit("|", 1)
        except (KeyError, ValueError):
            token, given_stamp = None, None
        known = self.ksef.tokens.get(token)
        if given_stamp != str(stamp):
            status = {"code": 450, "description": "Uwierzytelnianie zakończone niepowodzeniem "
                      "z powodu błędnego tokenu", "details": ["Nieprawidłowy czas tokena"]}
        elif not known or context.get("type") != "Nip" or context.get("value") != known[0]:
            status = {"code": 450, "description": "Uwierzytelnianie zakończone niepowodzeniem "
                      "z powodu błędnego tokenu", "details": ["Nieprawidłowy token"]}
        ref = reference("AU")
        auth_token = secrets.token_urlsafe(24)
        with self.ksef.lock:
            self.ksef.auth[ref] = {"token": auth_token, "status": status,
                                   "nip": context.get("value"), "redeemed": False,
                                   "token_ref": known[1] if known else None}
        valid = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=10)
        return 202, {"referenceNumber": ref, "authenticationToken": {
            "token": auth_token, "validUntil": valid.isoformat()}}, None

    def xades_signature(self):
        """A signed AuthTokenRequest: the challenge given, the context the
        firm's, the signature whole (xmlsec1: every reference's digest and
        the signature over SignedInfo with the key of the certificate it
        carries), that certificate the one the signed properties name, for
        signing in (Digital Signature), valid now, and naming the context's
        NIP (organizationIdentifier VATPL-<NIP>, or serialNumber)."""
        if self.headers.get("Content-Type", "").split(";")[0].strip() != "application/xml":
            raise Failure(400, exception(21405, "Nieprawidłowy typ treści."))
        try:
            root = ElementTree.fromstring(self.body)
        except ElementTree.ParseError:
            raise Failure(400, exception(21001, "Nieczytelna treść."))
        space = root.tag[:root.tag.find("}") + 1] if root.tag.startswith("{") else ""
        if root.tag != space + "AuthTokenRequest" or space not in (
                "{http://ksef.mf.gov.pl/auth/token/2.0}", "{http://ksef.mf.gov.pl/auth/token/2.1}"):
            raise Failure(400, exception(21001, "To nie jest AuthTokenRequest."))
        challenge = root.findtext(space + "Challenge")
        nip = root.findtext(space + "ContextIdentifier/" + space + "Nip")
        with self.ksef.lock:
            stamp = self.ksef.challenges.pop(challenge, None)
        if stamp is None:
            raise Failure(400, exception(21111, "Nieprawidłowe wyzwanie autoryzacyjne."))
        failed = lambda code, description, detail: {
            "code": code, "description": description, "details": [detail]}
        certificate_error = "Uwierzytelnianie zakończone niepowodzeniem z powodu błędu certyfikatu"
        status = {"code": 200, "description": "Uwierzytelnianie zakończone sukcesem"}
        certificate = signed_certificate(root)
        if not xml_signature_holds(self.body) or certificate is None:
            status = failed(460, certificate_error, "Niepoprawny certyfikat")
        else:
            now = datetime.datetime.now(datetime.timezone.utc)
            usage = None
            try:
                usage = certificate.extensions.get_extension_for_class(x509.KeyUsage).value
            except x509.ExtensionNotFound:
                pass
            if not (certificate.not_valid_before.replace(tzinfo=datetime.timezone.utc) <= now
                    <= certificate.not_valid_after.replace(tzinfo=datetime.timezone.utc)):
                status = failed(460, certificate_error, "Nieważny certyfikat")
            elif usage is None or not usage.digital_signature:
                status = failed(460, certificate_error, "Niepoprawny certyfikat")
            elif nip not in certificate_nips(certificate) or not self.ksef.knows_nip(nip):
                status = failed(415, "Uwierzytelnianie zakończone niepowodzeniem",
                                "Brak przypisanych uprawnień")
        ref = reference("AU")
        auth_token = secrets.token_urlsafe(24)
        with self.ksef.lock:
            self.ksef.auth[ref] = {"token": auth_token, "status": status, "nip": nip,
                                   "redeemed": False, "token_ref": None, "method": "certificate"}
        valid = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=10)
        return 202, {"referenceNumber": ref, "authenticationToken": {
            "token": auth_token, "validUntil": valid.isoformat()}}, None

    def auth_by_token(self):
        with self.ksef.lock:
            for ref, operation in self.ksef.auth.items():
                if operation["token"] == self.bearer():
                    return ref, operation
        raise Failure(401, exception(21301, "Brak autoryzacji."))

    def auth_status(self, ref):
        found, operation = self.auth_by_token()
        if found != ref:
            raise Failure(400, exception(21304, "Brak uwierzytelnienia."))
        if operation.get("method") == "certificate":
            return 200, {"startDate": instant(), "authenticationMethod": "InternalCertificate",
                         "authenticationMethodInfo": {"category": "XadesSignature",
                                                      "code": "certificate.internal",
                                                      "displayName": "Certyfikat KSeF"},
                         "status": operation["status"]}, None
        return 200, {"startDate": instant(), "authenticationMethod": "Token",
                     "authenticationMethodInfo": {"category": "Token", "code": "token.ksef",
                                                  "displayName": "Token KSeF"},
                     "status": operation["status"]}, None

    def redeem(self):
        _, operation = self.auth_by_token()
        if operation["redeemed"] or operation["status"]["code"] != 200:
            raise Failure(400, exception(21301, "Brak autoryzacji."))
        operation["redeemed"] = True
        access, refresh = secrets.token_urlsafe(24), secrets.token_urlsafe(24)
        with self.ksef.lock:
            self.ksef.access[access] = (operation["nip"], operation["token_ref"])
            self.ksef.refresh[refresh] = (operation["nip"], operation["token_ref"])
        later = datetime.datetime.now(datetime.timezone.utc)
        return 200, {"accessToken": {"token": access, "validUntil": (
            later + datetime.timedelta(minutes=15)).isoformat()},
            "refreshToken": {"token": refresh, "validUntil": (
                later + datetime.timedelta(days=7)).isoformat()}}, None

    def refresh_token(self):
        with self.ksef.lock:
            owner = self.ksef.refresh.get(self.bearer())
            if not owner:
                raise Failure(401, exception(21301, "Brak autoryzacji."))
            access = secrets.token_urlsafe(24)
            self.ksef.access[access] = owner
        valid = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=15)
        return 200, {"accessToken": {"token": access, "validUntil": valid.isoformat()}}, None

    # --- sessions and invoices ---

    def session(self, ref, nip):
        with self.ksef.lock:
            session = self.ksef.sessions.get(ref)
        if not session or session["nip"] != nip[0]:
            raise Failure(400, exception(21173, "Brak sesji o wskazanym numerze referencyjnym."))
        return session

    def open_session(self):
        nip = self.access_nip()
        request = self.json_body()
        form = request.get("formCode") or {}
        if (form.get("systemCode"), form.get("schemaVersion"), form.get("value")) != (
                "FA (3)", "1-0E", "FA"):
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych.",
                                         ["Nieobsługiwany formularz."]))
        encryption = request.get("encryption") or {}
        try:
            key = self.ksef.symmetric_key.decrypt(
                base64.b64decode(encryption["encryptedSymmetricKey"]), OAEP)
            iv = base64.b64decode(encryption["initializationVector"])
            assert len(key) == 32 and len(iv) == 16
        except Exception:
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych.",
                                         ["Błąd odszyfrowania dostarczonego klucza."]))
        ref = reference("SO")
        valid = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(hours=12)
        with self.ksef.lock:
            self.ksef.sessions[ref] = {"nip": nip[0], "token_ref": nip[1], "key": key, "iv": iv,
                                       "open": True, "invoices": [], "created": instant()}
        return 201, {"referenceNumber": ref, "validUntil": valid.isoformat()}, None

    def send_invoice(self, ref):
        nip = self.access_nip()
        session = self.session(ref, nip)
        if not session["open"]:
            raise Failure(400, exception(21180, "Status sesji nie pozwala na wykonanie operacji."))
        request = self.json_body()
        try:
            content = base64.b64decode(request["encryptedInvoiceContent"])
            sizes = (request["encryptedInvoiceSize"], request["invoiceSize"])
            hashes_given = (request["encryptedInvoiceHash"], request["invoiceHash"])
        except (KeyError, ValueError):
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych."))
        if len(content) != sizes[0]:
            raise Failure(400, exception(21402, "Nieprawidłowy rozmiar pliku."))
        if sha256_b64(content) != hashes_given[0]:
            raise Failure(400, exception(21403, "Nieprawidłowy skrót pliku."))
        corrects = request.get("hashOfCorrectedInvoice")
        if corrects is not None:
            self.check_technical_correction(corrects, bool(request.get("offlineMode")), nip)
        invoice = {"referenceNumber": reference("EE"), "session": ref, "hash": hashes_given[1],
                   "invoicingDate": instant(), "offline": bool(request.get("offlineMode")),
                   "polls": self.ksef.pending, "number": None, "ksefNumber": None,
                   "corrects": corrects}
        try:
            decryptor = Cipher(algorithms.AES(session["key"]), modes.CBC(session["iv"])).decryptor()
            padded = decryptor.update(content) + decryptor.finalize()
            unpadder = padding.PKCS7(128).unpadder()
            xml = unpadder.update(padded) + unpadder.finalize()
        except ValueError:
            xml = None
        with self.ksef.lock:
            invoice["ordinalNumber"] = len(session["invoices"]) + 1
            session["invoices"].append(invoice)
            self.ksef.invoices.append(invoice)
        self.judge(invoice, xml, sizes[1], session)
        return 202, {"referenceNumber": invoice["referenceNumber"]}, None

    # --- invoices the firm received ---

    def query_metadata(self):
        """The invoices of the firm as the buyer, stored from dateRange.from
        on (PermanentStorage only), oldest first, a page at a time; up to the
        high-water mark when asked to keep below it."""
        nip = self.access_nip()[0]
        request = self.json_body()
        query = dict(part.split("=", 1) for part in self.path.split("?", 1)[1].split("&")
                     if "=" in part) if "?" in self.path else {}
        try:
            offset = int(query.get("pageOffset", 0))
            size = int(query.get("pageSize", 10))
            dates = request["dateRange"]
            subject = request["subjectType"]
            start = datetime.datetime.fromisoformat(dates["from"].replace("Z", "+00:00"))
        except (KeyError, ValueError, TypeError):
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych."))
        if not 10 <= size <= 250 or offset < 0 or dates.get("dateType") != "PermanentStorage":
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych."))
        hwm = datetime.datetime.now(datetime.timezone.utc) - \
            datetime.timedelta(seconds=self.ksef.hwm_lag)
        end = hwm if dates.get("restrictToPermanentStorageHwmDate") else None
        with self.ksef.lock:
            found = [i for i in self.ksef.purchases
                     if subject == "Subject2" and i["buyer"] == nip and i["stored"] >= start
                     and (end is None or i["stored"] <= end)]
            truncated = len(found) > self.ksef.query_limit
            found = found[:self.ksef.query_limit]
        page = found[offset * size:(offset + 1) * size]
        return 200, {"invoices": [self.metadata(i) for i in page],
                     "hasMore": (offset + 1) * size < len(found),
                     "isTruncated": truncated,
                     "permanentStorageHwmDate": instant(hwm)}, None

    @staticmethod
    def metadata(invoice):
        stored = instant(invoice["stored"])
        return {"ksefNumber": invoice["ksefNumber"], "invoiceNumber": invoice["number"],
                "issueDate": invoice["issued"], "invoicingDate": stored,
                "acquisitionDate": stored, "permanentStorageDate": stored,
                "seller": {"nip": invoice["seller"]},
                "buyer": {"identifier": {"type": "Nip", "value": invoice["buyer"]}},
                "netAmount": 0, "grossAmount": invoice["gross"], "vatAmount": 0,
                "currency": "PLN", "invoicingMode": "Online", "invoiceType": "Vat",
                "formCode": {"systemCode": "FA (3)", "schemaVersion": "1-0E", "value": "FA"},
                "isSelfInvoicing": False, "hasAttachment": False, "invoiceHash": invoice["hash"]}

    def invoice_by_number(self, number):
        nip = self.access_nip()[0]
        with self.ksef.lock:
            found = [i for i in self.ksef.purchases if i["ksefNumber"] == number
                     and nip in (i["buyer"], i["seller"])]
        if not found:
            raise Failure(404, exception(21405, "Nie znaleziono faktury.", [number]))
        xml = found[0]["xml"]
        if found[0].get("damaged"):
            xml = xml[:len(xml) // 2] + bytes([xml[len(xml) // 2] ^ 1]) + xml[len(xml) // 2 + 1:]
        return 200, xml, None

    def check_technical_correction(self, corrects, offline, nip):
        """A technical correction: sent offline, of an offline invoice of the
        same seller that KSeF rejected, which no accepted correction has
        corrected yet."""
        def refuse(why):
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych.", [why]))
        if not offline:
            refuse("Korekta techniczna musi być wysłana z offlineMode: true.")
        with self.ksef.lock:
            corrected = [i for i in self.ksef.invoices if i["hash"] == corrects]
            if not any(i.get("offline") and i.get("seller") in (None, nip[0])
                       and i.get("status", {}).get("code") not in (None, 100, 150, 200)
                       for i in corrected):
                refuse("Nie ma odrzuconej faktury offline o skrócie %s." % corrects)
            if any(i.get("corrects") == corrects and i.get("ksefNumber")
                   for i in self.ksef.invoices):
                refuse("Faktura o skrócie %s ma już przyjętą korektę techniczną." % corrects)

    def judge(self, invoice, xml, size, session):
        """What KSeF decides of an invoice once it has it."""
        def status(code, description, details=None, extensions=None):
            invoice["status"] = {"code": code, "description": description}
            if details:
                invoice["status"]["details"] = details
            if extensions:
                invoice["status"]["extensions"] = extensions

        if xml is None:
            return status(435, "Błąd odszyfrowania pliku")
        if len(xml) != size or sha256_b64(xml) != invoice["hash"]:
            return status(430, "Błąd weryfikacji pliku faktury",
                          ["Skrót albo rozmiar faktury nie zgadza się z plikiem."])
        with tempfile.NamedTemporaryFile(suffix=".xml") as file:
            file.write(xml)
            file.flush()
            check = subprocess.run(["xmllint", "--noout", "--schema", self.ksef.schema, file.name],
                                   capture_output=True, text=True)
        if check.returncode != 0:
            return status(450, "Błąd weryfikacji semantyki dokumentu faktury",
                          [line for line in check.stderr.splitlines() if line][:3])
        root = ElementTree.fromstring(xml)
        seller = fa3_text(root.find(FA_NAMESPACE + "Podmiot1"), "NIP")
        kind, number = fa3_text(root, "RodzajFaktury"), fa3_text(root, "P_2")
        issued = datetime.date.fromisoformat(fa3_text(root, "P_1"))
        invoice["number"], invoice["issued"], invoice["seller"] = number, issued, seller
        if seller != session["nip"]:
            return status(410, "Nieprawidłowy zakres uprawnień")
        with self.ksef.lock:
            verdict = self.ksef.verdicts.pop(0) if self.ksef.verdicts else None
        if verdict:
            return status(verdict, "Błąd weryfikacji semantyki dokumentu faktury"
                          if verdict == 450 else "Odrzucona na życzenie testu")
        if issued > today():
            return status(450, "Błąd weryfikacji semantyki dokumentu faktury",
                          ["Data wystawienia faktury (P_1) jest późniejsza niż data przyjęcia."])
        with self.ksef.lock:
            for earlier in self.ksef.invoices:
                if (earlier is not invoice and earlier.get("ksefNumber")
                        and (earlier["seller"], earlier["kind"], earlier["number"])
                        == (seller, kind, number)):
                    return status(440, "Duplikat faktury", [
                        "Duplikat faktury. Faktura o numerze KSeF: %s została już prawidłowo "
                        "przesłana do systemu w sesji: %s" % (earlier["ksefNumber"],
                                                              earlier["session"])],
                        {"originalSessionReferenceNumber": earlier["session"],
                         "originalKsefNumber": earlier["ksefNumber"]})
            invoice["kind"] = kind
            invoice["ksefNumber"] = ksef_number(seller)
            invoice["acquisitionDate"] = instant()
            if issued < today():
                invoice["offline"] = True
        status(200, "Sukces")

    def invoice_of(self, ref, inv):
        session = self.session(ref, self.access_nip())
        for invoice in session["invoices"]:
            if invoice["referenceNumber"] == inv:
                return session, invoice
        raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych.",
                                     ["Nie ma faktury %s w sesji." % inv]))

    def described(self, invoice, counting):
        described = {"ordinalNumber": invoice["ordinalNumber"],
                     "referenceNumber": invoice["referenceNumber"],
                     "invoiceHash": invoice["hash"],
                     "invoicingDate": invoice["invoicingDate"],
                     "invoicingMode": "Offline" if invoice["offline"] else "Online"}
        if invoice["polls"] > 0 and counting:
            invoice["polls"] -= 1
            described["status"] = {"code": 150, "description": "Trwa przetwarzanie"}
            return described
        described["status"] = invoice["status"]
        if invoice["number"]:
            described["invoiceNumber"] = invoice["number"]
        if invoice["ksefNumber"]:
            described["ksefNumber"] = invoice["ksefNumber"]
            described["acquisitionDate"] = invoice["acquisitionDate"]
            if self.ksef.bad_crc > 0:
                self.ksef.bad_crc -= 1
                number = invoice["ksefNumber"]
                wrong = "%02X" % ((int(number[-2:], 16) + 1) % 256)
                described["ksefNumber"] = number[:-2] + wrong
        return described

    def invoice_status(self, ref, inv):
        _, invoice = self.invoice_of(ref, inv)
        return 200, self.described(invoice, True), None

    def session_invoices(self, ref):
        session = self.session(ref, self.access_nip())
        return 200, {"invoices": [self.described(invoice, False)
                                  for invoice in session["invoices"]]}, None

    def session_status(self, ref):
        session = self.session(ref, self.access_nip())
        done = [i for i in session["invoices"] if i["status"]["code"] == 200]
        code, text = ((100, "Sesja interaktywna otwarta") if session["open"]
                      else (200, "Sesja interaktywna przetworzona pomyślnie"))
        return 200, {"status": {"code": code, "description": text},
                     "dateCreated": session["created"], "dateUpdated": instant(),
                     "invoiceCount": len(session["invoices"]),
                     "successfulInvoiceCount": len(done),
                     "failedInvoiceCount": len(session["invoices"]) - len(done)}, None

    def close_session(self, ref):
        session = self.session(ref, self.access_nip())
        session["open"] = False
        return 204, None, None

    def upo_by_number(self, ref, number):
        session = self.session(ref, self.access_nip())
        for invoice in session["invoices"]:
            if invoice["ksefNumber"] == number:
                return self.upo(ref, invoice["referenceNumber"])
        raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych.",
                                     ["Nie ma faktury %s w sesji." % number]))

    def upo(self, ref, inv):
        # The contract gives a UPO as application/xml only.
        accept = self.headers.get("Accept", "*/*")
        if "application/xml" not in accept and "*/*" not in accept:
            raise Failure(406, exception(21405, "Błąd walidacji danych wejściowych.",
                                         ["UPO jest dostępne tylko jako application/xml."]))
        session, invoice = self.invoice_of(ref, inv)
        if invoice["status"]["code"] != 200:
            raise Failure(400, exception(21405, "Błąd walidacji danych wejściowych.",
                                         ["Faktury nie przyjęto: nie ma dla niej UPO."]))
        acquired = datetime.datetime.fromisoformat(invoice["acquisitionDate"])
        document = (
            '<?xml version="1.0" encoding="utf-8"?>\n'
            '<Potwierdzenie xmlns="http://upo.schematy.mf.gov.pl/KSeF/v4-3">'
            "<NazwaPodmiotuPrzyjmujacego>%s</NazwaPodmiotuPrzyjmujacego>"
            "<NumerReferencyjnySesji>%s</NumerReferencyjnySesji>"
            "<Uwierzytelnienie><IdKontekstu><Nip>%s</Nip></IdKontekstu>"
            "<NumerReferencyjnyTokenaKSeF>%s</NumerReferencyjnyTokenaKSeF></Uwierzytelnienie>"
            "<NazwaStrukturyLogicznej>Schemat_FA(3)_v1-0E.xsd</NazwaStrukturyLogicznej>"
            "<KodFormularza>FA (3)</KodFormularza>"
            "<Dokument><NipSprzedawcy>%s</NipSprzedawcy>"
            "<NumerKSeFDokumentu>%s</NumerKSeFDokumentu><NumerFaktury>%s</NumerFaktury>"
            "<DataWystawieniaFaktury>%s</DataWystawieniaFaktury>"
            "<DataPrzeslaniaDokumentu>%s</DataPrzeslaniaDokumentu>"
            "<DataNadaniaNumeruKSeF>%s</DataNadaniaNumeruKSeF>"
            "<SkrotDokumentu>%s</SkrotDokumentu><TrybWysylki>%s</TrybWysylki></Dokument>"
            "</Potwierdzenie>") % (
            self.ksef.upo_name, ref, session["nip"], session["token_ref"], invoice["seller"],
            invoice["ksefNumber"], invoice["number"].replace("&", "&amp;").replace("<", "&lt;"),
            invoice["issued"].isoformat(), invoice["invoicingDate"], acquired.isoformat(),
            invoice["hash"], "Offline" if invoice["offline"] else "Online")
        return 200, document.encode(), None


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        connection, address = self.socket.accept()
        # Headers and body go in separate writes: without this, Nagle's
        # algorithm and the client's delayed ACK hold each answer 40 ms.
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        context = self.wrong_context if self.use_wrong else self.context
        return context.wrap_socket(connection, server_side=True,
                                   do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a client that hangs up is no news to the test


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--token", action="append", default=[], help="TOKEN:NIP")
    parser.add_argument("--upo-name", default="Ministerstwo Finansów")
    args = parser.parse_args()

    ca_key, other_key, server_key = new_key(), new_key(), new_key()
    ca = certificate("Testowe CA KSeF", ca_key, ca=True)
    other_ca = certificate("Obce CA", other_key, ca=True)
    with open(os.path.join(args.folder, "ca.pem"), "wb") as f:
        f.write(pem(ca))

    ksef = Ksef(args)
    Handler.ksef = ksef
    server = Server(("127.0.0.1", 0), Handler)
    server.context = tls_context(args.folder, "serwer",
                                 certificate("127.0.0.1", server_key, ca, ca_key, "127.0.0.1"),
                                 server_key)
    server.wrong_context = tls_context(args.folder, "obcy",
                                       certificate("127.0.0.1", server_key, other_ca, other_key,
                                                   "127.0.0.1"), server_key)
    server.use_wrong = False
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d" % server.server_address[1], flush=True)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, rest = words[0], words[1:]
        answer = "ok"
        with ksef.lock:
            if command == "fail":
                ksef.failures[rest[0]] = [rest[1], int(rest[2]) if len(rest) > 2 else 1]
            elif command == "clear":
                ksef.failures.clear()
            elif command == "verdict":
                ksef.verdicts += [int(rest[0])] * (int(rest[1]) if len(rest) > 1 else 1)
            elif command == "wrongcert":
                server.use_wrong = rest[0] == "on"
            elif command == "badcrc":
                ksef.bad_crc = int(rest[0])
            elif command == "pending":
                ksef.pending = int(rest[0])
            elif command == "release":
                for invoice in ksef.invoices:
                    invoice["polls"] = 0
            elif command == "slow":
                ksef.slow_seconds = float(rest[0])
            elif command == "expire":
                ksef.access.clear()
            elif command == "purchase":
                # Under the lock already, as every command.
                with open(rest[0], "rb") as file:
                    xml = file.read()
                root = ElementTree.fromstring(xml)
                seller = fa3_text(root.find(FA_NAMESPACE + "Podmiot1"), "NIP")
                stored = datetime.datetime.now(datetime.timezone.utc)
                stored = stored.replace(microsecond=stored.microsecond // 1000 * 1000)
                if ksef.purchases and stored <= ksef.purchases[-1]["stored"]:
                    stored = ksef.purchases[-1]["stored"] + datetime.timedelta(milliseconds=1)
                invoice = {"ksefNumber": ksef_number(seller), "xml": xml,
                           "hash": sha256_b64(xml), "stored": stored, "seller": seller,
                           "buyer": rest[1], "number": fa3_text(root, "P_2"),
                           "issued": fa3_text(root, "P_1"),
                           "gross": gross_of(fa3_text(root, "P_15")),
                           "damaged": len(rest) > 2 and rest[2] == "damaged"}
                ksef.purchases.append(invoice)
                answer = invoice["ksefNumber"]
            elif command == "repair":
                for invoice in ksef.purchases:
                    invoice["damaged"] = False
            elif command == "querylimit":
                ksef.query_limit = int(rest[0])
            elif command == "hwmlag":
                ksef.hwm_lag = float(rest[0])
            elif command == "invoices":
                answer = json.dumps([{key: invoice.get(key) for key in (
                    "session", "hash", "number", "ksefNumber", "offline", "corrects")}
                    | {"code": invoice["status"]["code"]} for invoice in ksef.invoices])
            elif command == "sessions":
                answer = str(len(ksef.sessions))
            elif command == "paths":
                answer = json.dumps(ksef.paths)
            elif command == "requests":
                answer = str(ksef.requests.get(rest[0], 0))
            elif command == "quit":
                break
            else:
                answer = "unknown"
        print(answer, flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""KSeF certificates of the tests' own, made as the Ministry's service makes
them (a company seal: organizationIdentifier VATPL-<NIP>), and the check of
a KOD II signature against one.

  makecert.py make <folder> <rsa|rsa1024|ec> <offline|authentication> <nip> <days from now to the start> <days valid>
      writes cert.pem, cert.der, key.pem, key-haslo.pem (encrypted: "haslo"),
      key.der (PKCS#8), bundle.p12 (password "haslo")
  makecert.py verify <cert.pem> <signed text> <signature in Base64URL>
      prints "ok" or "bad"
"""
import base64
import datetime
import os
import sys

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa, utils
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import NameOID

# organizationIdentifier (X.520); older cryptography has no name for it.
ORGANIZATION_IDENTIFIER = x509.ObjectIdentifier("2.5.4.97")


def make(folder, kind, usage, nip, start_days, valid_days):
    if kind == "ec":
        key = ec.generate_private_key(ec.SECP256R1())
    else:
        key = rsa.generate_private_key(public_exponent=65537,
                                       key_size=1024 if kind == "rsa1024" else 2048)
    name = x509.Name([
        x509.NameAttribute(NameOID.COMMON_NAME, "Firma Budowlana Test"),
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Firma Budowlana Test"),
        x509.NameAttribute(ORGANIZATION_IDENTIFIER, "VATPL-" + nip),
        x509.NameAttribute(NameOID.COUNTRY_NAME, "PL"),
    ])
    offline = usage == "offline"
    start = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=start_days)
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(0x01F20A5D352AE590 + int.from_bytes(os.urandom(2), "big"))
            .not_valid_before(start)
            .not_valid_after(start + datetime.timedelta(days=valid_days))
            .add_extension(x509.KeyUsage(
                digital_signature=not offline, content_commitment=offline,
                key_encipherment=False, data_encipherment=False, key_agreement=False,
                key_cert_sign=False, crl_sign=False, encipher_only=False,
                decipher_only=False), critical=True)
            .sign(key, hashes.SHA256()))
    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    write("cert.pem", cert.public_bytes(serialization.Encoding.PEM))
    write("cert.der", cert.public_bytes(serialization.Encoding.DER))
    write("key.pem", key.private_bytes(serialization.Encoding.PEM,
                                       serialization.PrivateFormat.PKCS8,
                                       serialization.NoEncryption()))
    write("key-haslo.pem", key.private_bytes(
        serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
        serialization.BestAvailableEncryption(b"haslo")))
    write("key.der", key.private_bytes(serialization.Encoding.DER,
                                       serialization.PrivateFormat.PKCS8,
                                       serialization.NoEncryption()))
    write("bundle.p12", pkcs12.serialize_key_and_certificates(
        b"firma", key, cert, None, serialization.BestAvailableEncryption(b"haslo")))


def verify(cert_path, text, signature):
    with open(cert_path, "rb") as f:
        cert = x509.load_pem_x509_certificate(f.read())
    signed = base64.urlsafe_b64decode(signature + "=" * (-len(signature) % 4))
    key = cert.public_key()
    try:
        if isinstance(key, ec.EllipticCurvePublicKey):
            if len(signed) != 64:
                return "bad"
            der = utils.encode_dss_signature(int.from_bytes(signed[:32], "big"),
                                             int.from_bytes(signed[32:], "big"))
            key.verify(der, text.encode(), ec.ECDSA(hashes.SHA256()))
        else:
            key.verify(signed, text.encode(),
                       padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32),
                       hashes.SHA256())
    except InvalidSignature:
        return "bad"
    return "ok"


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]),
             int(sys.argv[7]))
        print("ok")
    else:
        print(verify(sys.argv[2], sys.argv[3], sys.argv[4]))

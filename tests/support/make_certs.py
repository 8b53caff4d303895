#!/usr/bin/env python3
"""Certificates for the TLS tests.

    make_certs.py DIR NAME:KIND[:HOST,HOST...] ...

Writes DIR/root.pem, a test root CA, and for each NAME a directory DIR/NAME
with cert.pem (the chain a server sends) and key.pem. HOSTs are the names
the certificate is for (default: NAME). KIND is one of:
  good          issued by the root for the HOSTs
  expired       issued by the root for the HOSTs, valid in 2020 only
  intermediate  issued by an intermediate CA (sent along) whose own root is
                not DIR/root.pem
  self-signed   signed by its own key
"""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

NOW = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
DAY = datetime.timedelta(days=1)


def key():
    return ec.generate_private_key(ec.SECP256R1())


def certificate(subject_name, subject_key, issuer_name, issuer_key, ca, hosts=(), start=NOW - DAY, end=NOW + DAY):
    builder = (x509.CertificateBuilder()
               .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject_name)]))
               .issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, issuer_name)]))
               .public_key(subject_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(start)
               .not_valid_after(end)
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if hosts:
        builder = builder.add_extension(x509.SubjectAlternativeName([x509.DNSName(h) for h in hosts]),
                                        critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def main():
    out = sys.argv[1]
    root_key = key()
    root = certificate("lvsf test root", root_key, "lvsf test root", root_key, True)
    with open(os.path.join(out, "root.pem"), "wb") as f:
        f.write(pem(root))
    for request in sys.argv[2:]:
        name, kind, *names = request.split(":")
        hosts = names[0].split(",") if names else [name]
        leaf_key = key()
        chain = []
        if kind == "good":
            chain = [certificate(hosts[0], leaf_key, "lvsf test root", root_key, False, hosts)]
        elif kind == "expired":
            start = datetime.datetime(2020, 1, 1)
            chain = [certificate(hosts[0], leaf_key, "lvsf test root", root_key, False, hosts, start, start + DAY)]
        elif kind == "intermediate":
            other_key, middle_key = key(), key()
            middle = certificate("lvsf other intermediate", middle_key, "lvsf other root", other_key, True)
            chain = [certificate(hosts[0], leaf_key, "lvsf other intermediate", middle_key, False, hosts), middle]
        elif kind == "self-signed":
            chain = [certificate(hosts[0], leaf_key, hosts[0], leaf_key, False, hosts)]
        else:
            sys.exit("unknown kind " + kind)
        os.makedirs(os.path.join(out, name), exist_ok=True)
        with open(os.path.join(out, name, "cert.pem"), "wb") as f:
            f.write(b"".join(pem(c) for c in chain))
        with open(os.path.join(out, name, "key.pem"), "wb") as f:
            f.write(leaf_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption()))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Decrypts a compact JWE with key wrapping PBES2-HS256+A128KW and content encryption A256GCM,
written from RFC 7516 and RFC 7518 on the primitives of the `cryptography` package alone.

  jwe_decrypt.py TOKEN_FILE < password      prints the protected header (one JSON line), then
                                            the plaintext
"""
import base64
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives.keywrap import aes_key_unwrap


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        token = f.read().strip()
    password = sys.stdin.buffer.read()
    protected, encrypted_key, iv, ciphertext, tag = token.split(".")
    header = json.loads(b64url(protected))
    if header.get("alg") != "PBES2-HS256+A128KW" or header.get("enc") != "A256GCM":
        sys.exit("unexpected algorithms: %r" % header)
    # RFC 7518 4.8.1.1: the salt is the algorithm name, a zero byte and p2s.
    salt = header["alg"].encode("ascii") + b"\0" + b64url(header["p2s"])
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=16, salt=salt, iterations=header["p2c"])
    kek = kdf.derive(password)
    cek = aes_key_unwrap(kek, b64url(encrypted_key))
    # RFC 7516 5.2: the additional data is the encoded protected header as it stands.
    plaintext = AESGCM(cek).decrypt(b64url(iv), b64url(ciphertext) + b64url(tag),
                                    protected.encode("ascii"))
    sys.stdout.write(json.dumps(header, sort_keys=True) + "\n")
    sys.stdout.flush()
    sys.stdout.buffer.write(plaintext)


if __name__ == "__main__":
    main()

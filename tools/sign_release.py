#!/usr/bin/env python3
"""Signs a release's setup program for the player's update check.

The player verifies an Ed25519 signature of the 32 bytes of the setup program's SHA-256 digest,
published as a release asset named like the setup program plus ".sig" and holding the 64-byte
signature in base64. The key work is done by the `openssl` command (OpenSSL 3).

  sign_release.py keygen KEY.pem             # a new private key (keep it out of the repository)
  sign_release.py pubkey KEY.pem             # base64 of the raw public key: SONVEY_UPDATE_PUBLIC_KEY
  sign_release.py sign KEY.pem SETUP [OUT]   # writes OUT (default SETUP.sig)
"""

import base64
import hashlib
import subprocess
import sys
import tempfile


def _openssl(*args, data=None):
    return subprocess.run(['openssl', *args], input=data, capture_output=True, check=True).stdout


def keygen(key_path):
    _openssl('genpkey', '-algorithm', 'ed25519', '-out', key_path)


def public_key(key_path):
    """Base64 of the raw 32-byte public key (the end of its DER SubjectPublicKeyInfo)."""
    der = _openssl('pkey', '-in', key_path, '-pubout', '-outform', 'DER')
    return base64.b64encode(der[-32:]).decode('ascii')


def sign_digest(key_path, digest):
    """Base64 of the Ed25519 signature of `digest` (raw bytes)."""
    # OpenSSL 3.0 signs Ed25519 input only from a file, not from a pipe.
    with tempfile.NamedTemporaryFile() as message:
        message.write(digest)
        message.flush()
        signature = _openssl('pkeyutl', '-sign', '-rawin', '-inkey', key_path, '-in', message.name)
    return base64.b64encode(signature).decode('ascii')


def sign_file(key_path, path):
    with open(path, 'rb') as f:
        return sign_digest(key_path, hashlib.file_digest(f, 'sha256').digest())


def main(argv):
    if len(argv) >= 2 and argv[0] == 'keygen':
        keygen(argv[1])
    elif len(argv) >= 2 and argv[0] == 'pubkey':
        print(public_key(argv[1]))
    elif len(argv) >= 3 and argv[0] == 'sign':
        out = argv[3] if len(argv) > 3 else argv[2] + '.sig'
        with open(out, 'w', encoding='ascii') as f:
            f.write(sign_file(argv[1], argv[2]) + '\n')
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

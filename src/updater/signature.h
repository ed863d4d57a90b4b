#pragma once

// Ed25519 signatures of release digests. The team signs the 32 bytes of the setup program's SHA-256
// digest; the ".sig" asset holds the 64-byte signature in base64.

#include <QByteArray>

namespace updater {

// Whether `signatureText` (base64, surrounding white space allowed) is a valid signature of `digest`
// (the raw 32 bytes) under `publicKey` (base64 of the raw 32-byte Ed25519 key). Any malformed input
// is simply not valid.
bool signature_valid(const QByteArray& publicKey, const QByteArray& digest, const QByteArray& signatureText);

} // namespace updater

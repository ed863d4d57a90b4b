/*
 * Decodes the key and signature strictly, checks three lengths and lets OpenSSL verify the
 * signature over the raw digest bytes, with a failure at any step ending in false.
 */
#include "signature.h"

#include <memory>
#include <openssl/evp.h>

namespace updater {

namespace {

QByteArray strictBase64(const QByteArray& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Undecodable text becomes an empty array, which the length test in signature_valid then
    // refuses, so no separate error path is needed.
    return decoded ? *decoded : QByteArray();
}

} // namespace

bool signature_valid(const QByteArray& publicKey, const QByteArray& digest, const QByteArray& signatureText)
{
    const QByteArray key = strictBase64(publicKey);
    const QByteArray signature = strictBase64(signatureText);
    if (key.size() != 32 || signature.size() != 64 || digest.size() != 32) return false;

    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.constData()),
                                    std::size_t(key.size())),
        &EVP_PKEY_free);
    if (!pkey) return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest type stays null and the message goes through the
    // one-shot EVP_DigestVerify. That call can also return negative errors, hence the comparison
    // with 1.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            std::size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(digest.constData()),
                            std::size_t(digest.size())) == 1;
}

} // namespace updater

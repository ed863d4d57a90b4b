/*
 * Wraps an OpenSSL digest context that lives as long as its Sha256 object, and hashes whole files
 * through it piece by piece. Bytes go in through addData in order, then result ends the
 * computation; the context is not started again, so another digest needs a new object.
 */
#include "sha256.h"

#include <QFile>

#include <openssl/evp.h>

namespace updater {

struct Sha256::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : d(std::make_unique<Context>())
{
    EVP_DigestInit_ex(d->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView bytes)
{
    EVP_DigestUpdate(d->md, bytes.data(), std::size_t(bytes.size()));
}

QByteArray Sha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(d->md, reinterpret_cast<unsigned char*>(digest.data()), &length);
    // The buffer has room for OpenSSL's largest digest; this cuts it to the 32 bytes written.
    digest.resize(qsizetype(length));
    return digest;
}

std::optional<QString> sha256_of_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        // A negative count is a read error, so no digest of a partial file is returned; 0 is the
        // end.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace updater

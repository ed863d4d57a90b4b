#pragma once

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where Qt's own code does not:
// hashing a setup program of hundreds of megabytes on the fly must not slow its download.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace updater {

class Sha256
{
public:
    Sha256();
    ~Sha256();
    void addData(QByteArrayView bytes);
    QByteArray result(); // the 32 raw bytes; once

private:
    struct Context;
    std::unique_ptr<Context> d;
};

// The file's digest as 64 lower-case hex digits; nothing when it cannot be read.
std::optional<QString> sha256_of_file(const QString& path);

} // namespace updater

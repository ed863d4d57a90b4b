#pragma once

// What the fuzz targets share: the input as text, a Qt application object for the code that wants
// one, silence instead of a log line per input, and a scratch folder that costs no disk syncs.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Called from LLVMFuzzerInitialize. The application object lives until exit; its arguments must too.
inline void startQt(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    new QCoreApplication(*argc, *argv);
}

// Every input writes files and some of them sync: on tmpfs that stays cheap.
inline const QTemporaryDir& scratch()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/sonvey-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/sonvey-fuzz-XXXXXX"));
    if (!dir.isValid()) std::abort();
    return dir;
}

// A broken promise of the code under test: libFuzzer keeps the input that led here.
inline void require(bool holds)
{
    if (!holds) std::abort();
}

} // namespace fuzz

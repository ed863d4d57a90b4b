#pragma once

// Small ZIP archives for the installer tests, written with minizip so that names, links and
// modes can be anything an archive may carry, hostile ones included.

#include "test_files.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QTemporaryFile>

#include <minizip/zip.h>

struct FixtureEntry
{
    QByteArray name;
    QByteArray data;
    enum Type { File, Executable, Link } type = File;
};

// The archive's bytes; empty when minizip failed. A name may hold NUL bytes: it is written with a
// stand-in byte and patched afterwards, as minizip takes C strings.
inline QByteArray zipBytes(const QList<FixtureEntry>& entries)
{
    QTemporaryFile file;
    if (!file.open()) return {};
    file.close();
    zipFile zip = zipOpen64(file.fileName().toLocal8Bit().constData(), APPEND_STATUS_CREATE);
    if (!zip) return {};
    QList<std::pair<QByteArray, QByteArray>> patches;
    bool ok = true;
    for (const FixtureEntry& entry : entries) {
        QByteArray name = entry.name;
        if (name.contains('\0')) {
            name.replace('\0', '\x01');
            patches.append({name, entry.name});
        }
        zip_fileinfo info{};
        const uLong mode = entry.type == FixtureEntry::Link         ? 0120777
                           : entry.type == FixtureEntry::Executable ? 0100755
                                                                    : 0100644;
        info.external_fa = mode << 16;
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     Z_DEFLATED, 6, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                     0, (3 << 8) | 20, 1 << 11, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok || !file.open()) return {};
    QByteArray bytes = file.readAll();
    for (const auto& [standIn, real] : patches)
        bytes.replace(standIn, real);
    return bytes;
}

// The archive of `entries` written as `name` in `folder`; its path.
inline QString writeZipFixture(const QDir& folder, const QString& name, const QList<FixtureEntry>& entries)
{
    const QString path = folder.filePath(name);
    if (!writeFile(path, zipBytes(entries))) qFatal("cannot write %s", qPrintable(path));
    return path;
}

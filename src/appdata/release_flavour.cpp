/*
 * Tells an installed copy from a development run by the manifest beside the executable, and reads
 * the version stamped into a bundle.
 */
#include "identity.h"
#include "paths.h"
#include "platform.h"
#include "release_flavour.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace paths {

namespace {

// A stamp is one short line; anything longer is not one.
constexpr qint64 MAX_STAMP_BYTES = 64;

} // namespace

bool is_install_folder(const QString& folder)
{
    return !folder.isEmpty() &&
           QFileInfo(QDir(folder).filePath(QLatin1String(identity::MANIFEST_NAME))).isFile();
}

bool PACKAGED()
{
    // The static is filled by the first call; a manifest added or removed later changes nothing
    // until a restart.
    static const bool packaged = [] {
        const QString exe = QString::fromStdU16String(platform::executablePath().u16string());
        return !exe.isEmpty() && is_install_folder(QFileInfo(exe).absolutePath());
    }();
    return packaged;
}

QString stamped_version(const QString& bundleDir)
{
    QFile file(QDir(bundleDir).filePath(QLatin1String(identity::VERSION_STAMP)));
    // The size is tested before reading, so a huge file is not loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MAX_STAMP_BYTES) return {};
    return stamp_text_version(file.readAll());
}

QString stamp_text_version(const QByteArray& text)
{
    // One to four dotted numbers pass: "2.2.0" with a line break is trimmed and accepted,
    // "2.2.0-rc1" gives an empty result.
    static const QRegularExpression plainVersion(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    const QString version = QString::fromUtf8(text).trimmed();
    return text.size() <= MAX_STAMP_BYTES && plainVersion.match(version).hasMatch() ? version : QString();
}

} // namespace paths

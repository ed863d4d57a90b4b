#include "gpu_decision.h"
#include "json_util.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

bool gpuOffInLibraryText(const QByteArray& libraryJson)
{
    const auto document = jsonutil::parse(libraryJson);
    if (!document) return false;
    const Json* settings = jsonutil::member(*document, "settings");
    if (!settings || !settings->is_object()) return false;
    return !jsonutil::isEmpty(jsonutil::member(*settings, "gpuOff"));
}

bool softwareRenderingRequested(bool noGpuOption)
{
    if (noGpuOption) return true;
    // Only the first file that exists counts: the previous product's is consulted until it is adopted.
    for (const QString& dir : {paths::DATA_DIR(), paths::OLD_DATA_DIR()}) {
        QFile file(QDir(dir).filePath("library.json"));
        if (!file.exists()) continue;
        if (!file.open(QIODevice::ReadOnly)) return false;
        return gpuOffInLibraryText(file.readAll());
    }
    return false;
}

QString chromiumFlags(bool softwareOnly)
{
    // HardwareMediaKeyHandling makes Chromium publish a playing page as a media player of its own
    // (on Linux a second MPRIS name) beside the player's, and media keys may then drive either one.
    // Chromium honours only the last --disable-features switch, so both features share this one.
    QString flags = QStringLiteral("--autoplay-policy=no-user-gesture-required "
                                   "--disable-features=TranslateUI,HardwareMediaKeyHandling "
                                   "--js-flags=--expose-gc");
    flags += softwareOnly ? QStringLiteral(" --disable-gpu --disable-gpu-compositing")
                          : QStringLiteral(" --enable-gpu-rasterization");
    return flags;
}

bool softwareRenderingInFlags(const QString& flags)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return flags.split(spaces, Qt::SkipEmptyParts).contains(QLatin1String("--disable-gpu"));
}

#include "build_settings.h"
#include "identity.h"
#include "paths.h"
#include "platform.h"
#include "process_start.h"
#include "release_flavour.h"
#include "updater.h"

#include <QDir>

// Kept apart from the updater, whose tests give it settings of their own.
namespace updater {

Config default_config()
{
    Config config;
    config.feedUrl = build_settings::updateUrl();
    config.updatesDir = QDir(paths::DATA_DIR()).filePath(QStringLiteral("updates"));
    config.publicKey = QByteArray(SONVEY_UPDATE_PUBLIC_KEY).trimmed();
    config.packaged = paths::PACKAGED();
    config.executablePath = QString::fromStdU16String(platform::executablePath().u16string());
    config.installedExecutable = QString::fromStdString(platform::executableFileName(identity::APP_ID));
    return config;
}

} // namespace updater

// Reading library.json at start: merged over the defaults, a damaged file set aside, and the
// one-time move of the previous product's download folder.

#include "library.h"
#include "library_members.h"
#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Never deleted: the listener may want it back. A file that cannot be read is moved away, so the
// next save writes a fresh one; a mended one is copied, as its mended form replaces it at once.
QString setAside(const QString& filePath, bool keepInPlace)
{
    const QString aside = QFileInfo(filePath).dir().filePath(
        QStringLiteral("library.corrupt-%1.json").arg(QDateTime::currentSecsSinceEpoch()));
    if (keepInPlace)
        QFile::copy(filePath, aside);
    else
        QFile::rename(filePath, aside);
    return aside;
}

} // namespace

void Library::load()
{
    if (!QFileInfo::exists(filePath)) return;

    QString failure;
    std::vector<std::string> mended;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString());
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        jsonutil::Parsed checked =
            jsonutil::parseChecked(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        std::optional<Json>& parsed = checked.value;
        if (!parsed) {
            failure = QStringLiteral("%1 is %2").arg(filePath, QString::fromStdString(checked.error));
        } else if (!parsed->is_object()) {
            failure = QStringLiteral("%1: top level is not an object").arg(filePath);
        } else {
            for (auto& item : parsed->items()) {
                const std::string& key = item.key();
                Json& value = item.value();
                if (key != "settings") {
                    if (library_members::mend(key, value, mended)) doc[key] = std::move(value);
                    continue;
                }
                if (jsonutil::isEmpty(value)) continue;
                if (!value.is_object()) {
                    failure = QStringLiteral("%1: settings is not an object").arg(filePath);
                    break;
                }
                Json& settings = mutableSettings();
                for (const auto& [settingKey, settingValue] : value.items())
                    settings[settingKey] = settingValue;
            }
        }
    }
    if (!failure.isEmpty()) {
        setAside(filePath, false);
        qCWarning(lcApp, "library load failed: %s", qUtf8Printable(failure));
        return;
    }
    if (mended.empty()) return;

    for (const std::string& warning : mended)
        qCWarning(lcApp, "library load: %s", warning.c_str());
    const QString aside = setAside(filePath, true);
    qCWarning(lcApp, "library load: the file as it was is kept as %s", qUtf8Printable(aside));
    saveAfterChange();
}

// One-time move of the previous product's default download folder to ours.
void Library::adopt_old_music_dir()
{
    const Json* current = jsonutil::member(settings(), "downloadDir");
    QString downloadDir =
        current && current->is_string() ? jsonutil::toQString(current->get<std::string>()) : QString();
    while (downloadDir.endsWith('/') || downloadDir.endsWith('\\'))
        downloadDir.chop(1);

    const QString oldDir = QDir::toNativeSeparators(paths::old_music_dir());
    const QString newDir = QDir::toNativeSeparators(paths::default_music_dir());
    if (QDir::toNativeSeparators(downloadDir).toLower() != oldDir.toLower()) return;
    if (!QFileInfo(oldDir).isDir()) return;
    if (!QFileInfo::exists(newDir)) {
        if (!QDir().rename(oldDir, newDir)) return;
    } else if (!QDir(oldDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        return;
    }

    std::lock_guard guard(lock);
    mutableSettings()["downloadDir"] = newDir.toStdString();
    for (auto& [id, entry] : member("downloads", Json::value_t::object).items()) {
        Json* path = entry.is_object() && entry.contains("path") ? &entry["path"] : nullptr;
        if (!path || !path->is_string()) continue;
        const QString text = jsonutil::toQString(path->get<std::string>());
        // Only paths inside the folder: a sibling such as "Zephra Korrin 2" keeps its path.
        if (!text.startsWith(oldDir, Qt::CaseInsensitive)) continue;
        if (text.size() > oldDir.size() && text[oldDir.size()] != '/' && text[oldDir.size()] != '\\')
            continue;
        *path = (newDir + text.mid(oldDir.size())).toStdString();
    }
    saveAfterChange();
}

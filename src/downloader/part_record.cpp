/*
 * Holds the paths of partial downloads in memory and mirrors them to a JSON object with one array,
 * "parts". The list is read once, at construction; a change through add or remove rewrites the
 * whole file, while sweep deletes leftovers from the disk and saves only if the list changed.
 * Nothing here locks, so calls on one record must not overlap.
 */
#include "download_names.h"
#include "durable_file.h"
#include "json_util.h"
#include "logging.h"
#include "part_record.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace downloads {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

QStringList readParts(const QString& file)
{
    QStringList parts;
    QFile input(file);
    // A record that cannot be opened, as on a first run, gives an empty list without a warning;
    // one that opens but holds no "parts" array is logged.
    if (file.isEmpty() || !input.open(QIODevice::ReadOnly)) return parts;
    const std::optional<Json> parsed = jsonutil::parse(input.readAll());
    const Json* list = parsed ? jsonutil::member(*parsed, "parts") : nullptr;
    if (!list || !list->is_array()) {
        qCWarning(lcDownloader, "unreadable record of partial downloads: %s", qUtf8Printable(file));
        return parts;
    }
    for (const Json& entry : *list)
        if (entry.is_string()) parts << jsonutil::toQString(entry.get<std::string>());
    return parts;
}

} // namespace

PartRecord::PartRecord(QString file) : m_file(std::move(file)), m_parts(readParts(m_file)) {}

QString PartRecord::default_path()
{
    return QDir(paths::CACHE_DIR()).filePath(QStringLiteral("partial_downloads.json"));
}

QString PartRecord::add(const QString& part)
{
    if (m_parts.contains(part)) return QString();
    m_parts << part;
    return save();
}

QString PartRecord::remove(const QString& part)
{
    if (m_parts.removeAll(part) == 0) return QString();
    return save();
}

int PartRecord::sweep(const QStringList& keep)
{
    int removed = 0;
    QStringList left;
    for (const QString& part : std::as_const(m_parts)) {
        if (keep.contains(part, Qt::CaseInsensitive)) {
            left << part;
            continue;
        }
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(fsPath(part), error);
        // symlink_status looks at a link itself, not at its target, so an entry that has become a
        // link or a folder, is gone or has a foreign name is forgotten and left alone.
        if (!std::filesystem::is_regular_file(status) || !isPartName(QFileInfo(part).fileName())) continue;
        // False without an error means the file vanished in between, and its entry goes too.
        if (std::filesystem::remove(fsPath(part), error))
            ++removed;
        else if (error)
            left << part;
    }
    if (left != m_parts) {
        m_parts = left;
        save();
    }
    return removed;
}

QString PartRecord::save() const
{
    if (m_file.isEmpty()) return QString();
    Json list = Json::array();
    for (const QString& part : m_parts)
        list.push_back(jsonutil::toStd(part));
    const QFileInfo info(m_file);
    // The list in memory keeps its change even when saving fails, so the next successful save
    // carries it.
    std::string failure;
    if (!QDir().mkpath(info.absolutePath()))
        failure = "cannot make the folder " + jsonutil::toStd(info.absolutePath());
    else
        failure = durable_file::replace_synced(fsPath(m_file), fsPath(m_file + QLatin1String(".tmp")),
                                               jsonutil::indented(Json{{"parts", std::move(list)}}));
    if (failure.empty()) return QString();
    qCWarning(lcDownloader, "record of partial downloads not saved: %s", failure.c_str());
    return QString::fromStdString(failure);
}

} // namespace downloads

/*
 * Converts between the side file on disk and a JSON object: a failed read yields an object without
 * members, so a caller comparing version, digest or size finds no match, and a failed write comes
 * back as text.
 */
#include "durable_file.h"
#include "side_file.h"

#include <QFile>

namespace updater {

Json read_side_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    const std::optional<Json> side = jsonutil::parse(file.readAll());
    return side && side->is_object() ? *side : Json::object();
}

QString write_side_file(const QString& path, const Json& side)
{
    const std::string failure =
        durable_file::replace_synced(path.toStdU16String(), (path + QLatin1String(".tmp")).toStdU16String(),
                                     jsonutil::spaced(side, jsonutil::Ascii::Escape));
    return QString::fromStdString(failure);
}

} // namespace updater

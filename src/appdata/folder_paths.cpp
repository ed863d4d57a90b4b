/*
 * Decides whether a path lies below a folder by resolving both and comparing them component by
 * component, so "ui-private" doesn't pass for "ui".
 */
#include "folder_paths.h"

#include <QDir>

#include <algorithm>
#include <system_error>

namespace paths {

bool isInside(const std::filesystem::path& path, std::filesystem::path folder)
{
    // "/a/ui/" ends in an empty component that would match nothing; a bare root is kept.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    auto [folderEnd, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    if (folderEnd != folder.end()) return false;
    // The folder itself, with or without a trailing slash, is not inside.
    return std::any_of(rest, path.end(), [](const std::filesystem::path& part) { return !part.empty(); });
}

InsideFolder resolve_inside(const QString& folder, const QString& relative)
{
    InsideFolder result;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder.toStdU16String(), error);
    // An absolute `relative` replaces `base` in the join, so the containment test must follow.
    if (!error)
        result.resolved = std::filesystem::weakly_canonical(
            base / std::filesystem::path(QDir::toNativeSeparators(relative).toStdU16String()), error);
    if (error) {
        result.error = QString::fromStdString(error.message());
        return result;
    }
    result.outcome =
        isInside(result.resolved, base) ? InsideFolder::Outcome::Inside : InsideFolder::Outcome::Outside;
    return result;
}

} // namespace paths

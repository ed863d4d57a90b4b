#pragma once

// Paths that the page names inside a folder of ours (the ui folder): they are resolved, links and
// ".." included, before anyone tests whether they stay inside, so nothing can lead outside unseen.

#include <QString>

#include <filesystem>

namespace paths {

struct InsideFolder
{
    enum class Outcome { Inside, Outside, Unresolvable };
    Outcome outcome = Outcome::Unresolvable;
    std::filesystem::path resolved; // links and ".." resolved; meaningful unless unresolvable
    QString error;                  // the file system's text when unresolvable
};

// `relative` ("/"-separated) joined to `folder`, resolved; inside only when the resolved folder is a
// proper ancestor of the result.
InsideFolder resolve_inside(const QString& folder, const QString& relative);

// Whether `folder` is a proper ancestor of `path`; both already resolved.
bool isInside(const std::filesystem::path& path, std::filesystem::path folder);

} // namespace paths

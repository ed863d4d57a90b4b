#pragma once

// The side file that vouches for a downloaded setup program: its version, digest, size, notes,
// when it was downloaded and when it was handed over.

#include "json_util.h"

#include <QString>

namespace updater {

// The side file's object; an empty object when it is missing or not a JSON object.
Json read_side_file(const QString& path);

// Writes the object (non-ASCII as \u escapes) through a temporary name and a rename, so a crash
// leaves the old side file or the new one, never half of one. Returns an error text, empty on success.
QString write_side_file(const QString& path, const Json& side);

} // namespace updater

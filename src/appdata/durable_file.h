#pragma once

// Writing a file so that its bytes are on the disk before anyone renames it into place. The rename
// itself is portable; getting the data through the caches is not, hence one source per platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace durable_file {

// Creates or truncates `path`, writes `bytes`, flushes them to the disk and closes the file.
// Returns an error text, empty on success. A file left behind after a failure is removed.
std::string write_synced(const std::filesystem::path& path, std::string_view bytes);

// Flushes the bytes of an existing file, written by someone else, to the disk. Returns an error
// text, empty on success.
std::string sync_file(const std::filesystem::path& path);

// Writes `bytes` to `temporary` as above, then renames it over `target` in one step, so a reader or
// a crash sees either the old file or the new one. Returns an error text, empty on success; the
// temporary file does not outlive a failure.
std::string replace_synced(const std::filesystem::path& target, const std::filesystem::path& temporary,
                           std::string_view bytes);

} // namespace durable_file

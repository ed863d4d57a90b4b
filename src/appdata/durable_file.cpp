/*
 * Swaps a file's content by rename, which needs both paths on one file system.
 */
#include "durable_file.h"

namespace durable_file {

std::string replace_synced(const std::filesystem::path& target, const std::filesystem::path& temporary,
                           std::string_view bytes)
{
    std::string failure = write_synced(temporary, bytes);
    if (!failure.empty()) return failure;
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (!error) return {};
    // A separate code, so the clean-up can't overwrite the rename error being reported.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return "rename: " + error.message();
}

} // namespace durable_file

/*
 * The POSIX side of durable writing: plain descriptors, with fsync before close. The first failing
 * step gives the error text, and later steps still run to release the descriptor.
 */
#include "durable_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace durable_file {

namespace {

std::string describe(const char* step, int error)
{
    return std::string(step) + ": " + std::strerror(error);
}

} // namespace

std::string write_synced(const std::filesystem::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return describe("open", errno);

    std::string failure;
    std::size_t written = 0;
    while (failure.empty() && written < bytes.size()) {
        // write may take only part of the bytes: if 4096 of 10000 go through, the next round sends
        // the remaining 5904. An interrupted call is repeated from the same place.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            failure = describe("write", errno);
        else
            written += std::size_t(n);
    }
    if (failure.empty() && ::fsync(fd) != 0) failure = describe("fsync", errno);
    if (::close(fd) != 0 && failure.empty()) failure = describe("close", errno);
    if (!failure.empty()) ::unlink(path.c_str());
    return failure;
}

std::string sync_file(const std::filesystem::path& path)
{
    // Neither O_CREAT nor O_TRUNC: the content stays, and a missing file is an error.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return describe("open", errno);
    std::string failure;
    if (::fsync(fd) != 0) failure = describe("fsync", errno);
    if (::close(fd) != 0 && failure.empty()) failure = describe("close", errno);
    return failure;
}

} // namespace durable_file

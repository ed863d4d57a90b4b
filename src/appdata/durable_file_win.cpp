/*
 * The Windows side of durable writing, using Win32 handles and FlushFileBuffers. As in a chain,
 * the first failing step supplies the error text, while the handle is closed in every case once it
 * was opened.
 */
#include "durable_file.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace durable_file {

namespace {

std::string describe(const char* step, DWORD error)
{
    return std::string(step) + ": " + std::system_category().message(int(error));
}

} // namespace

std::string write_synced(const std::filesystem::path& path, std::string_view bytes)
{
    // Share mode 0 keeps others from opening the file while it is half written.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return describe("open", GetLastError());

    std::string failure;
    std::size_t written = 0;
    while (failure.empty() && written < bytes.size()) {
        // WriteFile takes a 32-bit length, so large content goes in pieces of at most 1 GiB: 2.5
        // GiB takes three calls.
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &n, nullptr))
            failure = describe("write", GetLastError());
        else
            written += n;
    }
    if (failure.empty() && !FlushFileBuffers(file)) failure = describe("flush", GetLastError());
    if (!CloseHandle(file) && failure.empty()) failure = describe("close", GetLastError());
    // Comes after CloseHandle, since the unshared handle would block the deletion.
    if (!failure.empty()) DeleteFileW(path.c_str());
    return failure;
}

std::string sync_file(const std::filesystem::path& path)
{
    // FlushFileBuffers needs write access, even though nothing is written here.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return describe("open", GetLastError());
    std::string failure;
    if (!FlushFileBuffers(file)) failure = describe("flush", GetLastError());
    if (!CloseHandle(file) && failure.empty()) failure = describe("close", GetLastError());
    return failure;
}

} // namespace durable_file

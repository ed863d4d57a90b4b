#pragma once

// Showing a file in the system's file manager. Plain C++ signatures; one implementation per platform.

#include <filesystem>
#include <string>

namespace platform {

// Opens the file manager at the file's folder with the file selected (Windows: explorer /select,;
// Linux: the freedesktop FileManager1 ShowItems call on the session bus). Returns an error text,
// empty when the file manager took the request; the caller then opens the folder instead.
std::string revealInFileManager(const std::filesystem::path& file);

} // namespace platform

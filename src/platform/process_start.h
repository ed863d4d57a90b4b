#pragma once

// Starting another program that outlives the player: the setup program of an update takes over
// while the player ends. Plain C++ signatures; one implementation per platform.

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Starts `program` with `arguments` (UTF-8, each handed over as exactly one argument) in
// `workingDirectory`, detached from the player: no console or terminal of the player's, a process
// group of its own, no handles inherited; the player does not wait for it. Returns an error text,
// empty when the program was started.
std::string startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingDirectory);

// The file name of an executable called `base` on this platform ("sonveyplayer.exe" on Windows).
std::string executableFileName(const std::string& base);

} // namespace platform

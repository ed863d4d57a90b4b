#pragma once

// The flyout's picture: a song's cover file turned into the stream reference the display updater takes.

#include "smtc_abi_win.h"
#include "winrt_support_win.h"

#include <string>

namespace media_controls::win {

// Nothing for an empty path, a missing, unreadable or oversized file, or a system without the factory.
ComPtr<abi::IRandomAccessStreamReference> thumbnailFor(const std::string& path);

} // namespace media_controls::win

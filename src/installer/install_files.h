#pragma once

// Putting the payload's files into the install folder without ever leaving a half-replaced install:
// everything is unpacked into a staging folder inside the target first, then the new top-level
// items are swapped in by renames. A failure before the swap leaves the previous install as it was.

#include "payload.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace installer {

// Working folders inside the install folder; removed after the swap and by the uninstall.
inline constexpr char STAGING_DIR[] = ".sonveyplayer-staging";
inline constexpr char PREVIOUS_DIR[] = ".sonveyplayer-previous";

// Called after every piece written: the bytes written so far and the entry they belong to.
using CopyProgress = std::function<void(qint64 done, const PayloadEntry& entry)>;

// Installs the opened payload into `target` (created when missing) and records its files in the
// manifest. Replaced: the payload's own top-level items, `_internal`, the earlier product's
// executable and what the previous install's manifest lists; anything else in the folder stays.
// Throws InstallError; returns the names written.
QStringList install_files(Payload& payload, const QString& target, const CopyProgress& progress);

} // namespace installer

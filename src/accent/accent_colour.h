#pragma once

// The accent colour of a cover: a pure computation over image bytes, without the network. The
// player's bridge and the installer windows both take their accent from here.

#include "json_util.h"

#include <QByteArray>

namespace accent {

// {"rgb": [r, g, b], "rgb2": [r, g, b], "hex": "#rrggbb"} from the bytes of any image Qt decodes.
// Throws "unreadable image" when the bytes don't decode.
Json accent_from_bytes(const QByteArray& bytes);

} // namespace accent

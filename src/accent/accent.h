#pragma once

// Accent colours taken from a cover: the pure computation over image bytes (accent_colour.h), and
// the work behind the bridge's accent request (reference to bytes to accent text). Failures are
// thrown as std::runtime_error carrying the short text the bridge logs.

#include "accent_colour.h"
#include "http_client.h"
#include "json_util.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace accent {

inline constexpr std::chrono::milliseconds COVER_TIMEOUT{20000};
inline constexpr char COVER_USER_AGENT[] = "Mozilla/5.0";
// Covers larger than this are refused unread.
inline constexpr qint64 MAX_COVER_BYTES = 6000000;

// The body of a cover's http(s) address, whatever the status, at most MAX_COVER_BYTES. Throws the
// client's message when no answer came or the body is larger.
QByteArray download_cover(const QString& url, http::Client& client);

// The accent result as the page receives it: `{"rgb": [178, 39, 39], ...}`.
QString accentText(const Json& accent);

// The accent text for a cover named by the page: an http(s) URL downloaded through `client`, or a
// path with "/" separators inside `uiDir`. Throws the failure text: "bad cover path" for a path
// that leaves the ui folder, the file's error for a missing or unreadable file, the client's
// message when the download fails, "answer larger than 6000000 bytes", "unreadable image" when the bytes
// don't decode. Blocks; meant for the bridge's task runner.
QString accentForReference(const QString& reference, const QString& uiDir, http::Client& client);

} // namespace accent

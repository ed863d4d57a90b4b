#pragma once

// What Discord is told: the listening activity built from the page's presence payload, and the
// frames of Discord's local IPC protocol. Pure functions; nothing here touches a pipe.

#include "json_util.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace discord_rpc {

inline constexpr std::uint32_t OP_HANDSHAKE = 0;
inline constexpr std::uint32_t OP_FRAME = 1;
inline constexpr std::uint32_t OP_CLOSE = 2;
inline constexpr std::uint32_t OP_PING = 3;
inline constexpr std::uint32_t OP_PONG = 4;

inline constexpr int CLIP_LIMIT = 128;  // characters of details, state and large_text
inline constexpr int IMAGE_LIMIT = 256; // characters of large_image
inline constexpr std::size_t HEADER_BYTES = 8;

// Trimmed; one character gets " ·" appended, nothing becomes "· ·"; then at most 128 characters
// (code points: a pair of surrogates is one character and is never cut in two).
QString clip(const QString& text);

// The activity for a presence payload ({title, artist, album, image, dur, pos, playing}) at `nowMs`
// milliseconds since the Unix epoch. Members missing or of another type count as empty.
Json build_activity(const Json& payload, std::int64_t nowMs);
// The same at the current time.
Json build_activity(const Json& payload);

// The activity with the payload's "line" (the lyric line being sung) as its state, clipped as the
// other texts are, while the song runs; a paused song, or no line, leaves the activity as it is.
Json with_lyric_line(Json activity, const Json& payload);

// Why the page's presence text cannot be used, or nothing when it can: it must be a JSON object
// whose text members (title, artist, album, image) are texts or absent; null is not a text.
std::optional<std::string> presence_problem(std::string_view text, Json* parsed);

// JSON text with every \u escape of a lone surrogate (which a JavaScript string may hold and
// JSON.stringify writes) replaced by \ufffd, so that the text parses; everything else unchanged.
std::string repair_lone_surrogates(std::string_view text);

// One frame: opcode and body length as unsigned 32-bit little-endian integers, then the body as
// UTF-8 JSON with non-ASCII characters written as \u escapes.
std::string encode_frame(std::uint32_t op, const Json& body);
// A frame around body bytes as they are (a pong carries the ping's body back unchanged).
std::string encode_raw_frame(std::uint32_t op, std::string_view body);
// The opcode and body length of a frame header (HEADER_BYTES bytes).
std::pair<std::uint32_t, std::uint32_t> decode_header(const char* header);
// A frame body as JSON: an empty body, text that is not UTF-8 JSON, or JSON that is not an object
// count as an empty object.
Json decode_body(std::string_view body);

} // namespace discord_rpc

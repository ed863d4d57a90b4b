#pragma once

// The song record: the compact object with short keys that describes one catalog song to the page,
// to downloads and to the caches, built from one row of the service's list select. Also the ban
// test that keeps songs with the banned word out of everything the player shows or stores.
// Pure functions; any thread may call them.

#include "json_util.h"
#include "text_clean.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace catalog {

// Ids of the songs whose lyrics the service holds.
using LyricIdSet = std::unordered_set<std::int64_t>;

// The service's category words, in lower case, and the page's categories. Any other word is "misc".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> CAT_MAP = {{
    {"unreleased", "unreleased"},
    {"released", "released"},
    {"recording_session", "sessions"},
    {"remasters", "remasters"},
    {"miscellaneous", "misc"},
}};

// The page's category for the service's `source_category`, compared in lower case; "misc" for
// anything the table doesn't know, empty or not a text.
std::string_view category_for(const Json& sourceCategory);

inline constexpr std::string_view BANNED_WORD = "qorvel";
// The record fields the ban test reads, beside every item of "alt".
inline constexpr std::array<std::string_view, 11> BAN_FIELDS = {
    "title", "author", "prod", "eng", "up", "path", "img", "disp", "src", "loc", "leakType"};

// The song record of one service row, its 27 members in the page's order. A column of the wrong
// type (a number where a text belongs, a list for an id) counts as empty, so one bad row never
// stops a refresh; "src" and "disp" pass on whatever is set, "sub" takes a non-text as its JSON text.
Json normalize_row(const Json& row, const LyricIdSet& lyricIds);

// True when a tested field or an "alt" item holds the banned word in any letter case. Takes song
// records and anything with the same keys (cache files, local songs).
bool banned(const Json& record);

} // namespace catalog

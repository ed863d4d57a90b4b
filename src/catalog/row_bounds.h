#pragma once

// Bounds on one row as the catalog service sent it: a row of thousands of members or a text of
// megabytes would otherwise go on into every record, the served bytes and the cache file.
// Pure functions; any thread may call them.

#include "json_util.h"

#include <cstddef>
#include <string_view>

namespace catalog {

struct RowBounds
{
    std::size_t textBytes = 64 * 1024; // longest text kept, in UTF-8 bytes
    std::size_t members = 10000;       // most members of a row, counted through nested lists and objects
};

struct BoundedRow
{
    bool refused = false; // too many members or a member name past the text bound: not to be used
    int textsCut = 0;     // texts shortened to the bound
};

// The length of the longest start of `text` of at most `maxBytes` bytes that ends on a UTF-8
// character boundary.
std::size_t utf8_prefix_length(std::string_view text, std::size_t maxBytes);

// Counts the row's members (every object member and list item, at any depth) and, unless the row
// has too many or a member name longer than a text may be, cuts each longer text in it to the
// bound on a character boundary.
BoundedRow bound_row(Json& row, const RowBounds& bounds);

} // namespace catalog

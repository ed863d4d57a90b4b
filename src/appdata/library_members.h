#pragma once

// The kinds of library.json's known members, checked as the file is read: a hand-edited or damaged
// file must not hand the page a value of a type it does not expect.

#include "json_util.h"

#include <string>
#include <string_view>
#include <vector>

namespace library_members {

// Brings `value`, read for the top-level member `key`, to the kind that member holds: false when it
// is of another type altogether (the default stays); otherwise the elements that are not of their
// kind are dropped from it. Each problem adds a warning naming it. Members other than the known
// ones, and `settings` (its values are the page's own), are left alone.
bool mend(std::string_view key, Json& value, std::vector<std::string>& warnings);

} // namespace library_members

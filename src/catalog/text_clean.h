#pragma once

// The cleaners for the service's hand-kept texts: credits over several lines, dates written by hand
// with labels, alternate titles as a list or as one text. Song records and detail records share
// them. Pure functions over JSON values; any thread may call them.

#include "json_util.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace catalog {

// The text without Unicode white space at either end.
std::string_view trimmed(std::string_view text);

// Credits and other free text: every run of line breaks, with the white space around it, becomes
// " · ", and spaces and middle dots leave both ends. Null for anything but a text with content.
Json clean_text(const Json& value);

// A hand-written date text in display form: a short text that begins with an ISO date is that
// date; anything else goes line by line, labels and repeated lines dropped, dates in display form,
// joined with " · ". Null for anything but a text with content.
Json clean_date(const Json& value);

// "2019-03-08..." -> "Mar 8, 2019"; the text unchanged when its first 10 characters aren't a
// calendar date. Month names are English whatever the locale.
std::string _fmt_iso(std::string_view text);

// The first argument that yields titles: a list gives its texts and whole numbers, trimmed, blank
// ones and repeats dropped; a text gives itself, trimmed. Missing arguments are nullptr.
// An empty list when nothing yields anything.
Json _first_list(std::initializer_list<const Json*> values);

} // namespace catalog

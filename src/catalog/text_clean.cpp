/*
 * Turns loosely written JSON values into tidy display texts, dates and lists of titles. The public
 * converters share the UTF-8 aware trimming and give null, or an empty list, when nothing usable
 * is left. Free text has its line breaks replaced by a spaced middle dot; a longer date text is
 * split into lines, loses labels and repeats, and is joined again with the same separator. No
 * state is kept between calls, so they can be made in any order.
 */
#include "text_clean.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

namespace catalog {

namespace {

constexpr std::string_view kSeparator = " \u00B7 ";
constexpr std::string_view kMiddleDot = "\u00B7";

// Decodes the UTF-8 sequence at `pos` and stores its byte count in `length`. A malformed byte
// counts as one character that is not white space, so hand-built values cannot derail a scan.
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Set before any return, so a scan moves on by at least one byte even over malformed input.
    // `pos` must lie inside the text.
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t count = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        count = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        cp = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text counts as its lead byte alone, which keeps `pos +
    // length` within the text.
    if (pos + count > text.size()) return 0xFFFD;
    for (std::size_t i = 1; i < count; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (next & 0x3F);
    }
    length = count;
    return cp;
}

// Unicode's White_Space property.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Byte length of the white-space character at `pos`, 0 when there is none.
std::size_t spaceAt(std::string_view text, std::size_t pos)
{
    std::size_t length = 0;
    return isWhiteSpace(decodeAt(text, pos, length)) ? length : 0;
}

// Byte length of the white-space character that ends at `end`, 0 when there is none.
std::size_t spaceBefore(std::string_view text, std::size_t end)
{
    // Steps back over at most three continuation bytes to reach a possible lead byte, as a UTF-8
    // character has four bytes at most. `end` must be above 0.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t length = 0;
    const char32_t c = decodeAt(text, start, length);
    // The decoded character must end exactly at `end`. For a space followed by a stray 0x80,
    // decoding gives length 1, one byte short of `end`, so nothing is trimmed.
    return start + length == end && isWhiteSpace(c) ? length : 0;
}

// Characters, not bytes, decide whether a date text is short: accents count once.
std::size_t characterCount(std::string_view text)
{
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "^\d{4}-\d{2}-\d{2}"
bool beginsWithIsoDate(std::string_view text)
{
    // Checks the shape only: "2021-99-99" passes here and is left to the calendar checks of
    // `_fmt_iso`.
    if (text.size() < 10) return false;
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !isDigit(text[i])) return false;
    }
    return true;
}

int digitsValue(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A line that only names what the next line dates: "Recorded:", "first teased", "DATE :".
bool isLabel(std::string_view line)
{
    static constexpr std::array<std::string_view, 11> kLabels = {
        "recorded",  "released",  "first teased", "teased", "surfaced", "leaked",
        "previewed", "premiered", "preview",      "date",   "added"};
    // The labels must be in lower case, since only the line's letters are folded. A match needs
    // nothing but an optional colon after the label, so "Recorded: 2020" is kept as content, and
    // "previewed" fails on "preview" but matches its own entry.
    for (std::string_view label : kLabels) {
        if (line.size() < label.size()) continue;
        if (!std::equal(label.begin(), label.end(), line.begin(),
                        [](char a, char b) { return a == asciiLower(b); }))
            continue;
        std::string_view rest = trimmed(line.substr(label.size()));
        if (!rest.empty() && rest.front() == ':') rest = trimmed(rest.substr(1));
        if (rest.empty()) return true;
    }
    return false;
}

std::string_view stripSpacesAndDots(std::string_view text)
{
    for (;;) {
        if (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        else if (text.starts_with(kMiddleDot))
            text.remove_prefix(kMiddleDot.size());
        else
            break;
    }
    for (;;) {
        if (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        else if (text.ends_with(kMiddleDot))
            text.remove_suffix(kMiddleDot.size());
        else
            break;
    }
    return text;
}

// Keeps the first of equal texts, in order. The lists are short, but a hostile one must not turn
// the refresh quadratic.
void dropRepeats(std::vector<std::string>& texts)
{
    std::vector<std::string> kept;
    kept.reserve(texts.size());
    // For up to eight texts a plain search of the kept ones is enough, and each text can be moved
    // because it is compared only with `kept`.
    if (texts.size() <= 8) {
        for (std::string& text : texts)
            if (std::find(kept.begin(), kept.end(), text) == kept.end()) kept.push_back(std::move(text));
    } else {
        // The set holds views into `texts`, so here the strings are copied: moving one out would
        // change the characters its view still refers to.
        std::unordered_set<std::string_view> seen;
        for (const std::string& text : texts)
            if (seen.insert(text).second) kept.push_back(text);
    }
    texts = std::move(kept);
}

} // namespace

// The result is a view into the caller's text and must not outlive it. Text made up only of white
// space gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty())
        if (const std::size_t n = spaceAt(text, 0))
            text.remove_prefix(n);
        else
            break;
    while (!text.empty())
        if (const std::size_t n = spaceBefore(text, text.size()))
            text.remove_suffix(n);
        else
            break;
    return text;
}

Json clean_text(const Json& value)
{
    if (!value.is_string()) return nullptr;
    const std::string_view text = trimmed(value.get_ref<const std::string&>());
    std::string out;
    // Without a line break only the ends are tidied; inner spacing stays as it is.
    if (std::none_of(text.begin(), text.end(), isLineBreak)) {
        out.assign(stripSpacesAndDots(text));
        return out.empty() ? Json(nullptr) : Json(std::move(out));
    }
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A whole run of white space goes when it holds a line break, as the white space on both
        // sides of the break belongs to the break.
        std::size_t end = pos;
        bool breaks = false;
        while (end < text.size()) {
            const std::size_t n = spaceAt(text, end);
            if (n == 0) break;
            // CR and LF are single bytes that never occur inside a longer UTF-8 character, so
            // testing the first byte of each white-space character is enough. "A \r\n\r\n B" is
            // one run and becomes "A · B".
            breaks = breaks || isLineBreak(text[end]);
            end += n;
        }
        if (end == pos) {
            std::size_t length = 0;
            decodeAt(text, pos, length);
            end = pos + length;
            breaks = false;
        }
        if (breaks)
            out += kSeparator;
        else
            out.append(text.substr(pos, end - pos));
        pos = end;
    }
    // Dots already in the text can meet inserted separators at the ends: "· Foo\n·" becomes "· Foo
    // · ·" and is stripped to "Foo".
    const std::string_view result = stripSpacesAndDots(out);
    if (result.empty()) return nullptr;
    return std::string(result);
}

// A real date replaces the whole text, so "2021-03-05 (approx.)" gives "Mar 5, 2021". Text without
// a leading date, or with an impossible one such as "2023-02-29", comes back unchanged, note
// included.
std::string _fmt_iso(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!beginsWithIsoDate(text)) return std::string(text);
    const int year = digitsValue(text.substr(0, 4));
    const int month = digitsValue(text.substr(5, 2));
    const int day = digitsValue(text.substr(8, 2));
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month range must be checked before the next line uses it as an index into `kDays`.
    if (year < 1 || month < 1 || month > 12 || day < 1) return std::string(text);
    if (day > kDays[std::size_t(month - 1)] + (month == 2 && leap ? 1 : 0)) return std::string(text);

    std::string out(kMonths[std::size_t(month - 1)]);
    out += ' ';
    out += std::to_string(day);
    out += ", ";
    out += std::to_string(year);
    return out;
}

Json clean_date(const Json& value)
{
    if (!value.is_string()) return nullptr;
    const std::string_view text = trimmed(value.get_ref<const std::string&>());
    if (text.empty()) return nullptr;
    // A short text that begins with a date is that date; anything after it is a note like "(approx.)".
    if (beginsWithIsoDate(text) && characterCount(text) <= 32) return _fmt_iso(text);

    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        std::string_view line = trimmed(text.substr(pos, end - pos));
        // Full stops go before the label test, so "Recorded." is still seen as a label and a line
        // of dots alone disappears. The second trim removes space the stops had hidden, as in "May
        // 2020 .".
        while (!line.empty() && line.back() == '.')
            line.remove_suffix(1);
        line = trimmed(line);
        if (!line.empty() && !isLabel(line))
            lines.push_back(beginsWithIsoDate(line) ? _fmt_iso(line) : std::string(line));
        pos = end;
        // Skips the whole run of breaks, so CR LF pairs and blank lines yield no empty entries.
        while (pos < text.size() && isLineBreak(text[pos]))
            ++pos;
    }

    // Repeats are dropped after formatting, so lines with the same date but different notes
    // collapse into one.
    dropRepeats(lines);
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += kSeparator;
        out += line;
    }
    if (out.empty()) return nullptr;
    return out;
}

// The first value that yields a text wins; later ones are fallbacks and are not merged in. The
// order of the arguments is therefore their priority, and null pointers are skipped.
Json _first_list(std::initializer_list<const Json*> values)
{
    for (const Json* value : values) {
        if (value == nullptr) continue;
        if (value->is_array()) {
            std::vector<std::string> texts;
            // Whole numbers are kept as their digits, so a title 7 becomes "7"; fractions, flags,
            // nulls and nested values are left out.
            for (const Json& item : *value) {
                std::string text;
                if (item.is_string())
                    text = trimmed(item.get_ref<const std::string&>());
                else if (item.is_number_integer())
                    text = item.dump();
                if (!text.empty()) texts.push_back(std::move(text));
            }
            // A list with nothing usable does not end the search: ["", " "] followed by "Demo"
            // gives ["Demo"].
            if (texts.empty()) continue;
            dropRepeats(texts);
            return Json(texts);
        }
        if (value->is_string()) {
            const std::string_view text = trimmed(value->get_ref<const std::string&>());
            if (!text.empty()) return Json::array({std::string(text)});
        }
    }
    return Json::array();
}

} // namespace catalog

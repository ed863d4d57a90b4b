/*
 * Writes JSON values as text in several layouts, strips white space from JSON text, and parses
 * text back behind a depth check. The writers share one policy: invalid UTF-8 is replaced instead
 * of raising an error. compact, indented and unindented hand the whole value to the library, while
 * spaced walks it here. Both parse overloads end in parseChecked, which scans the nesting first.
 * The lookup and whole-number helpers answer unusable input with a null pointer or an empty
 * optional.
 */
#include "json_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace jsonutil {

namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

// An indent of -1 gives one line without white space between tokens. Containers work too: compact
// passes whole values through here.
std::string scalar(const Json& value, Ascii ascii)
{
    return value.dump(-1, ' ', ascii == Ascii::Escape, kReplace);
}

// Printable ASCII other than the quote and the backslash is written as it is in either mode.
bool plainText(const std::string& text)
{
    // Bytes of multi-byte characters fail whether char is signed (negative, so below 0x20) or
    // unsigned (above 0x7e), and leave escaping or replacement to the serializer. An empty string
    // passes and becomes a bare pair of quotes.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
}

// Most keys and values need no escaping; writing those directly spares the library's serializer
// (and its allocations) per value, which dominated large documents. Anything else goes through it.
void writeString(const std::string& text, Ascii ascii, std::string& out)
{
    if (plainText(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += scalar(Json(text), ascii);
    }
}

void writeScalar(const Json& value, Ascii ascii, std::string& out)
{
    // Fits the longest 64-bit numbers, 20 characters for both -9223372036854775808 and
    // 18446744073709551615, so to_chars cannot run out of room and its error code is not checked.
    char digits[24];
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer: {
        const auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>()).ptr;
        out.append(digits, end);
        return;
    }
    case Json::value_t::number_unsigned: {
        const auto end = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>()).ptr;
        out.append(digits, end);
        return;
    }
    case Json::value_t::string:
        writeString(value.get_ref<const std::string&>(), ascii, out);
        return;
    default:
        out += scalar(value, ascii);
    }
}

// Recurses once per nesting level, so stack use grows with the value's depth; a value from
// parseChecked stays within MAX_NESTING. All levels append to one buffer instead of building a
// string each.
void writeSpaced(const Json& value, Ascii ascii, std::string& out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            writeString(it.key(), ascii, out);
            out += ": ";
            writeSpaced(it.value(), ascii, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            writeSpaced(item, ascii, out);
        }
        out += ']';
    } else {
        writeScalar(value, ascii, out);
    }
}

} // namespace

std::string compact(const Json& value, Ascii ascii)
{
    return scalar(value, ascii);
}

std::string spaced(const Json& value, Ascii ascii)
{
    std::string out;
    writeSpaced(value, ascii, out);
    return out;
}

std::string indented(const Json& value, Ascii ascii)
{
    return value.dump(1, ' ', ascii == Ascii::Escape, kReplace);
}

std::string unindented(const Json& value, Ascii ascii)
{
    // An indent of zero is the library's "line breaks only" layout.
    return value.dump(0, ' ', ascii == Ascii::Escape, kReplace);
}

// Makes one pass, counting brackets and copying strings as blocks. With commaDepth 1, {"a": 1,
// "b": [1, 2]} becomes {"a":1,"b":[1,2]}: the comma after the first 1 is recorded at offset 6, the
// one in the array is at depth 2 and is not, and maxDepth receives 2. Nothing is validated.
std::string withoutWhitespace(std::string_view text, int commaDepth, std::vector<std::size_t>* commas,
                              int* maxDepth)
{
    // Written through a pointer and copied a string at a time: this runs over the whole catalog
    // cache at every start.
    std::string out(text.size(), '\0');
    char* const begin = out.data();
    char* to = begin;
    const char* from = text.data();
    const char* const end = from + text.size();
    int depth = 0;
    int deepest = 0;
    while (from < end) {
        const char c = *from++;
        switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            continue;
        case '"': {
            *to++ = c;
            // To the closing quote, escapes and all, in one copy.
            const char* close = from;
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. The length test keeps close from passing end when the backslash is the last
            // byte.
            while (close < end && *close != '"')
                close += *close == '\\' && end - close > 1 ? 2 : 1;
            const char* stop = close < end ? close + 1 : end;
            std::memcpy(to, from, std::size_t(stop - from));
            to += stop - from;
            from = stop;
            continue;
        }
        case '{':
        case '[':
            deepest = std::max(deepest, ++depth);
            break;
        case '}':
        case ']':
            --depth;
            break;
        case ',':
            // The comma is not written yet, so this offset is the comma's own place in the result.
            if (commas && depth == commaDepth) commas->push_back(std::size_t(to - begin));
            break;
        default:
            break;
        }
        *to++ = c;
    }
    out.resize(std::size_t(to - begin));
    if (maxDepth) *maxDepth = deepest;
    return out;
}

// Brackets inside strings are skipped because they do not nest. With limit 2, [[[ is refused at
// its third byte, without reading on.
bool nestedDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit) return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

Parsed parseChecked(std::string_view text)
{
    // Every reader and writer of a value walks it recursively, so depth is refused before parsing.
    if (nestedDeeperThan(text, MAX_NESTING))
        return {std::nullopt, "nested deeper than " + std::to_string(MAX_NESTING) + " levels"};
    // With exceptions off, a syntax error comes back as a discarded value, tested next. The text
    // null is no failure: it gives a real JSON null.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return {std::nullopt, "not valid JSON"};
    return {std::move(value), {}};
}

std::optional<Json> parse(std::string_view text)
{
    return parseChecked(text).value;
}

std::optional<Json> parse(const QByteArray& text)
{
    return parse(std::string_view(text.constData(), std::size_t(text.size())));
}

bool isEmpty(const Json* value)
{
    if (value == nullptr) return true;
    switch (value->type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return true;
    case Json::value_t::boolean:
        return !value->get<bool>();
    case Json::value_t::number_integer:
        return value->get<std::int64_t>() == 0;
    case Json::value_t::number_unsigned:
        return value->get<std::uint64_t>() == 0;
    case Json::value_t::number_float:
        return value->get<double>() == 0.0;
    case Json::value_t::string:
        return value->get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return value->empty();
    }
    return true;
}

// Null pointers count as empty, so results of member can be passed straight in. The chosen value
// is copied.
Json firstNonEmpty(std::initializer_list<const Json*> values)
{
    for (const Json* value : values)
        if (!isEmpty(value)) return *value;
    return nullptr;
}

// The pointer aims into object and is good only while that object lives unchanged. A member
// holding null is still found, giving a pointer to a JSON null.
const Json* member(const Json& object, std::string_view key)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> cutTowardZero(double value)
{
    // NaN has to be caught here: it compares false with both bounds below and would reach the
    // cast, which is undefined for it.
    if (!std::isfinite(value)) return std::nullopt;
    const double cut = std::trunc(value);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (cut >= 9223372036854775808.0 || cut < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

double roundHalfEven(double value, int digits)
{
    if (!std::isfinite(value)) return value;
    if (digits < 0) {
        const double scale = std::pow(10.0, -digits);
        // Rounds to tens, hundreds and so on: 250 with digits -2 becomes 2.5, then 2 in the
        // default rounding mode, then 200.
        return std::nearbyint(value / scale) * scale;
    }
    // The decimal text rounds the double's exact binary value, as Python's round() does: 13.315 is
    // stored just below the half and stays 13.31. Scaling by 100 first would land on the half.
    char text[400];
    // The largest double has 309 digits before the point; with 40 decimals, the point and a sign
    // that is 351 characters, within the buffer.
    const int length = std::snprintf(text, sizeof text, "%.*f", std::min(digits, 40), value);
    if (length <= 0 || length >= int(sizeof text)) return value;
    return std::strtod(text, nullptr);
}

std::optional<std::int64_t> toInt(const Json& value)
{
    // is_number_integer() is true for unsigned numbers too, so those go first: 2^63 and above
    // would otherwise wrap to negative ids.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(raw);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return cutTowardZero(value.get<double>());
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::size_t pos = 0;
        bool negative = false;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
        if (pos == text.size()) return std::nullopt;
        std::int64_t result = 0;
        for (; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (c < '0' || c > '9') return std::nullopt;
            // Checked before multiplying, as signed overflow is undefined. After
            // 922337203685477580, a digit 7 gives the bound 922337203685477580 and passes; an 8
            // gives 922337203685477579 and is refused.
            if (result > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
            result = result * 10 + (c - '0');
        }
        return negative ? -result : result;
    }
    return std::nullopt;
}

} // namespace jsonutil

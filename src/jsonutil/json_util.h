#pragma once

// The JSON styles every file and message of the player uses, and the value helpers the records
// lean on. Records are ordered JSON: member order is part of each format.

#include "indexed_ordered_map.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// nlohmann's ordered_json with an object type that finds members by hash once they are many.
using Json = nlohmann::basic_json<IndexedOrderedMap>;
static_assert(nlohmann::detail::is_ordered_map<Json::object_t>::value);

namespace jsonutil {

enum class Ascii { Keep, Escape };

// `{"a":1,"b":[1,2]}`
std::string compact(const Json& value, Ascii ascii = Ascii::Keep);
// `{"a": 1, "b": [1, 2]}`
std::string spaced(const Json& value, Ascii ascii = Ascii::Keep);
// One space per level, `"a": 1` members, as the listener's files are written.
std::string indented(const Json& value, Ascii ascii = Ascii::Keep);
// A line break after every opening brace or bracket and every comma and before every closing one,
// no indentation, `"a": 1` members; empty containers stay `{}` and `[]`. The lyrics index layout.
std::string unindented(const Json& value, Ascii ascii = Ascii::Keep);

// The text with the white space between tokens removed. For text this program wrote, whose numbers
// and escapes are already spelled as `compact` spells them, that is the compact form, without a
// parse. `commaDepth` > 0 records in `commas` the offsets (in the result) of the commas that
// separate elements nested that deep (1: members of the top-level value); `maxDepth`, when given,
// receives how deep arrays and objects nest.
std::string withoutWhitespace(std::string_view text, int commaDepth = 0,
                              std::vector<std::size_t>* commas = nullptr, int* maxDepth = nullptr);

// Arrays and objects nested deeper than this are refused, wherever the text comes from.
inline constexpr int MAX_NESTING = 64;

// Whether arrays and objects in the text nest deeper than `limit`, without parsing it.
bool nestedDeeperThan(std::string_view text, int limit);

struct Parsed
{
    std::optional<Json> value;
    std::string error; // why there is no value: "not valid JSON", "nested deeper than 64 levels"
};
// Parses UTF-8 JSON text, refusing syntax errors and nesting deeper than MAX_NESTING. Never throws.
Parsed parseChecked(std::string_view text);
// The same, without the reason.
std::optional<Json> parse(std::string_view text);
std::optional<Json> parse(const QByteArray& text);
// The value nlohmann's parser would give, read quickly, or nothing when the text is not plain JSON
// nested at most MAX_NESTING deep (and in the rare cases it leaves to that parser, such as whole
// numbers beyond 64 bits): the caller then parses as usual. Never throws on the text.
std::optional<Json> parseQuick(std::string_view text);

// Missing, null, false, 0, "", [] and {} are empty.
bool isEmpty(const Json* value);
inline bool isEmpty(const Json& value)
{
    return isEmpty(&value);
}
// Truthiness in the sense of "set to something": the opposite of isEmpty.
inline bool isTruthy(const Json& value)
{
    return !isEmpty(&value);
}

// The first argument that is not empty, else null.
Json firstNonEmpty(std::initializer_list<const Json*> values);

// Member lookup that tolerates non-objects; nullptr when absent.
const Json* member(const Json& object, std::string_view key);

// Whole number toward zero of a finite double; nothing for NaN or out of range.
std::optional<std::int64_t> cutTowardZero(double value);
// Rounds the exact value of the double to `digits` decimals, a true half to even ("banker's
// rounding"), as the catalog's numbers are rounded.
double roundHalfEven(double value, int digits = 0);

// Whole number from a JSON whole number, a number with a fraction (cut toward zero) or a text of
// decimal digits (an optional leading minus); nothing otherwise.
std::optional<std::int64_t> toInt(const Json& value);

inline QString toQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
inline std::string toStd(const QString& text)
{
    return text.toStdString();
}
inline QByteArray toBytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace jsonutil

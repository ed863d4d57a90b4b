// What each known member of library.json holds, as the page and the operations read it.

#include "library_members.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace library_members {

namespace {

// A file with thousands of bad entries names the first few and counts the rest.
constexpr std::size_t NAMED_PER_MEMBER = 20;

using Where = std::function<std::string()>;

// The drops of one top-level member, nested ones included.
class Drops
{
public:
    // `warnings` is held by reference and must outlive this object, because the destructor still
    // writes to it.
    Drops(std::string_view member, std::vector<std::string>& warnings) : member(member), warnings(warnings) {}
    Drops(const Drops&) = delete;
    Drops& operator=(const Drops&) = delete;
    // The summary waits for destruction, when the total is known: 25 drops under "likes" give 20
    // named warnings and then "dropped 5 more from likes".
    ~Drops()
    {
        if (count > NAMED_PER_MEMBER)
            warnings.push_back("dropped " + std::to_string(count - NAMED_PER_MEMBER) + " more from " +
                               member);
    }
    void dropped(const Where& where, const char* why)
    {
        // The count rises on each drop, but `where()` runs only for the first 20, so no place text
        // is built for the rest.
        if (++count <= NAMED_PER_MEMBER) warnings.push_back("dropped " + where() + ": " + why);
    }

private:
    std::string member;
    std::vector<std::string>& warnings;
    std::size_t count = 0;
};

// Unsigned values are tested first because those above the signed 64-bit maximum, such as
// 9223372036854775808, would not fit a SongId. Negative integers pass; 5.0 is a float and does
// not.
bool isSongId(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

bool isNumber(const Json& value)
{
    return value.is_number();
}

bool isText(const Json& value)
{
    return value.is_string();
}

bool isTextOrNull(const Json& value)
{
    return value.is_string() || value.is_null();
}

bool required(const Json& object, const char* key, bool (*kind)(const Json&))
{
    const Json* value = jsonutil::member(object, key);
    return value && kind(*value);
}

// Absence is fine, but a present value of the wrong kind still fails the whole element.
bool optional(const Json& object, const char* key, bool (*kind)(const Json&))
{
    const Json* value = jsonutil::member(object, key);
    return !value || kind(*value);
}

// Each check answers why the element is dropped, or nullptr to keep it (perhaps mended itself).
using Check = std::function<const char*(Json& element, const Where& where, Drops& drops)>;

// Compacts the list in place and keeps its order. With [7, "x", 9] as likes, index 1 is dropped, 9
// moves to slot 1 and the list is cut to two. Warnings give the index in the file, since `i`
// counts dropped elements too.
void keepInList(Json& list, const std::string& name, Drops& drops, const Check& check)
{
    auto& items = list.get_ref<Json::array_t&>();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Captures the loop's `i` by reference, so it must be called within this iteration and not
        // stored.
        const Where where = [&] { return name + "[" + std::to_string(i) + "]"; };
        if (const char* why = check(items[i], where, drops)) {
            drops.dropped(where, why);
            continue;
        }
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);
}

void keepInObject(Json& object, const std::string& name, Drops& drops, const Check& check)
{
    std::vector<bool> keep;
    keep.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The key is written as JSON text, so quotes or control characters in it are escaped in
        // the warning.
        const Where where = [&] { return name + "[" + jsonutil::compact(Json(it.key())) + "]"; };
        const char* why = check(it.value(), where, drops);
        if (why) drops.dropped(where, why);
        keep.push_back(!why);
    }
    // Nothing to remove; whatever a check mended inside an element is already in place.
    if (std::find(keep.begin(), keep.end(), false) == keep.end()) return;
    // Built anew rather than erased member by member, which shifts the rest each time.
    auto& members = object.get_ref<Json::object_t&>();
    Json::object_t kept;
    kept.reserve(members.size());
    std::size_t i = 0;
    // `i` must advance for dropped members too, as `keep` holds one flag per member in this same
    // order.
    for (auto& [key, value] : members)
        if (keep[i++]) kept.emplace_back(key, std::move(value));
    members = std::move(kept);
}

// `why` is kept as a bare pointer, so it must outlive the check; string literals do.
Check scalar(bool (*kind)(const Json&), const char* why)
{
    return [kind, why](Json& element, const Where&, Drops&) { return kind(element) ? nullptr : why; };
}

// A wrong shape drops the whole playlist, while a bad song id costs only that entry, named like
// "playlists[2].songs[5]". Both count towards the same limit of 20, and a playlist left with no
// songs stays.
const char* playlist(Json& element, const Where& where, Drops& drops)
{
    if (!element.is_object() || !required(element, "id", isText) || !required(element, "name", isText) ||
        !required(element, "songs", [](const Json& songs) { return songs.is_array(); }) ||
        !optional(element, "created", isNumber) || !optional(element, "updated", isNumber))
        return "not a playlist";
    keepInList(element["songs"], where() + ".songs", drops, scalar(isSongId, "not a song id"));
    return nullptr;
}

const char* play(Json& element, const Where&, Drops&)
{
    const bool valid =
        element.is_object() && required(element, "id", isSongId) && required(element, "at", isNumber);
    return valid ? nullptr : "not a play";
}

const char* download(Json& element, const Where&, Drops&)
{
    const bool valid = element.is_object() && required(element, "path", isText) &&
                       optional(element, "title", isTextOrNull) &&
                       optional(element, "author", isTextOrNull) && optional(element, "size", isNumber) &&
                       optional(element, "at", isNumber);
    return valid ? nullptr : "not a download entry";
}

struct Kind
{
    const char* key;
    Json::value_t type;
    Check check;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> known = {
        {"likes", Json::value_t::array, scalar(isSongId, "not a song id")},
        {"likedAt", Json::value_t::object, scalar(isNumber, "not a number")},
        {"playlists", Json::value_t::array, playlist},
        {"history", Json::value_t::array, play},
        {"playCounts", Json::value_t::object, scalar(isNumber, "not a number")},
        {"downloads", Json::value_t::object, download},
    };
    return known;
}

} // namespace

// True does not mean unchanged: `Library::load` learns of drops from `warnings` alone, and then
// keeps a copy of the file and saves the mended document. A new way of dropping data must
// therefore add a warning as well.
bool mend(std::string_view key, Json& value, std::vector<std::string>& warnings)
{
    const auto& known = kinds();
    const auto kind = std::find_if(known.begin(), known.end(), [&](const Kind& k) { return key == k.key; });
    if (kind == known.end()) return true;
    const bool list = kind->type == Json::value_t::array;
    // Null counts as a wrong type too: "likes": null leaves the default list and adds a warning.
    if (value.type() != kind->type) {
        warnings.push_back(std::string(key) + (list ? " is not a list" : " is not an object") +
                           "; the default is kept");
        return false;
    }
    Drops drops(key, warnings);
    if (list)
        keepInList(value, std::string(key), drops, kind->check);
    else
        keepInObject(value, std::string(key), drops, kind->check);
    return true;
}

} // namespace library_members

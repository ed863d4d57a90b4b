#include "song_record.h"

#include <QString>

#include <algorithm>

namespace catalog {

namespace {

using jsonutil::isEmpty;
using jsonutil::member;

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowerCase(std::string_view text)
{
    if (!isAscii(text)) return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

// A member's text; nothing for a missing member or one that isn't a text.
const std::string* textOf(const Json* value)
{
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::int64_t wholeNumber(const Json* value)
{
    if (isEmpty(value)) return 0;
    return jsonutil::toInt(*value).value_or(0);
}

// A trimmed text, or `fallback` when the member is empty or not a text. A blank text stays blank:
// only a missing title is "Untitled".
std::string trimmedOr(const Json* value, std::string_view fallback)
{
    const std::string* text = textOf(value);
    if (text == nullptr || text->empty()) return std::string(fallback);
    return std::string(trimmed(*text));
}

// 185 -> "3:05"
std::string minutesAndSeconds(std::int64_t seconds)
{
    const std::int64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

// "sub": the subcategory in lower case; a value that isn't a text is taken as its JSON text.
Json subcategory(const Json* subc, const Json* subc2)
{
    const Json* value = isEmpty(subc) ? subc2 : subc;
    if (isEmpty(value)) return nullptr;
    if (const std::string* text = textOf(value)) return lowerCase(*text);
    return lowerCase(jsonutil::compact(*value));
}

bool containsBannedWord(std::string_view text)
{
    if (text.size() < BANNED_WORD.size()) return false;
    for (std::size_t i = 0; i + BANNED_WORD.size() <= text.size(); ++i)
        if (asciiLower(text[i]) == BANNED_WORD[0] &&
            std::equal(BANNED_WORD.begin() + 1, BANNED_WORD.end(), text.begin() + std::ptrdiff_t(i) + 1,
                       [](char word, char c) { return word == asciiLower(c); }))
            return true;
    return false;
}

// A value as text holds the word when one of its texts does: numbers and flags never can, and the
// word cannot span two texts of a list or an object, as quotes stand between them.
bool holdsBannedWord(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return containsBannedWord(value.get_ref<const std::string&>());
    case Json::value_t::array:
        return std::any_of(value.begin(), value.end(), holdsBannedWord);
    case Json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it)
            if (containsBannedWord(it.key()) || holdsBannedWord(it.value())) return true;
        return false;
    default:
        return false;
    }
}

} // namespace

std::string_view category_for(const Json& sourceCategory)
{
    const std::string* text = textOf(&sourceCategory);
    if (text != nullptr)
        for (const auto& [word, category] : CAT_MAP)
            if (text->size() == word.size() && std::equal(word.begin(), word.end(), text->begin(),
                                                          [](char a, char b) { return a == asciiLower(b); }))
                return category;
    return "misc";
}

Json normalize_row(const Json& row, const LyricIdSet& lyricIds)
{
    const auto column = [&row](std::string_view key) { return member(row, key); };
    const auto text = [&column](std::string_view key) {
        const Json* value = column(key);
        return value != nullptr ? clean_text(*value) : Json();
    };
    const auto date = [&column](std::string_view key) {
        const Json* value = column(key);
        return value != nullptr ? clean_date(*value) : Json();
    };

    // The subcategory comes first: a stem is filed under "stems" whatever its category says.
    Json sub = subcategory(column("subc"), column("subc2"));
    const bool stem = sub.is_string() && sub.get_ref<const std::string&>() == "stem";

    const std::int64_t id = wholeNumber(column("id"));
    const std::int64_t dur = wholeNumber(column("duration_seconds"));

    Json len = nullptr;
    if (const std::string* length = textOf(column("length")); length != nullptr && !length->empty())
        len = *length;
    else if (dur > 0)
        len = minutesAndSeconds(dur);

    const std::string* path = textOf(column("song_path"));
    const std::string* img = textOf(column("image_path"));
    const std::string* created = textOf(column("created_at"));
    const std::string era = trimmedOr(column("era"), "");
    const Json* source = column("source");
    const Json* disp = column("disp");
    const Json* wtv = column("wtv");
    const Json* sourceCategory = column("source_category");

    Json record = Json::object();
    record["id"] = id;
    record["title"] = trimmedOr(column("title"), "Untitled");
    record["author"] = trimmedOr(column("author"), "Zephra");
    record["path"] = path != nullptr ? *path : std::string();
    record["img"] = img != nullptr && !img->empty() ? Json(*img) : Json(nullptr);
    record["dur"] = dur;
    record["len"] = std::move(len);
    record["cat"] =
        std::string(stem ? "stems" : category_for(sourceCategory != nullptr ? *sourceCategory : Json()));
    record["era"] = era.empty() ? Json(nullptr) : Json(era);
    record["created"] = created != nullptr ? Json(*created) : Json(nullptr);
    record["plays"] = wholeNumber(column("weekly_plays"));
    record["prod"] = text("producers");
    record["eng"] = text("engineers");
    record["loc"] = text("recording_locations");
    record["rec"] = date("record_dates");
    record["rel"] = date("release_date");
    record["prev"] = date("preview_date");
    record["leaked"] = date("date_leaked");
    record["leakType"] = text("leak_type");
    record["up"] = text("uploaded_by");
    record["src"] = isEmpty(source) ? Json(nullptr) : *source;
    record["alt"] = _first_list({column("alt"), column("alt2")});
    record["disp"] = isEmpty(disp) ? Json(nullptr) : *disp;
    record["sub"] = std::move(sub);
    record["lyr"] = lyricIds.contains(id);
    record["wt"] = wtv != nullptr && !wtv->is_null();
    record["est"] = !isEmpty(column("est"));
    return record;
}

bool banned(const Json& record)
{
    for (std::string_view field : BAN_FIELDS)
        if (const Json* value = member(record, field); value != nullptr && holdsBannedWord(*value))
            return true;
    // "alt" is a list of titles in every record the player makes; a lone text is still tested whole.
    const Json* alt = member(record, "alt");
    return alt != nullptr && holdsBannedWord(*alt);
}

} // namespace catalog

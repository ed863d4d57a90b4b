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

// The list select's columns, in the order the service sends them.
enum Column : std::size_t {
    Id,
    Title,
    Author,
    SongPath,
    ImagePath,
    DurationSeconds,
    Length,
    SourceCategory,
    Era,
    CreatedAt,
    WeeklyPlays,
    Producers,
    Engineers,
    RecordingLocations,
    RecordDates,
    ReleaseDate,
    PreviewDate,
    DateLeaked,
    LeakType,
    UploadedBy,
    Source,
    Alt,
    Alt2,
    Disp,
    Subc,
    Subc2,
    Wtv,
    Est,
    ColumnCount
};
constexpr std::array<std::string_view, ColumnCount> kColumnNames = {"id",           "title",
                                                                    "author",       "song_path",
                                                                    "image_path",   "duration_seconds",
                                                                    "length",       "source_category",
                                                                    "era",          "created_at",
                                                                    "weekly_plays", "producers",
                                                                    "engineers",    "recording_locations",
                                                                    "record_dates", "release_date",
                                                                    "preview_date", "date_leaked",
                                                                    "leak_type",    "uploaded_by",
                                                                    "source",       "alt",
                                                                    "alt2",         "disp",
                                                                    "subc",         "subc2",
                                                                    "wtv",          "est"};

// Every column of a row in one pass. The service sends them in select order, so the next name is
// tried first; rows in any other order still work.
std::array<const Json*, ColumnCount> columnsOf(const Json& row)
{
    std::array<const Json*, ColumnCount> columns{};
    if (!row.is_object()) return columns;
    std::size_t next = 0;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const std::string& key = it.key();
        std::size_t index = next;
        if (index >= ColumnCount || key != kColumnNames[index])
            index =
                std::size_t(std::find(kColumnNames.begin(), kColumnNames.end(), key) - kColumnNames.begin());
        if (index == ColumnCount) continue;
        columns[index] = &it.value();
        next = index + 1;
    }
    return columns;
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
    const std::array<const Json*, ColumnCount> columns = columnsOf(row);
    const auto column = [&columns](Column name) { return columns[name]; };
    const auto text = [&columns](Column name) { return columns[name] ? clean_text(*columns[name]) : Json(); };
    const auto date = [&columns](Column name) { return columns[name] ? clean_date(*columns[name]) : Json(); };

    // The subcategory comes first: a stem is filed under "stems" whatever its category says.
    Json sub = subcategory(column(Subc), column(Subc2));
    const bool stem = sub.is_string() && sub.get_ref<const std::string&>() == "stem";

    const std::int64_t id = wholeNumber(column(Id));
    const std::int64_t dur = wholeNumber(column(DurationSeconds));

    Json len = nullptr;
    if (const std::string* length = textOf(column(Length)); length != nullptr && !length->empty())
        len = *length;
    else if (dur > 0)
        len = minutesAndSeconds(dur);

    const std::string* path = textOf(column(SongPath));
    const std::string* img = textOf(column(ImagePath));
    const std::string* created = textOf(column(CreatedAt));
    const std::string era = trimmedOr(column(Era), "");
    const Json* source = column(Source);
    const Json* disp = column(Disp);
    const Json* wtv = column(Wtv);
    const Json* sourceCategory = column(SourceCategory);

    // The members go straight to the end of the ordered object: every key is new, and a refresh
    // builds thousands of records.
    Json record = Json::object();
    auto& members = record.get_ref<Json::object_t&>();
    members.reserve(27);
    const auto add = [&members](const char* key, Json value) { members.emplace_back(key, std::move(value)); };
    add("id", id);
    add("title", trimmedOr(column(Title), "Untitled"));
    add("author", trimmedOr(column(Author), "Zephra"));
    add("path", path != nullptr ? *path : std::string());
    add("img", img != nullptr && !img->empty() ? Json(*img) : Json(nullptr));
    add("dur", dur);
    add("len", std::move(len));
    add("cat",
        std::string(stem ? "stems" : category_for(sourceCategory != nullptr ? *sourceCategory : Json())));
    add("era", era.empty() ? Json(nullptr) : Json(era));
    add("created", created != nullptr ? Json(*created) : Json(nullptr));
    add("plays", wholeNumber(column(WeeklyPlays)));
    add("prod", text(Producers));
    add("eng", text(Engineers));
    add("loc", text(RecordingLocations));
    add("rec", date(RecordDates));
    add("rel", date(ReleaseDate));
    add("prev", date(PreviewDate));
    add("leaked", date(DateLeaked));
    add("leakType", text(LeakType));
    add("up", text(UploadedBy));
    add("src", isEmpty(source) ? Json(nullptr) : *source);
    add("alt", _first_list({column(Alt), column(Alt2)}));
    add("disp", isEmpty(disp) ? Json(nullptr) : *disp);
    add("sub", std::move(sub));
    add("lyr", lyricIds.contains(id));
    add("wt", wtv != nullptr && !wtv->is_null());
    add("est", !isEmpty(column(Est)));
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

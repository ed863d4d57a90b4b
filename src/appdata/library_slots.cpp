/*
 * Turns the JSON text of the playlist calls into typed ids and changes, passes them to the library
 * and gives its answer back as JSON text. Parsing ends before the library is touched, so a refused
 * update changes and saves nothing. The two calls differ on bad ids: creating goes on with an
 * empty list, updating is refused.
 */
#include "library_slots.h"

namespace library_slots {

namespace {

// The ids of a list member; nothing when one of them cannot be converted.
std::optional<std::vector<SongId>> idList(const Json& list)
{
    // All or nothing: in [1, "x"] the second element fails and the 1 is dropped with it.
    if (!list.is_array()) return std::nullopt;
    std::vector<SongId> ids;
    ids.reserve(list.size());
    for (const Json& item : list) {
        const auto id = jsonutil::toInt(item);
        if (!id) return std::nullopt;
        ids.push_back(*id);
    }
    return ids;
}

std::optional<Json> parseText(const QString& text, const char* whenEmpty)
{
    return jsonutil::parse(text.isEmpty() ? QByteArray(whenEmpty) : text.toUtf8());
}

} // namespace

std::vector<SongId> playlist_ids(const QString& idsJson)
{
    const std::optional<Json> parsed = parseText(idsJson, "[]");
    if (!parsed) return {};
    return idList(*parsed).value_or(std::vector<SongId>{});
}

std::optional<PlaylistChanges> playlist_changes(const Json& changes)
{
    if (!changes.is_object()) return std::nullopt;
    PlaylistChanges result;
    // A null name counts as absent; one of another type is taken as its JSON text, so 5 becomes
    // "5".
    if (const Json* name = jsonutil::member(changes, "name"); name && !name->is_null()) {
        result.name = name->is_string() ? jsonutil::toQString(name->get<std::string>())
                                        : jsonutil::toQString(jsonutil::compact(*name));
    }
    // An absent or null `songs` leaves the playlist's list alone, whereas [] is a real value that
    // empties it.
    if (const Json* songs = jsonutil::member(changes, "songs"); songs && !songs->is_null()) {
        result.songs = idList(*songs);
        if (!result.songs) return std::nullopt;
    }
    for (auto [key, target] : {std::pair{"add", &result.add}, std::pair{"remove", &result.remove}}) {
        const Json* list = jsonutil::member(changes, key);
        if (jsonutil::isEmpty(list)) continue;
        auto ids = idList(*list);
        if (!ids) return std::nullopt;
        *target = std::move(*ids);
    }
    return result;
}

std::optional<PlaylistChanges> playlist_changes(const QString& changesJson)
{
    const std::optional<Json> parsed = parseText(changesJson, "{}");
    // Empty changes still reach the library, which renews the playlist's `updated` time and saves.
    // "[1]" does parse, so the object check refuses it instead.
    if (!parsed) return PlaylistChanges{};
    return playlist_changes(*parsed);
}

QString createPlaylist(Library& library, const QString& name, const QString& idsJson)
{
    return jsonutil::toQString(jsonutil::compact(library.create_playlist(name, playlist_ids(idsJson))));
}

QString updatePlaylist(Library& library, const QString& playlistId, const QString& changesJson)
{
    const std::optional<PlaylistChanges> changes = playlist_changes(changesJson);
    if (!changes) return {};
    const std::optional<Json> playlist = library.update_playlist(playlistId.toStdString(), *changes);
    return playlist ? jsonutil::toQString(jsonutil::compact(*playlist)) : QString();
}

} // namespace library_slots

// The listener's songs: likes, playlists, plays and downloads.

#include "library.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace {

double now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string idKey(SongId id)
{
    return std::to_string(id);
}

// Keeps the first place of each id: [3, 1, 3, 2] becomes [3, 1, 2].
Json uniqueIds(const std::vector<SongId>& ids)
{
    Json songs = Json::array();
    std::unordered_set<SongId> seen;
    seen.reserve(ids.size());
    for (SongId id : ids)
        if (seen.insert(id).second) songs.push_back(id);
    return songs;
}

// The Id128 form has no braces or dashes, so the first 12 characters are all hex digits.
std::string newPlaylistId()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
}

} // namespace

// `likes` and `likedAt` change together, so an id added here has its time and one removed loses
// it. Repeating the present state keeps the first time but still saves.
void Library::set_liked(SongId id, bool liked)
{
    std::lock_guard guard(lock);
    Json& likes = member("likes", Json::value_t::array);
    Json& likedAt = member("likedAt", Json::value_t::object);
    const Json songId = id;
    const bool present = std::find(likes.begin(), likes.end(), songId) != likes.end();
    if (liked && !present) {
        likes.push_back(songId);
        likedAt[idKey(id)] = now();
    } else if (!liked && present) {
        // Removes every occurrence, so an id listed twice in the file does not stay liked.
        likes.erase(std::remove(likes.begin(), likes.end(), songId), likes.end());
        likedAt.erase(idKey(id));
    }
    saveAfterChange();
}

// Returns a copy of the new entry, so later changes to the library do not show in it. A name of
// blanks only becomes "New Playlist", and both times come from one clock reading, so they start
// equal.
Json Library::create_playlist(const QString& name, const std::vector<SongId>& songIds)
{
    std::lock_guard guard(lock);
    const QString trimmed = name.trimmed();
    const double created = now();
    Json playlist = Json::object();
    playlist["id"] = newPlaylistId();
    playlist["name"] = trimmed.isEmpty() ? std::string("New Playlist") : trimmed.toStdString();
    playlist["songs"] = uniqueIds(songIds);
    playlist["created"] = created;
    playlist["updated"] = created;
    member("playlists", Json::value_t::array).push_back(playlist);
    saveAfterChange();
    return playlist;
}

// Applies the changes in a fixed order: name, whole list, additions, removals. With songs [1, 2],
// add [2, 3] and remove [1] the result is [2, 3]; an id in both `add` and `remove` ends up absent.
// An unknown playlist returns before anything is changed or saved.
std::optional<Json> Library::update_playlist(const std::string& playlistId, const PlaylistChanges& changes)
{
    std::lock_guard guard(lock);
    Json& playlists = member("playlists", Json::value_t::array);
    const auto found = std::find_if(playlists.begin(), playlists.end(), [&](const Json& playlist) {
        const Json* id = jsonutil::member(playlist, "id");
        return id && id->is_string() && id->get_ref<const std::string&>() == playlistId;
    });
    if (found == playlists.end()) return std::nullopt;
    Json& playlist = *found;

    if (changes.name) {
        const QString trimmed = changes.name->trimmed();
        // A blank name is ignored and the old one stays.
        if (!trimmed.isEmpty()) playlist["name"] = trimmed.toStdString();
    }
    if (changes.songs) playlist["songs"] = uniqueIds(*changes.songs);
    // A missing member is created as null here, and the next line turns that, or any other type,
    // into an empty list that the steps below can work on.
    Json& songs = playlist["songs"];
    if (!songs.is_array()) songs = Json::array();
    if (!changes.add.empty()) {
        // Starts with the ids already listed and grows with each addition, so neither a song in
        // the list nor a repeat within `add` goes in twice.
        std::unordered_set<SongId> present;
        for (const Json& song : songs)
            if (const auto id = jsonutil::toInt(song)) present.insert(*id);
        for (SongId id : changes.add)
            if (present.insert(id).second) songs.push_back(id);
    }
    if (!changes.remove.empty()) {
        const std::unordered_set<SongId> removed(changes.remove.begin(), changes.remove.end());
        songs.erase(std::remove_if(songs.begin(), songs.end(),
                                   [&](const Json& song) {
                                       const auto id = jsonutil::toInt(song);
                                       // An entry that cannot be read as an id matches nothing and
                                       // stays.
                                       return id && removed.count(*id);
                                   }),
                    songs.end());
    }
    playlist["updated"] = now();
    saveAfterChange();
    return playlist;
}

// Returns whether a playlist had this id. The library is saved either way.
bool Library::delete_playlist(const std::string& playlistId)
{
    std::lock_guard guard(lock);
    Json& playlists = member("playlists", Json::value_t::array);
    const auto kept = std::remove_if(playlists.begin(), playlists.end(), [&](const Json& playlist) {
        const Json* id = jsonutil::member(playlist, "id");
        return id && id->is_string() && id->get_ref<const std::string&>() == playlistId;
    });
    const bool removed = kept != playlists.end();
    playlists.erase(kept, playlists.end());
    saveAfterChange();
    return removed;
}

void Library::record_play(SongId id)
{
    std::lock_guard guard(lock);
    Json& history = member("history", Json::value_t::array);
    Json play = Json::object();
    play["id"] = id;
    play["at"] = now();
    history.push_back(std::move(play));
    // New plays go to the end, so the surplus is cut from the front, oldest first. A longer
    // history read from the file shrinks to the limit in one go.
    if (history.size() > MAX_HISTORY)
        history.erase(history.begin(), history.begin() + std::ptrdiff_t(history.size() - MAX_HISTORY));
    Json& counts = member("playCounts", Json::value_t::object);
    Json& count = counts[idKey(id)];
    // A count that is missing or cannot be read as a number starts at 0, so this play makes it 1.
    count = jsonutil::toInt(count).value_or(0) + 1;
    saveAfterChange();
}

// Without an entry the download is forgotten; for an id that has none the erase does nothing.
void Library::set_download(SongId id, const std::optional<Json>& entry)
{
    std::lock_guard guard(lock);
    Json& downloads = member("downloads", Json::value_t::object);
    if (entry)
        downloads[idKey(id)] = *entry;
    else
        downloads.erase(idKey(id));
    saveAfterChange();
}

// Drops the downloads whose file no longer exists or whose entry names no path, and saves only if
// there were some.
void Library::prune_downloads()
{
    std::lock_guard guard(lock);
    Json& downloads = member("downloads", Json::value_t::object);
    // The ids are collected first, because erasing inside the loop would invalidate the iterator
    // it walks with.
    std::vector<std::string> gone;
    for (const auto& [id, entry] : downloads.items()) {
        const Json* path = jsonutil::member(entry, "path");
        const bool exists = path && path->is_string() && !path->get_ref<const std::string&>().empty() &&
                            QFileInfo::exists(jsonutil::toQString(path->get<std::string>()));
        if (!exists) gone.push_back(id);
    }
    if (gone.empty()) return;
    for (const std::string& id : gone)
        downloads.erase(id);
    saveAfterChange();
}

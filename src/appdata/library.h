#pragma once

// The listener's own data: likes, playlists, plays, downloads and settings, kept in library.json as
// one JSON document and written back in full, atomically, after every change.

#include "json_util.h"
#include "paths.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CredentialStore;

using SongId = std::int64_t;

// The settings map's defaults with `downloadDir` set to `musicDir`.
Json make_default_settings(const QString& musicDir);
// This run's defaults: fixed by the first call, with the default music folder of that moment.
const Json& DEFAULT_SETTINGS();

// Settings whose values live in the credential store; library.json always holds "" for them.
inline constexpr const char* SECRET_SETTINGS[] = {"lastfmSecret", "lastfmSession"};

// The changes `update_playlist` applies, each optional, in member order.
struct PlaylistChanges
{
    std::optional<QString> name;
    std::optional<std::vector<SongId>> songs;
    std::vector<SongId> add;
    std::vector<SongId> remove;
};

class Library
{
public:
    static constexpr std::size_t MAX_HISTORY = 500;

    // Loads `path` over the defaults. Without a credential store the platform's own is used.
    explicit Library(QString path = paths::LIBRARY_FILE(), const Json& defaults = DEFAULT_SETTINGS(),
                     std::shared_ptr<CredentialStore> credentials = {});
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The whole document and its live settings object; reads take no lock and see later changes.
    const Json& document() const { return doc; }
    const Json& settings() const;
    const QString& path() const { return filePath; }

    // Every changing operation saves before it returns. A failed save throws std::runtime_error with
    // the reason; the change stays in memory and the previous file is left as it was.
    void save();
    void set_liked(SongId id, bool liked);
    Json create_playlist(const QString& name, const std::vector<SongId>& songIds = {});
    // Nothing (and no save) when no playlist has that id.
    std::optional<Json> update_playlist(const std::string& playlistId, const PlaylistChanges& changes);
    bool delete_playlist(const std::string& playlistId);
    void record_play(SongId id);
    void set_download(SongId id, const std::optional<Json>& entry);
    void prune_downloads();
    void set_setting(const std::string& key, const Json& value);

private:
    void load();
    void take_credentials();
    void adopt_old_music_dir();
    Json& member(const char* key, Json::value_t type);
    Json& mutableSettings();

    QString filePath;
    std::shared_ptr<CredentialStore> credentials;
    Json doc;
    std::recursive_mutex lock;
};

#pragma once

// The listener's own data: likes, playlists, plays, downloads and settings, kept in library.json as
// one JSON document and written back in full, atomically, after every change.

#include "json_util.h"
#include "paths.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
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
    // With `credentialsLater` the secret settings stay empty until `take_credentials` is called, so
    // that the start does not wait for the store.
    explicit Library(QString path = paths::LIBRARY_FILE(), const Json& defaults = DEFAULT_SETTINGS(),
                     std::shared_ptr<CredentialStore> credentials = {}, bool credentialsLater = false);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The whole document and its live settings object; reads take no lock and see later changes.
    const Json& document() const { return doc; }
    const Json& settings() const;
    const QString& path() const { return filePath; }

    // Writes the whole document now. A failed save throws `LibrarySaveError`; the previous file is
    // left as it was.
    void save();

    // Every changing operation below saves before it returns. A save that fails there does not
    // throw: the change stays in memory and reaches the file with the next save that succeeds, and
    // the outcome goes to the save report (an empty text when a save went through).
    using SaveReport = std::function<void(const QString& failure)>;
    void set_save_report(SaveReport report);
    // Whether the last save failed, so the document holds changes the file lacks.
    bool unsaved() const { return lastSaveFailed; }
    // Whether secrets are still on their way into the credential store.
    bool secret_writes_pending() const;

    void set_liked(SongId id, bool liked);
    Json create_playlist(const QString& name, const std::vector<SongId>& songIds = {});
    // Nothing (and no save) when no playlist has that id.
    std::optional<Json> update_playlist(const std::string& playlistId, const PlaylistChanges& changes);
    bool delete_playlist(const std::string& playlistId);
    void record_play(SongId id);
    void set_download(SongId id, const std::optional<Json>& entry);
    void prune_downloads();
    void set_setting(const std::string& key, const Json& value);

    // Fills the secret settings from the credential store without waiting for it; `done` runs on
    // this thread once every one has answered (at once with a store that answers at once).
    void take_credentials(std::function<void()> done);

private:
    struct SecretWrites;

    void load();
    void saveAfterChange();
    void queueSecretWrite(const QString& key, const QString& value);
    static void startSecretWrite(const std::shared_ptr<CredentialStore>& store,
                                 const std::shared_ptr<SecretWrites>& writes, const QString& key,
                                 const QString& value);
    // `wait`: block on each read rather than let the store answer later.
    void take_credentials(std::function<void()> done, bool wait);
    void adopt_old_music_dir();
    Json& member(const char* key, Json::value_t type);
    Json& mutableSettings();

    QString filePath;
    std::shared_ptr<CredentialStore> credentials;
    Json doc;
    std::recursive_mutex lock;
    SaveReport saveReport;
    bool lastSaveFailed = false;
    std::shared_ptr<SecretWrites> secretWrites;
};

// A save that failed; `reason` is the short lower-case cause ("no space left on device").
class LibrarySaveError : public std::runtime_error
{
public:
    LibrarySaveError(const std::string& message, QString reason)
        : std::runtime_error(message), m_reason(std::move(reason))
    {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

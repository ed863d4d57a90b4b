#include "credential_store.h"
#include "durable_file.h"
#include "library.h"
#include "logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

namespace {

constexpr int SECRET_WRITE_WAIT_MS = 5000;

double now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string idKey(SongId id)
{
    return std::to_string(id);
}

std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

bool isSecret(std::string_view key)
{
    return std::any_of(std::begin(SECRET_SETTINGS), std::end(SECRET_SETTINGS),
                       [&](const char* secret) { return key == secret; });
}

Json uniqueIds(const std::vector<SongId>& ids)
{
    Json songs = Json::array();
    std::unordered_set<SongId> seen;
    seen.reserve(ids.size());
    for (SongId id : ids)
        if (seen.insert(id).second) songs.push_back(id);
    return songs;
}

std::string newPlaylistId()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
}

// "open: No space left on device" → "no space left on device": the cause, as the listener reads it.
QString shortReason(const std::string& failure)
{
    const std::size_t colon = failure.rfind(": ");
    QString reason = QString::fromStdString(colon == std::string::npos ? failure : failure.substr(colon + 2));
    if (!reason.isEmpty()) reason[0] = reason[0].toLower();
    return reason;
}

void warnStoreUnavailable(const QString& reason)
{
    qCWarning(lcApp,
              "credential store unavailable (%s): last.fm credentials are kept in memory for this run only",
              qUtf8Printable(reason));
}

} // namespace

Json make_default_settings(const QString& musicDir)
{
    Json settings = Json::object();
    settings["downloadDir"] = QDir::toNativeSeparators(musicDir).toStdString();
    settings["volume"] = 0.8;
    settings["muted"] = false;
    settings["shuffle"] = false;
    settings["repeat"] = "off";
    settings["glass"] = "full";
    settings["rightPanel"] = "lyrics";
    settings["rightPanelOpen"] = true;
    settings["sidebarCollapsed"] = false;
    settings["tagAudio"] = true;
    settings["discordEnabled"] = true;
    settings["discordClientId"] = SONVEY_DISCORD_CLIENT_ID;
    settings["lastfmEnabled"] = true;
    settings["lastfmApiKey"] = "";
    settings["lastfmSecret"] = "";
    settings["lastfmSession"] = "";
    settings["lastfmUser"] = "";
    settings["localFolders"] = Json::array();
    settings["windowGeometry"] = nullptr;
    settings["windowMaximized"] = false;
    settings["autoUpdate"] = true;
    return settings;
}

const Json& DEFAULT_SETTINGS()
{
    static const Json defaults = make_default_settings(paths::default_music_dir());
    return defaults;
}

// Per secret: whether a write is with the store, and the value to write once it answered. Only the
// latest value waits, so the store ends with what the listener set last and writes never overlap.
struct Library::SecretWrites
{
    struct Slot
    {
        bool busy = false;
        std::optional<QString> next;
    };
    std::map<QString, Slot> byKey;

    bool pending() const
    {
        return std::any_of(byKey.begin(), byKey.end(), [](const auto& entry) { return entry.second.busy; });
    }
};

void Library::startSecretWrite(const std::shared_ptr<CredentialStore>& store,
                               const std::shared_ptr<SecretWrites>& writes, const QString& key,
                               const QString& value)
{
    writes->byKey[key].busy = true;
    std::weak_ptr<SecretWrites> alive = writes;
    store->store(key, value, [store, alive, key](const CredentialStore::Result& result) {
        if (!result.ok) warnStoreUnavailable(result.error);
        const auto writes = alive.lock();
        if (!writes) return;
        auto& slot = writes->byKey[key];
        slot.busy = false;
        if (slot.next) startSecretWrite(store, writes, key, *std::exchange(slot.next, std::nullopt));
    });
}

Library::Library(QString path, const Json& defaults, std::shared_ptr<CredentialStore> store)
    : filePath(std::move(path)),
      credentials(store ? std::move(store) : std::make_shared<KeychainCredentialStore>()),
      secretWrites(std::make_shared<SecretWrites>())
{
    doc = Json::object();
    doc["likes"] = Json::array();
    doc["likedAt"] = Json::object();
    doc["playlists"] = Json::array();
    doc["history"] = Json::array();
    doc["playCounts"] = Json::object();
    doc["downloads"] = Json::object();
    doc["settings"] = defaults.is_object() ? defaults : Json::object();
    load();
    take_credentials();
    adopt_old_music_dir();
}

// A secret set just before quitting must still reach the store: wait for it, a little.
Library::~Library()
{
    if (!secretWrites->pending() || !QCoreApplication::instance()) return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!secretWrites->pending()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(SECRET_WRITE_WAIT_MS, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool Library::secret_writes_pending() const
{
    return secretWrites->pending();
}

void Library::set_save_report(SaveReport report)
{
    saveReport = std::move(report);
}

const Json& Library::settings() const
{
    return doc.at("settings");
}

Json& Library::mutableSettings()
{
    return doc["settings"];
}

// A hand-edited file may hold any type under a known member; the operations start that member afresh
// rather than fail on every call.
Json& Library::member(const char* key, Json::value_t type)
{
    Json& value = doc[key];
    if (value.type() != type) value = Json(type);
    return value;
}

void Library::load()
{
    if (!QFileInfo::exists(filePath)) return;

    QString failure;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString());
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        const jsonutil::Parsed checked =
            jsonutil::parseChecked(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        const std::optional<Json>& parsed = checked.value;
        if (!parsed) {
            failure = QStringLiteral("%1 is %2").arg(filePath, QString::fromStdString(checked.error));
        } else if (!parsed->is_object()) {
            failure = QStringLiteral("%1: top level is not an object").arg(filePath);
        } else {
            for (const auto& [key, value] : parsed->items()) {
                if (key != "settings") {
                    doc[key] = value;
                    continue;
                }
                if (jsonutil::isEmpty(value)) continue;
                if (!value.is_object()) {
                    failure = QStringLiteral("%1: settings is not an object").arg(filePath);
                    break;
                }
                Json& settings = mutableSettings();
                for (const auto& [settingKey, settingValue] : value.items())
                    settings[settingKey] = settingValue;
            }
        }
    }
    if (failure.isEmpty()) return;

    // Never deleted: the listener may want it back. The next save writes a fresh file.
    const QString aside = QFileInfo(filePath).dir().filePath(
        QStringLiteral("library.corrupt-%1.json").arg(QDateTime::currentSecsSinceEpoch()));
    QFile::rename(filePath, aside);
    qCWarning(lcApp, "library load failed: %s", qUtf8Printable(failure));
}

// Values from the credential store fill the secret settings. A value still found in the file (an
// earlier version kept it there) wins, moves into the store and leaves the file at once.
void Library::take_credentials()
{
    Json& settings = mutableSettings();
    bool foundInFile = false;
    QString storeFailure;
    for (const char* key : SECRET_SETTINGS) {
        Json& value = settings[key];
        const QString name = QString::fromLatin1(key);
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
            foundInFile = true;
            queueSecretWrite(name, jsonutil::toQString(value.get<std::string>()));
            continue;
        }
        const auto result = credentials->read(name);
        if (!result.ok) storeFailure = result.error;
        value = result.value ? result.value->toStdString() : std::string();
    }
    if (!storeFailure.isEmpty()) warnStoreUnavailable(storeFailure);
    if (foundInFile) saveAfterChange();
}

// One-time move of the previous product's default download folder to ours.
void Library::adopt_old_music_dir()
{
    const Json* current = jsonutil::member(settings(), "downloadDir");
    QString downloadDir =
        current && current->is_string() ? jsonutil::toQString(current->get<std::string>()) : QString();
    while (downloadDir.endsWith('/') || downloadDir.endsWith('\\'))
        downloadDir.chop(1);

    const QString oldDir = QDir::toNativeSeparators(paths::old_music_dir());
    const QString newDir = QDir::toNativeSeparators(paths::default_music_dir());
    if (QDir::toNativeSeparators(downloadDir).toLower() != oldDir.toLower()) return;
    if (!QFileInfo(oldDir).isDir()) return;
    if (!QFileInfo::exists(newDir)) {
        if (!QDir().rename(oldDir, newDir)) return;
    } else if (!QDir(oldDir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        return;
    }

    std::lock_guard guard(lock);
    mutableSettings()["downloadDir"] = newDir.toStdString();
    for (auto& [id, entry] : member("downloads", Json::value_t::object).items()) {
        Json* path = entry.is_object() && entry.contains("path") ? &entry["path"] : nullptr;
        if (!path || !path->is_string()) continue;
        const QString text = jsonutil::toQString(path->get<std::string>());
        // Only paths inside the folder: a sibling such as "Zephra Korrin 2" keeps its path.
        if (!text.startsWith(oldDir, Qt::CaseInsensitive)) continue;
        if (text.size() > oldDir.size() && text[oldDir.size()] != '/' && text[oldDir.size()] != '\\')
            continue;
        *path = (newDir + text.mid(oldDir.size())).toStdString();
    }
    saveAfterChange();
}

void Library::save()
{
    std::lock_guard guard(lock);
    Json written = doc;
    Json& settings = written["settings"];
    for (const char* key : SECRET_SETTINGS)
        settings[key] = "";
    const std::string bytes = jsonutil::indented(written);

    const std::filesystem::path target = toPath(filePath);
    const std::filesystem::path temporary = target.parent_path() / "library.tmp";
    const std::string failure = durable_file::replace_synced(target, temporary, bytes);
    if (!failure.empty())
        throw LibrarySaveError("cannot save " + QDir::toNativeSeparators(filePath).toStdString() + ": " +
                                   failure,
                               shortReason(failure));
}

void Library::saveAfterChange()
{
    std::lock_guard guard(lock);
    QString failure;
    try {
        save();
    } catch (const LibrarySaveError& error) {
        failure = error.reason();
        logging::error(lcApp(), "library save failed: %s", error.what());
    }
    lastSaveFailed = !failure.isEmpty();
    if (saveReport) saveReport(failure);
}

void Library::queueSecretWrite(const QString& key, const QString& value)
{
    auto& slot = secretWrites->byKey[key];
    if (slot.busy)
        slot.next = value;
    else
        startSecretWrite(credentials, secretWrites, key, value);
}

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
        likes.erase(std::remove(likes.begin(), likes.end(), songId), likes.end());
        likedAt.erase(idKey(id));
    }
    saveAfterChange();
}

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
        if (!trimmed.isEmpty()) playlist["name"] = trimmed.toStdString();
    }
    if (changes.songs) playlist["songs"] = uniqueIds(*changes.songs);
    Json& songs = playlist["songs"];
    if (!songs.is_array()) songs = Json::array();
    if (!changes.add.empty()) {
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
                                       return id && removed.count(*id);
                                   }),
                    songs.end());
    }
    playlist["updated"] = now();
    saveAfterChange();
    return playlist;
}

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
    if (history.size() > MAX_HISTORY)
        history.erase(history.begin(), history.begin() + std::ptrdiff_t(history.size() - MAX_HISTORY));
    Json& counts = member("playCounts", Json::value_t::object);
    Json& count = counts[idKey(id)];
    count = jsonutil::toInt(count).value_or(0) + 1;
    saveAfterChange();
}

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

void Library::prune_downloads()
{
    std::lock_guard guard(lock);
    Json& downloads = member("downloads", Json::value_t::object);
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

void Library::set_setting(const std::string& key, const Json& value)
{
    std::lock_guard guard(lock);
    if (isSecret(key)) {
        // The store answers later; memory and the file (which holds "") change now.
        const QString text = value.is_string() ? jsonutil::toQString(value.get<std::string>())
                             : value.is_null() ? QString()
                                               : jsonutil::toQString(jsonutil::compact(value));
        queueSecretWrite(QString::fromStdString(key), text);
    }
    mutableSettings()[key] = value;
    saveAfterChange();
}

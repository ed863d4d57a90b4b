/*
 * Answers lyrics requests from two directories, with the user directory winning over the installed
 * one both for a single song's file and in the merged index. status() and index_bytes() first
 * stamp the two index files and then, under the lock, rebuild what they remember only if those
 * stamps differ. Each keeps its own stamps, so refreshing one says nothing about the other. get()
 * and the file counts use neither the memory nor the lock.
 */
#include "logging.h"
#include "lyrics_store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <unordered_map>
#include <vector>

namespace {

// The "synced" of an index for the status object: null when missing, 0 or not a number.
Json syncedTime(const Json& index)
{
    const Json* synced = jsonutil::member(index, "synced");
    if (synced == nullptr || !synced->is_number()) return nullptr;
    const auto seconds = jsonutil::toInt(*synced);
    if (!seconds || *seconds == 0) return nullptr;
    return *seconds;
}

// Takes the index by value so that its songs can be moved out instead of copied. An index that
// isn't an object, or has no "songs" object, gives an empty object, so the merge needs no special
// case for a missing file.
Json takeSongs(Json index)
{
    auto songs = index.is_object() ? index.find("songs") : index.end();
    if (songs == index.end() || !songs->is_object()) return Json::object();
    return std::move(*songs);
}

} // namespace

LyricsStore::LyricsStore(QString installedDir, QString userDir, lyrics::BanTest banned)
    : m_installedDir(std::move(installedDir)), m_userDir(std::move(userDir)), m_banned(std::move(banned))
{}

Json LyricsStore::status() const
{
    const Stamps stamps = currentStamps();
    Json installedSynced;
    Json userSynced;
    {
        QMutexLocker lock(&m_lock);
        // Both times are read again when either stamp changed. The reading happens under the lock,
        // so a second caller waits for the result instead of reading the same files.
        if (!m_syncedTimes || m_syncedTimes->stamps != stamps)
            m_syncedTimes = SyncedTimes{stamps, syncedTime(lyrics::read_index(m_installedDir, m_banned)),
                                        syncedTime(lyrics::read_index(m_userDir, m_banned))};
        // Copied out so that counting the files below doesn't hold up index_bytes() on another
        // thread.
        installedSynced = m_syncedTimes->installed;
        userSynced = m_syncedTimes->user;
    }
    return Json{{"user", lyrics::count_lyrics_files(m_userDir)},
                {"bundled", lyrics::count_lyrics_files(m_installedDir)},
                {"synced", std::move(userSynced)},
                {"bundledAt", std::move(installedSynced)},
                {"dir", jsonutil::toStd(QDir::toNativeSeparators(QDir(m_userDir).absolutePath()))}};
}

Json LyricsStore::get(qint64 songId) const
{
    if (songId <= 0) return nullptr;
    const QString name = lyrics::lyrics_file_name(songId);
    for (const QString* dir : {&m_userDir, &m_installedDir}) {
        const QString path = QDir(*dir).filePath(name);
        if (!QFileInfo::exists(path)) continue;
        lyrics::ReadResult read = lyrics::readObject(path);
        // A user file that exists but can't be read doesn't end the search: it is logged and the
        // installed copy is tried next.
        if (read.object) return std::move(*read.object);
        qCWarning(lcLyrics, "unreadable lyric file %s: %s", qUtf8Printable(QDir::toNativeSeparators(path)),
                  qUtf8Printable(read.error));
    }
    return nullptr;
}

QByteArray LyricsStore::index_bytes() const
{
    // The stamps are taken before reading, so a file that changes during the read is read again on
    // the next call.
    const Stamps stamps = currentStamps();
    QMutexLocker lock(&m_lock);
    // Before the first call the optional is empty and equals no stamps, so the index is built even
    // when neither file exists.
    if (m_indexStamps != stamps) {
        // The stamps are stored after the bytes: if building throws, the old stamps stay and the
        // next call tries again.
        m_indexBytes = buildIndexBytes();
        m_indexStamps = stamps;
    }
    return m_indexBytes;
}

LyricsStore::Stamps LyricsStore::currentStamps() const
{
    Stamps stamps;
    const QString* dirs[] = {&m_installedDir, &m_userDir};
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const QFileInfo info(QDir(*dirs[i]).filePath(QString::fromLatin1(lyrics::INDEX_FILE)));
        // A missing file keeps the default stamp, so its appearing or vanishing counts as a change
        // too.
        if (!info.exists()) continue;
        stamps[i] = {true, info.size(), info.lastModified().toMSecsSinceEpoch(),
                     info.birthTime().isValid() ? info.birthTime().toMSecsSinceEpoch() : 0};
    }
    return stamps;
}

QByteArray LyricsStore::buildIndexBytes() const
{
    // Installed entries first; a user entry replaces the installed one in its place. The entries are
    // gathered with a hash because an ordered JSON object looks keys up one by one.
    const Json installed = takeSongs(lyrics::read_index(m_installedDir, m_banned));
    const Json user = takeSongs(lyrics::read_index(m_userDir, m_banned));
    std::vector<std::pair<const std::string, Json>> entries;
    entries.reserve(installed.size() + user.size());
    std::unordered_map<std::string, std::size_t> position;
    for (const Json* songs : {&installed, &user}) {
        for (const auto& [key, entry] : songs->items()) {
            // With installed keys 5 and 9 and user keys 9 and 12, the positions become 5 at 0 and
            // 9 at 1; the user's 9 finds position 1 and overwrites that entry, 12 is appended at
            // 2, and the count is 3.
            const auto [at, added] = position.try_emplace(key, entries.size());
            if (added)
                entries.emplace_back(key, entry);
            else
                entries[at->second].second = entry;
        }
    }
    Json merged = Json::object();
    merged["count"] = qint64(entries.size());
    merged["songs"] =
        Json::object_t(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    return jsonutil::toBytes(jsonutil::compact(merged));
}

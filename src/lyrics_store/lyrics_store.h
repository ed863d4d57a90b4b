#pragma once

// Saved lyrics: the installed lyrics directory that ships with the player and the user lyrics
// directory that the lyrics sync fills. Every call sees the disk as it is then; what is remembered
// between calls is only reused while the index files are unchanged. Safe to use from any thread while
// the sync writes the user directory.

#include "lyrics_files.h"
#include "lyrics_format.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <array>
#include <optional>

class LyricsStore
{
public:
    // `banned` decides which index entries the page never sees; the main window passes the ban test
    // of the song records.
    LyricsStore(QString installedDir, QString userDir, lyrics::BanTest banned);

    LyricsStore(const LyricsStore&) = delete;
    LyricsStore& operator=(const LyricsStore&) = delete;

    const QString& installedDir() const { return m_installedDir; }
    const QString& userDir() const { return m_userDir; }

    // {"user", "bundled", "synced", "bundledAt", "dir"}: lyrics files counted, index times.
    Json status() const;

    // The song's parsed lyrics file, from the user directory when it has a readable one, else from
    // the installed directory; null when neither has. Ids below 1 have no lyrics.
    Json get(qint64 songId) const;

    // The merged index {"count","songs"} as compact UTF-8, served at /__data/lyrics_index.json. The
    // bytes are built when either index.json changed on disk since the last call and are otherwise
    // handed out again as the same shared QByteArray.
    QByteArray index_bytes() const;

private:
    // What the file system says about one index.json; a change of any part means new content.
    struct IndexStamp
    {
        bool exists = false;
        qint64 size = -1;
        qint64 modifiedMs = 0;
        qint64 bornMs = 0;
        bool operator==(const IndexStamp&) const = default;
    };
    using Stamps = std::array<IndexStamp, 2>; // installed, user

    // The "synced" times of both indexes, read again only when their stamps changed.
    struct SyncedTimes
    {
        Stamps stamps;
        Json installed;
        Json user;
    };

    Stamps currentStamps() const;
    QByteArray buildIndexBytes() const;

    const QString m_installedDir;
    const QString m_userDir;
    const lyrics::BanTest m_banned;

    // The sync writes the user directory on a pool thread while the GUI thread serves the index and
    // pool threads report the status; the lock guards only what is remembered below.
    mutable QMutex m_lock;
    mutable std::optional<SyncedTimes> m_syncedTimes;
    mutable std::optional<Stamps> m_indexStamps;
    mutable QByteArray m_indexBytes;
};

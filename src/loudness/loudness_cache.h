#pragma once

// The loudness the page measured for each song (integrated LUFS and sample peak in dBFS), kept in
// <cache>/loudness.json so that every song is measured once. The file is written whole to a
// temporary name and renamed over the old one; a file that cannot be read is set aside as
// loudness.corrupt-<seconds>.json. Oldest first; beyond MAX_SONGS the oldest give way. GUI thread.

#include "json_util.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class LoudnessCache
{
public:
    static constexpr std::size_t MAX_SONGS = 50000;
    // A file this large is not a cache of at most MAX_SONGS songs: it is set aside unread.
    static constexpr qint64 MAX_FILE_BYTES = 16 * 1024 * 1024;

    explicit LoudnessCache(QString path);

    static QString default_path();

    // The cache as compact JSON text: {"<song id>": {"lufs": number|null, "peak": number|null}}.
    std::string text() const;
    std::size_t size() const { return m_songs.size(); }

    struct Figures
    {
        std::optional<double> lufs; // none: silence
        std::optional<double> peak;
    };
    // The figures of one song, if it was measured.
    std::optional<Figures> find(qint64 songId) const;

    // Adds the songs of `json` (the same form); entries that are not a song id with two numbers or
    // nulls in range are skipped. A song measured again moves to the newest place. Returns why the
    // file could not be saved, empty when it was (or when nothing changed).
    QString add(std::string_view json);

private:
    void load();
    QString save() const;

    QString m_path;
    Json m_songs = Json::object();
};

#pragma once

// The lyrics the player has, searchable: the installed lyrics directory, the user lyrics directory
// (its files win) and the saved song details for songs that neither directory holds. Building reads
// every file and is meant for a worker thread; searches run on any thread against the index last
// built, which is swapped whole, so a search never waits for a build that runs beside it.

#include "lyrics_format.h"
#include "lyrics_search.h"

#include <QString>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace lyrics {

struct FinderDirs
{
    QString installed;
    QString user;
    QString details; // the details cache: <id>.json detail records
};

// The lyrics of every song in the folders, one source per song, by ascending id. Unreadable files
// are skipped and counted in `unreadable`; banned songs are left out.
std::vector<LyricsSource> read_sources(const FinderDirs& dirs, const BanTest& banned, int* unreadable = nullptr);

class LyricsFinder
{
public:
    LyricsFinder(FinderDirs dirs, BanTest banned);

    // Reads the folders again and swaps in a new index.
    void rebuild();
    // A song's detail record as it just arrived: when its lyrics differ from what the index holds,
    // the index is built again from memory. Returns whether it was.
    bool update_song(qint64 songId, const Json& detail);
    // Builds the index first when none was built yet.
    std::vector<SearchHit> search(QStringView query) const;

    std::shared_ptr<const LyricsIndex> index() const;
    // Whether an index was swapped in; until then a search builds one first.
    bool isBuilt() const;

private:
    void swapIn(std::vector<LyricsSource> sources) const;
    void ensureBuilt() const;

    const FinderDirs m_dirs;
    const BanTest m_banned;
    // Builds run one at a time; `m_lock` guards only the pointers and the sources.
    mutable std::mutex m_buildLock;
    mutable std::mutex m_lock;
    mutable std::shared_ptr<const LyricsIndex> m_index;
    mutable std::unordered_map<qint64, LyricsInput> m_sources; // id -> the lyrics indexed
};

} // namespace lyrics

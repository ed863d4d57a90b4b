// Lyrics search: the index of every lyric the player has, built on the task runner at the first
// `ready`, after each lyrics sync and when a song's detail brings lyrics it did not hold.

#include "bridge.h"
#include "lyrics_finder.h"
#include "lyrics_store.h"
#include "song_details.h"
#include "song_record.h"

void Bridge::setUpLyricsSearch()
{
    if (!m_services.lyrics) return;
    lyrics::FinderDirs dirs{m_services.lyrics->installedDir(), m_services.lyrics->userDir(),
                            m_services.details ? m_services.details->detailsDir() : QString()};
    m_lyricsFinder = std::make_shared<lyrics::LyricsFinder>(std::move(dirs), catalog::banned);
}

void Bridge::rebuildLyricsSearch()
{
    if (!m_lyricsFinder) return;
    m_lyricsSearchBuilt = true;
    m_tasks.run([finder = m_lyricsFinder]() -> std::any {
        finder->rebuild();
        return {};
    }, [this](const std::any&, const QString&) {
        // A query typed before the lyrics were there (before the first sync, say) gets its
        // answer from the new index without the listener typing again.
        if (!m_lastLyricsQuery.isEmpty()) searchLyrics(m_lastLyricsQuery);
    });
}

void Bridge::lyricsDetailArrived(int songId, const Json& detail)
{
    if (!m_lyricsFinder) return;
    m_tasks.run([finder = m_lyricsFinder, songId, detail]() -> std::any {
        finder->update_song(songId, detail);
        return {};
    }, [](const std::any&, const QString&) {});
}

void Bridge::searchLyrics(const QString& query)
{
    // Longer than any line a listener would type; the rest could only cost time.
    static constexpr qsizetype MAX_QUERY = 1000;
    m_lastLyricsQuery = query;
    if (!m_lyricsFinder || query.size() > MAX_QUERY) {
        emit lyricsFound(query, QStringLiteral("[]"));
        return;
    }
    // A built index answers in well under a millisecond, so it answers here, without the hops to a
    // pool thread and back; only the first search, which may have to build it, goes to the pool.
    if (m_lyricsFinder->isBuilt()) {
        emit lyricsFound(query, QString::fromStdString(jsonutil::spaced(lyrics::hits_json(m_lyricsFinder->search(query)))));
        return;
    }
    m_tasks.run<QString>(
        [finder = m_lyricsFinder, query] {
            return QString::fromStdString(jsonutil::spaced(lyrics::hits_json(finder->search(query))));
        },
        [this, query](const QString& json, const QString& error) {
            emit lyricsFound(query, error.isEmpty() ? json : QStringLiteral("[]"));
        });
}

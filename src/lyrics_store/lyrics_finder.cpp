/*
 * Keeps a searchable index of song lyrics in memory, together with the inputs it was built from.
 * The first search, a rebuild or a changed song gathers a full list of sources, and swapIn builds
 * a new index from it and puts both in place at once. m_buildLock lets one build run at a time and
 * is taken before m_lock, which guards the two members for short reads and the swap. Searches
 * therefore go on with the old index while a new one is being built.
 */
#include "logging.h"
#include "lyrics_files.h"
#include "lyrics_finder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <map>

namespace lyrics {

namespace {

// Lyrics files name their song by "title" and "author", detail records the same way.
bool isBanned(const LyricsInput& input, const BanTest& banned)
{
    if (!banned) return false;
    return banned(Json{{"title", jsonutil::toStd(input.title)}, {"author", jsonutil::toStd(input.author)}});
}

void readFolder(const QString& dir, std::map<qint64, LyricsInput>& found, const BanTest& banned, int& unreadable)
{
    if (dir.isEmpty()) return;
    QDirIterator it(dir, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (!isLyricsFileName(name)) continue;
        // Drops ".json", so "123.json" gives 123. A number too large for the type converts to 0
        // and is skipped below.
        const qint64 id = name.chopped(5).toLongLong();
        if (id <= 0) continue;
        QFile file(it.filePath());
        std::optional<LyricsInput> input;
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            input = parse_lyrics_input(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        }
        if (!input) {
            // A file cut short or being replaced: the next rebuild sees it whole.
            ++unreadable;
            continue;
        }
        // Skipped before the assignment, so a banned or empty file in a later folder does not
        // displace a song found in an earlier one.
        if (isBanned(*input, banned) || !input->hasLyrics()) continue;
        // Overwrites, so the folder read last wins: a user's file replaces the installed one for
        // the same id.
        found[id] = std::move(*input);
    }
}

} // namespace

std::vector<LyricsSource> read_sources(const FinderDirs& dirs, const BanTest& banned, int* unreadable)
{
    std::map<qint64, LyricsInput> found;
    int broken = 0;
    readFolder(dirs.installed, found, banned, broken);
    readFolder(dirs.user, found, banned, broken);
    // Saved details only for songs without a lyrics file: the files win, as they do on the page.
    std::map<qint64, LyricsInput> details;
    readFolder(dirs.details, details, banned, broken);
    for (auto& [id, input] : details)
        found.try_emplace(id, std::move(input));
    if (unreadable) *unreadable = broken;
    std::vector<LyricsSource> sources;
    sources.reserve(found.size());
    // The map hands the songs out in ascending id order, the order update_song restores by
    // sorting.
    for (auto& [id, input] : found)
        sources.push_back({id, std::move(input)});
    return sources;
}

LyricsFinder::LyricsFinder(FinderDirs dirs, BanTest banned) : m_dirs(std::move(dirs)), m_banned(std::move(banned)) {}

void LyricsFinder::rebuild()
{
    std::lock_guard build(m_buildLock);
    int unreadable = 0;
    std::vector<LyricsSource> sources = read_sources(m_dirs, m_banned, &unreadable);
    if (unreadable > 0) qCInfo(lcLyrics, "lyrics search skipped %d unreadable files", unreadable);
    swapIn(std::move(sources));
}

void LyricsFinder::swapIn(std::vector<LyricsSource> sources) const
{
    // The index must be built first, because the loop below moves the inputs out of the sources.
    auto index = std::make_shared<const LyricsIndex>(LyricsIndex::build(sources));
    std::unordered_map<qint64, LyricsInput> byId;
    byId.reserve(sources.size());
    for (LyricsSource& source : sources)
        byId.emplace(source.id, std::move(source.input));
    // Taken only for the swap, so readers don't wait for the build.
    std::lock_guard lock(m_lock);
    m_index = std::move(index);
    m_sources = std::move(byId);
}

void LyricsFinder::ensureBuilt() const
{
    {
        std::lock_guard lock(m_lock);
        if (m_index) return;
    }
    std::lock_guard build(m_buildLock);
    {
        // Asked again under the build lock: another thread may have finished the build while this
        // one waited, and the folders need not be read twice.
        std::lock_guard lock(m_lock);
        if (m_index) return;
    }
    swapIn(read_sources(m_dirs, m_banned));
}

bool LyricsFinder::update_song(qint64 songId, const Json& detail)
{
    LyricsInput input = lyrics_input(detail);
    if (songId <= 0 || isBanned(input, m_banned)) return false;
    // Must come before the lock below, since ensureBuilt takes m_buildLock itself and would wait
    // on its own caller.
    ensureBuilt();
    std::lock_guard build(m_buildLock);
    const bool wanted = input.hasLyrics();
    std::vector<LyricsSource> sources;
    {
        std::lock_guard lock(m_lock);
        const auto known = m_sources.find(songId);
        // An unknown song without lyrics and a known song with the same lyrics change nothing. A
        // known song whose lyrics are gone passes on and is left out of the new list.
        if (known == m_sources.end() ? !wanted : (wanted && known->second.sameLyrics(input))) return false;
        sources.reserve(m_sources.size() + 1);
        for (const auto& [id, record] : m_sources)
            if (id != songId) sources.push_back({id, record});
    }
    if (wanted) sources.push_back({songId, std::move(input)});
    // The unordered map gives no fixed order, so the list is sorted by id to match what
    // read_sources delivers.
    std::sort(sources.begin(), sources.end(), [](const LyricsSource& a, const LyricsSource& b) { return a.id < b.id; });
    swapIn(std::move(sources));
    return true;
}

std::vector<SearchHit> LyricsFinder::search(QStringView query) const
{
    ensureBuilt();
    // The shared pointer keeps this index alive through the search, even if a new one is swapped
    // in meanwhile.
    return index()->search(query);
}

bool LyricsFinder::isBuilt() const
{
    std::lock_guard lock(m_lock);
    return m_index != nullptr;
}

std::shared_ptr<const LyricsIndex> LyricsFinder::index() const
{
    std::lock_guard lock(m_lock);
    // Before the first build an empty index stands in, so callers can use the result without a
    // null test.
    return m_index ? m_index : std::make_shared<const LyricsIndex>();
}

} // namespace lyrics

#include "logging.h"
#include "lyrics_files.h"
#include "lyrics_finder.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>
#include <map>

namespace lyrics {

namespace {

// The lyrics members alone: what the index reads, and what tells whether a song changed.
Json lyricsMembers(const Json& record)
{
    Json members = Json::object();
    for (std::string_view key : KEEP)
        if (const Json* value = jsonutil::member(record, key)) members[std::string(key)] = *value;
    return members;
}

bool hasLyrics(const Json& members)
{
    const Json* text = jsonutil::member(members, "lyrics");
    const Json* words = jsonutil::member(members, "words");
    const bool anyText = text && text->is_string() && !QString::fromStdString(text->get<std::string>()).trimmed().isEmpty();
    return anyText || (words && words->is_array() && !words->empty());
}

// Lyrics files name their song by the "title"/"author" members, detail records the same way.
bool isBanned(const Json& record, const BanTest& banned)
{
    if (!banned) return false;
    Json probe = Json::object();
    for (const char* key : {"title", "author"})
        if (const Json* value = jsonutil::member(record, key)) probe[key] = *value;
    return banned(probe);
}

void readFolder(const QString& dir, bool replace, std::map<qint64, Json>& found, const BanTest& banned,
                int& unreadable)
{
    if (dir.isEmpty()) return;
    QDirIterator it(dir, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (!isLyricsFileName(name)) continue;
        const qint64 id = name.chopped(5).toLongLong();
        if (id <= 0 || (!replace && found.count(id))) continue;
        ReadResult read = readObject(it.filePath());
        if (!read.object) {
            // A file cut short or being replaced: the next rebuild sees it whole.
            ++unreadable;
            continue;
        }
        if (isBanned(*read.object, banned)) continue;
        Json members = lyricsMembers(*read.object);
        if (!hasLyrics(members)) continue;
        found[id] = std::move(members);
    }
}

} // namespace

std::vector<LyricsSource> read_sources(const FinderDirs& dirs, const BanTest& banned, int* unreadable)
{
    std::map<qint64, Json> found;
    int broken = 0;
    readFolder(dirs.installed, true, found, banned, broken);
    readFolder(dirs.user, true, found, banned, broken);
    // Saved details only for songs without a lyrics file: the files win, as they do on the page.
    std::map<qint64, Json> details;
    readFolder(dirs.details, true, details, banned, broken);
    for (auto& [id, members] : details)
        found.try_emplace(id, std::move(members));
    if (unreadable) *unreadable = broken;
    std::vector<LyricsSource> sources;
    sources.reserve(found.size());
    for (auto& [id, members] : found)
        sources.push_back({id, std::move(members)});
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
    auto index = std::make_shared<const LyricsIndex>(LyricsIndex::build(sources));
    std::unordered_map<qint64, Json> byId;
    byId.reserve(sources.size());
    for (LyricsSource& source : sources)
        byId.emplace(source.id, std::move(source.record));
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
        std::lock_guard lock(m_lock);
        if (m_index) return;
    }
    swapIn(read_sources(m_dirs, m_banned));
}

bool LyricsFinder::update_song(qint64 songId, const Json& detail)
{
    if (songId <= 0 || isBanned(detail, m_banned)) return false;
    ensureBuilt();
    std::lock_guard build(m_buildLock);
    Json members = lyricsMembers(detail);
    const bool wanted = hasLyrics(members);
    std::vector<LyricsSource> sources;
    {
        std::lock_guard lock(m_lock);
        const auto known = m_sources.find(songId);
        if (known == m_sources.end() ? !wanted : (wanted && known->second == members)) return false;
        sources.reserve(m_sources.size() + 1);
        for (const auto& [id, record] : m_sources)
            if (id != songId) sources.push_back({id, record});
    }
    if (wanted) sources.push_back({songId, std::move(members)});
    std::sort(sources.begin(), sources.end(), [](const LyricsSource& a, const LyricsSource& b) { return a.id < b.id; });
    swapIn(std::move(sources));
    return true;
}

std::vector<SearchHit> LyricsFinder::search(QStringView query) const
{
    ensureBuilt();
    return index()->search(query);
}

std::shared_ptr<const LyricsIndex> LyricsFinder::index() const
{
    std::lock_guard lock(m_lock);
    return m_index ? m_index : std::make_shared<const LyricsIndex>();
}

} // namespace lyrics

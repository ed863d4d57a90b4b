/*
 * Holds unsent plays in a vector in the order they were added and mirrors it to one JSON file. The
 * constructor loads the file; add and remove change the vector first and then have save rewrite
 * everything. save notes in m_unsaved whether the disk lags behind, and sync retries on that flag.
 * Ids are not written to the file but dealt out afresh on loading, so an id means nothing beyond
 * the life of one queue object.
 */
#include "durable_file.h"
#include "logging.h"
#include "paths.h"
#include "scrobble_queue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace lastfm {

namespace {

constexpr int FILE_VERSION = 1;

// A missing member and one that is not a string both come back as an empty text.
QString textOf(const Json& entry, const char* key)
{
    const Json* value = jsonutil::member(entry, key);
    return value && value->is_string() ? jsonutil::toQString(value->get<std::string>()) : QString();
}

// Goes through UTF-16 because a narrow string would be read in the active code page on Windows,
// spoiling non-ASCII names.
std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

ScrobbleQueue::ScrobbleQueue(QString path) : m_path(std::move(path))
{
    load();
}

QString ScrobbleQueue::default_path()
{
    return QDir(paths::CACHE_DIR()).filePath(QStringLiteral("scrobbles.json"));
}

void ScrobbleQueue::load()
{
    QFile file(m_path);
    // No file is the normal state before the first save, so it must not reach the set-aside step
    // below.
    if (!file.exists()) return;
    QString failure;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        const std::optional<Json> parsed = jsonutil::parse(bytes);
        // `list` points into `parsed`, which therefore has to outlive the loop.
        const Json* list = parsed ? jsonutil::member(*parsed, "scrobbles") : nullptr;
        if (!list || !list->is_array()) {
            failure = QStringLiteral("not a scrobble queue");
        } else {
            for (const Json& item : *list) {
                Entry entry;
                entry.user = textOf(item, "user");
                entry.scrobble.artist = textOf(item, "artist");
                entry.scrobble.track = textOf(item, "track");
                entry.scrobble.album = textOf(item, "album");
                const Json* timestamp = jsonutil::member(item, "timestamp");
                const std::optional<std::int64_t> start =
                    timestamp ? jsonutil::toInt(*timestamp) : std::nullopt;
                // Skipped before an id is dealt out. Loading does not rewrite the file, so the
                // skipped entry stays on disk until the next save.
                if (!start || entry.scrobble.track.isEmpty()) continue; // nothing Last.fm could take
                entry.scrobble.timestamp = *start;
                const Json* duration = jsonutil::member(item, "duration");
                if (duration) entry.scrobble.duration = jsonutil::toInt(*duration);
                const Json* queuedAt = jsonutil::member(item, "queuedAt");
                entry.queuedAt = queuedAt && queuedAt->is_number() ? queuedAt->get<double>() : 0;
                entry.id = m_nextId++;
                m_entries.push_back(std::move(entry));
            }
        }
    }
    if (failure.isEmpty()) {
        if (!m_entries.empty()) qCInfo(lcLastfm, "%d scrobbles wait to be sent", int(m_entries.size()));
        return;
    }
    // The unreadable file has to leave this name, since the next save replaces whatever is there.
    // The seconds keep it apart from files set aside earlier.
    const QString aside = QFileInfo(m_path).dir().filePath(
        QStringLiteral("scrobbles.corrupt-%1.json").arg(QDateTime::currentSecsSinceEpoch()));
    QFile::rename(m_path, aside);
    qCWarning(lcLastfm, "scrobble queue unreadable (%s), set aside", qUtf8Printable(failure));
}

// Const because the entries stay as they are; the flag it updates is mutable for that reason.
QString ScrobbleQueue::save() const
{
    Json list = Json::array();
    for (const Entry& entry : m_entries) {
        Json item = Json::object();
        item["user"] = entry.user.toStdString();
        item["artist"] = entry.scrobble.artist.toStdString();
        item["track"] = entry.scrobble.track.toStdString();
        item["album"] = entry.scrobble.album.toStdString();
        item["timestamp"] = entry.scrobble.timestamp;
        item["duration"] = entry.scrobble.duration ? Json(*entry.scrobble.duration) : Json(nullptr);
        item["queuedAt"] = entry.queuedAt;
        list.push_back(std::move(item));
    }
    const Json document = {{"version", FILE_VERSION}, {"scrobbles", std::move(list)}};
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        // Set here as well, because this early return never reaches the assignment after the
        // write.
        m_unsaved = true;
        return QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
    }
    // The temporary file lies in the same folder as the target, so the rename stays within one
    // file system.
    const std::string failure = durable_file::replace_synced(
        toPath(m_path), toPath(info.dir().filePath(QStringLiteral("scrobbles.tmp"))),
        jsonutil::indented(document));
    m_unsaved = !failure.empty();
    if (failure.empty()) return QString();
    qCWarning(lcLastfm, "scrobble queue not saved: %s", failure.c_str());
    return QString::fromStdString(failure);
}

QString ScrobbleQueue::add(const QString& user, const Scrobble& scrobble)
{
    Entry entry;
    entry.id = m_nextId++;
    entry.user = user;
    entry.scrobble = scrobble;
    entry.queuedAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_entries.push_back(std::move(entry));
    // Trimmed before the save, so one write covers both changes. With 5001 entries `over` is 1 and
    // the front entry goes, whichever account it belongs to.
    if (m_entries.size() > MAX_ENTRIES) {
        const std::size_t over = m_entries.size() - MAX_ENTRIES;
        qCWarning(lcLastfm, "scrobble queue full: the %d oldest scrobbles give way", int(over));
        m_entries.erase(m_entries.begin(), m_entries.begin() + std::ptrdiff_t(over));
    }
    return save();
}

// Ids no longer in the queue are no error: add may have pushed an entry out while its batch was in
// flight. When the save fails the entries have still left memory, so they are not picked again in
// this run, and sync has the file to catch up.
QString ScrobbleQueue::remove(const std::vector<std::int64_t>& ids)
{
    const std::unordered_set<std::int64_t> gone(ids.begin(), ids.end());
    const std::size_t before = m_entries.size();
    std::erase_if(m_entries, [&](const Entry& entry) { return gone.count(entry.id) > 0; });
    if (m_entries.size() == before) return QString();
    return save();
}

QString ScrobbleQueue::sync()
{
    return m_unsaved ? save() : QString();
}

// Returns copies, so a batch can be sent while the queue itself goes on changing.
std::vector<ScrobbleQueue::Entry> ScrobbleQueue::oldest(const QString& user, std::size_t count) const
{
    std::vector<Entry> found;
    for (const Entry& entry : m_entries) {
        if (found.size() >= count) break;
        if (entry.user == user) found.push_back(entry);
    }
    return found;
}

} // namespace lastfm

/*
 * Checks loudness figures on their way in, from disk or from the page, and holds the accepted ones
 * in one JSON object, m_songs, which the lookup and the text form read. The constructor loads the
 * file once; after that add changes the entries and, when at least one was accepted, writes the
 * whole object back through save. Both load and add pass each entry through record and isSongKey,
 * so readers can rely on the shape of what is stored. The order within m_songs stands for age, and
 * both ways of trimming to MAX_SONGS depend on it.
 */
#include "durable_file.h"
#include "logging.h"
#include "loudness_cache.h"
#include "paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace {

// Loudness and peaks outside this range are not measurements of audio.
constexpr double LOWEST = -200.0;
constexpr double HIGHEST = 30.0;

std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A song id as the page writes it: the decimal text of a non-zero whole number.
bool isSongKey(const std::string& key)
{
    // The text must survive a round trip: "42" and "-7" pass, while "007" parses to 7 and prints
    // as "7", so it is refused. A padded spelling would otherwise become a second entry that find,
    // which looks up the printed id, could not reach.
    std::int64_t id = 0;
    const char* end = key.data() + key.size();
    const auto [ptr, ec] = std::from_chars(key.data(), end, id);
    return ec == std::errc() && ptr == end && id != 0 && !key.empty() && key[0] != '+' &&
           std::to_string(id) == key;
}

// One figure: a finite number in range, or null for "none" (silence has no loudness).
std::optional<Json> figure(const Json& entry, const char* key)
{
    const Json* value = jsonutil::member(entry, key);
    if (!value) return std::nullopt;
    // Null is a valid answer and comes back as a JSON null inside the optional; an empty optional
    // means the figure is missing or unusable.
    if (value->is_null()) return Json(nullptr);
    if (!value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number) || number < LOWEST || number > HIGHEST) return std::nullopt;
    return Json(number);
}

// Rebuilds the entry from its two figures, so other members are dropped; if either figure is
// missing or out of range, the whole entry is refused.
std::optional<Json> record(const Json& entry)
{
    if (!entry.is_object()) return std::nullopt;
    const std::optional<Json> lufs = figure(entry, "lufs");
    const std::optional<Json> peak = figure(entry, "peak");
    if (!lufs || !peak) return std::nullopt;
    return Json{{"lufs", *lufs}, {"peak", *peak}};
}

} // namespace

LoudnessCache::LoudnessCache(QString path) : m_path(std::move(path))
{
    load();
}

QString LoudnessCache::default_path()
{
    return QDir(paths::CACHE_DIR()).filePath(QStringLiteral("loudness.json"));
}

void LoudnessCache::load()
{
    QFile file(m_path);
    if (!file.exists()) return;
    QString failure;
    if (file.size() > MAX_FILE_BYTES) {
        failure = QStringLiteral("%1 bytes").arg(file.size());
    } else if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        const std::optional<Json> parsed = jsonutil::parse(file.readAll());
        file.close();
        if (!parsed || !parsed->is_object()) {
            failure = QStringLiteral("not a loudness cache");
        } else {
            // A bad entry is skipped on its own and does not send the whole file aside.
            for (const auto& [key, entry] : parsed->items()) {
                const std::optional<Json> kept = record(entry);
                if (kept && isSongKey(key)) m_songs[key] = *kept;
            }
            if (m_songs.size() > MAX_SONGS) {
                Json newest = Json::object();
                // With 50003 songs kept, skip starts at 3: the first three are passed over and the
                // other 50000 move across in order.
                std::size_t skip = m_songs.size() - MAX_SONGS;
                for (auto& [key, entry] : m_songs.items()) {
                    if (skip > 0)
                        --skip;
                    else
                        newest[key] = std::move(entry);
                }
                m_songs = std::move(newest);
            }
            return;
        }
    }
    const QString aside = QFileInfo(m_path).dir().filePath(
        QStringLiteral("loudness.corrupt-%1.json").arg(QDateTime::currentSecsSinceEpoch()));
    QFile::rename(m_path, aside);
    qCWarning(lcApp, "loudness cache unreadable (%s), set aside", qUtf8Printable(failure));
}

std::optional<LoudnessCache::Figures> LoudnessCache::find(qint64 songId) const
{
    const Json* entry = jsonutil::member(m_songs, std::to_string(songId));
    if (!entry) return std::nullopt;
    // A stored null becomes an empty figure, so silence returns Figures with an empty lufs, while
    // an unmeasured song returns no Figures.
    auto value = [entry](const char* key) -> std::optional<double> {
        const Json* figure = jsonutil::member(*entry, key);
        return figure && figure->is_number() ? std::optional<double>(figure->get<double>()) : std::nullopt;
    };
    return Figures{value("lufs"), value("peak")};
}

std::string LoudnessCache::text() const
{
    return jsonutil::compact(m_songs);
}

QString LoudnessCache::add(std::string_view json)
{
    const std::optional<Json> parsed = jsonutil::parse(json);
    if (!parsed || !parsed->is_object()) return QString();
    bool changed = false;
    for (const auto& [key, entry] : parsed->items()) {
        const std::optional<Json> kept = record(entry);
        if (!kept || !isSongKey(key)) continue;
        // Erased first, so that it is the newest when the oldest give way.
        m_songs.erase(key);
        m_songs[key] = *kept;
        changed = true;
    }
    if (!changed) return QString();
    while (m_songs.size() > MAX_SONGS)
        m_songs.erase(m_songs.begin());
    // The new figures stay in memory even when saving fails; the next accepted add writes them
    // again.
    return save();
}

QString LoudnessCache::save() const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
    // The temporary file lies in the same folder as the cache, so the rename stays within one file
    // system.
    const std::string failure = durable_file::replace_synced(
        toPath(m_path), toPath(info.dir().filePath(QStringLiteral("loudness.tmp"))),
        jsonutil::compact(m_songs));
    if (failure.empty()) return QString();
    qCWarning(lcApp, "loudness cache not saved: %s", failure.c_str());
    return QString::fromStdString(failure);
}

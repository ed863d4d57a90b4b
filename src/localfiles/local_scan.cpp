#include "local_music.h"
#include "local_scan.h"
#include "logging.h"
#include "platform.h"
#include "tag_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <zlib.h>

namespace fs = std::filesystem;

namespace localfiles {

namespace {

// Scans may overlap; their index writes take turns so the wanted one is always the last written.
std::mutex indexWriteLock;

// Written under a temporary name and renamed, so a reader (or another scan) never sees half a file.
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(bytes);
    return file.commit();
}

// The change time of each file when its record was made, with a checksum of that record's text,
// keyed by path and kept beside the index as a list of [path, change time, checksum]. Size and time
// written miss a retag that keeps the length and puts the old time back; the change time cannot be
// put back. The checksum ties a time to the record it vouches for, so a list older than the stamps
// (a scan that wrote them but was replaced before the bridge took its list) is never taken for
// current.
struct Stamp
{
    std::int64_t changed = 0;
    std::uint32_t checksum = 0;
};
using Stamps = std::unordered_map<std::string, Stamp>;

std::uint32_t checksum(std::string_view text)
{
    return std::uint32_t(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
}

// Missing or damaged, the stamps vouch for nothing: every file with a change time is read again.
Stamps loadStamps(const QString& cacheDir)
{
    Stamps stamps;
    QFile file(QDir(cacheDir).filePath(QLatin1String(STAMPS_FILE)));
    if (!file.open(QIODevice::ReadOnly)) return stamps;
    const std::optional<Json> parsed = jsonutil::parse(file.readAll());
    if (!parsed || !parsed->is_array()) return stamps;
    for (const Json& entry : *parsed) {
        if (!entry.is_array() || entry.size() != 3 || !entry[0].is_string() ||
            !entry[1].is_number_integer() || !entry[2].is_number_unsigned())
            continue;
        stamps[entry[0].get<std::string>()] = {entry[1].get<std::int64_t>(), entry[2].get<std::uint32_t>()};
    }
    return stamps;
}

// One audio file the walk found: its name and where it came from. Looking at the file itself (size,
// time, tags) is left to the readers, which share it out among threads.
struct Found
{
    fs::path path;
    QString text; // the path in the platform's form
    qint64 id = 0;
    const QString* folder = nullptr;
    // The file's resolved location when nothing on the way to it is a link; else resolved on its own.
    QString resolved;
};

// Collects the files in the order the records are made: folders as configured, each top-down with a
// directory's files before its subdirectories. Cheap (names and sizes only), so it runs alone.
// Cover files are a cache: a unique temporary name and a rename keep overlapping scans from
// interleaving their bytes, and nothing is lost if a crash leaves one behind, so no flush to disk.
bool writeCover(const QString& path, const QByteArray& bytes)
{
    static std::atomic<unsigned> serial{0};
    const fs::path target = to_path(path);
    fs::path temporary = target;
    temporary += ".part" + std::to_string(serial++) + "-" +
                 std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
    {
        std::ofstream out;
        out.rdbuf()->pubsetbuf(nullptr, 0); // one write of the whole picture; no buffer needed
        out.open(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (!error) return true;
    fs::remove(temporary, error);
    return false;
}

// The files found so far, shared by the walk and the readers: reading starts on the first folder's
// files while the walk goes on through the rest.
class Shelf
{
public:
    void add(std::vector<Found>& batch)
    {
        if (batch.empty()) return;
        {
            const std::lock_guard<std::mutex> hold(lock);
            for (Found& entry : batch)
                files.push_back(std::move(entry));
        }
        batch.clear();
        ready.notify_all();
    }

    void close()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            closed = true;
        }
        ready.notify_all();
    }

    // The next file to read and its place in walk order; none once the walk is over and every file
    // is taken. Entries never move once added, so the file can be read without the lock.
    std::optional<std::pair<std::size_t, const Found*>> take()
    {
        std::unique_lock<std::mutex> hold(lock);
        ready.wait(hold, [this] { return next < files.size() || closed; });
        if (next >= files.size()) return std::nullopt;
        const std::size_t i = next++;
        return std::make_pair(i, &files[i]);
    }

    std::size_t size()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return files.size();
    }

private:
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Found> files;
    std::size_t next = 0;
    bool closed = false;
};

class Walk
{
public:
    explicit Walk(Shelf& shelf) : shelf(shelf) {}

    void folder(const QString& configured)
    {
        const fs::path root = to_path(configured);
        std::error_code error;
        if (!fs::is_directory(root, error)) {
            qCDebug(lcLocal, "local folder %s skipped: not a folder", qUtf8Printable(configured));
            return;
        }
        folders.push_back(std::make_unique<QString>(QDir::toNativeSeparators(configured)));
        // Links inside the folder are not walked into, so below the resolved root only a file that
        // is itself a link needs resolving: one lookup per folder instead of one per file.
        const fs::path canonicalRoot = fs::canonical(root, error);
        directory(root, error ? std::optional<fs::path>() : std::optional<fs::path>(canonicalRoot));
    }

    int undecodable = 0;

private:
    void directory(const fs::path& dir, const std::optional<fs::path>& resolvedDir)
    {
        std::error_code error;
        fs::directory_iterator entries(dir, fs::directory_options::skip_permission_denied, error);
        if (error) return;
        std::vector<fs::path> subdirectories;
        std::vector<Found> batch;
        for (const fs::directory_entry& entry : entries) {
            std::error_code kindError;
            // Links to folders are not followed: that is what keeps a link loop from walking forever.
            if (entry.is_symlink(kindError)) {
                if (entry.is_regular_file(kindError)) file(entry.path(), std::nullopt, batch);
            } else if (entry.is_directory(kindError)) {
                subdirectories.push_back(entry.path());
            } else if (entry.is_regular_file(kindError)) {
                file(entry.path(),
                     resolvedDir ? std::optional<fs::path>(*resolvedDir / entry.path().filename())
                                 : std::nullopt,
                     batch);
            }
        }
        shelf.add(batch);
        for (const fs::path& subdirectory : subdirectories)
            directory(subdirectory, resolvedDir
                                        ? std::optional<fs::path>(*resolvedDir / subdirectory.filename())
                                        : std::nullopt);
    }

    void file(const fs::path& path, const std::optional<fs::path>& resolvedPath, std::vector<Found>& batch)
    {
        if (!is_audio_file(path_text(path.filename()).value_or(QString()))) return;
        std::optional<QString> text = path_text(path);
        if (!text) {
            // Such a name cannot travel in the index or back to the scheme; the count is logged once.
            ++undecodable;
            return;
        }
        Found entry{path, QDir::toNativeSeparators(*text), 0, folders.back().get(), {}};
        if (resolvedPath) entry.resolved = path_text(*resolvedPath).value_or(QString());
        entry.id = local_id(entry.text);
        // The first path wins: overlapping folders and names differing only in case give one record.
        if (!seen.insert(entry.id).second) return;
        batch.push_back(std::move(entry));
    }

    Shelf& shelf;
    std::vector<std::unique_ptr<QString>> folders;
    std::unordered_set<qint64> seen;
};

// The record kept from the last scan, when the file is the same: same path, size and time written,
// and a record of the expected shape. Where the system keeps a change time the stamps must also
// show it unchanged since that very record was made (`stampStillHolds`).
const Json* unchangedRecord(const Json* previous, const FileFacts& facts)
{
    if (!previous || !previous->is_object()) return nullptr;
    const Json* path = jsonutil::member(*previous, "path");
    const Json* size = jsonutil::member(*previous, "size");
    const Json* written = jsonutil::member(*previous, "created");
    const Json* title = jsonutil::member(*previous, "title");
    const Json* author = jsonutil::member(*previous, "author");
    const Json* duration = jsonutil::member(*previous, "dur");
    const bool same = path && path->is_string() && path->get<std::string>() == facts.path.toStdString() &&
                      size && size->is_number_integer() && size->get<qint64>() == facts.size && written &&
                      written->is_string() && written->get<std::string>() == facts.created && title &&
                      title->is_string() && author && author->is_string() && duration &&
                      duration->is_number_integer() && previous->size() == 33;
    return same ? previous : nullptr;
}

// A record and its text in the index, written by the thread that read the file: the index of a large
// library is megabytes of text, and writing it is then shared out like the reading. With them the
// file's change time and the text's checksum, for the stamps.
struct Scanned
{
    Scanned(Json record, std::string text, std::optional<std::int64_t> changed)
        : record(std::move(record)), text(std::move(text)), changed(changed),
          textChecksum(changed ? checksum(this->text) : 0)
    {}

    Json record;
    std::string text;
    std::optional<std::int64_t> changed;
    std::uint32_t textChecksum;
};

// What one scan's readers share: the cover cache, the last records and the stamps they came with.
struct Known
{
    QString cacheDir;
    QSet<QString> covers;
    QHash<qint64, const Json*> previous;
    Stamps stamps;
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> changeTime;
};

// Whether `kept`, whose text is `keptText`, still stands for the file at `path` whose change time is
// now `changed`: without a change time size and time written decide alone.
bool stampStillHolds(const Stamps& stamps, const QString& path, const std::optional<std::int64_t>& changed,
                     const std::string& keptText)
{
    if (!changed) return true;
    const auto stamp = stamps.find(path.toStdString());
    return stamp != stamps.end() && stamp->second.changed == *changed &&
           stamp->second.checksum == checksum(keptText);
}

// Tags, cover and record of one file; none when the file went away or cannot be examined.
std::optional<Scanned> readFound(const Found& entry, const Known& known, LocalTimes& times)
{
    // Taken before anything is read: a change while the tags are read then shows at the next scan.
    const std::optional<std::int64_t> changed = known.changeTime(entry.path);
    // One open gives size and time (from the look the open takes) and then the tags.
    QFile file(entry.text);
    qint64 size = 0;
    QDateTime written;
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        size = file.size();
        written = file.fileTime(QFileDevice::FileModificationTime);
    } else {
        // Present but unreadable still gets a record (from its name); gone is skipped.
        const QFileInfo info(entry.text);
        if (!info.exists()) {
            qCDebug(lcLocal, "local file %s skipped: it cannot be examined", qUtf8Printable(entry.text));
            return std::nullopt;
        }
        size = info.size();
        written = info.lastModified();
    }
    const QString coverFile = art_path(known.cacheDir, entry.id);
    bool hasArt = known.covers.contains(QFileInfo(coverFile).fileName()) && QFileInfo(coverFile).isFile();

    FileFacts facts;
    facts.path = entry.text;
    QString resolved = entry.resolved;
    if (resolved.isEmpty()) {
        std::error_code error;
        const fs::path canonical = fs::canonical(entry.path, error);
        resolved = error ? entry.text : path_text(canonical).value_or(entry.text);
    }
    facts.nativeUrl = QUrl::fromLocalFile(QDir::fromNativeSeparators(resolved)).toString(QUrl::FullyEncoded);
    facts.folder = *entry.folder;
    facts.size = size;
    facts.created = times.text(written);

    // An unchanged file keeps its record; only what may differ without the file changing is renewed.
    // A cover that went missing from the cache means reading the file again.
    const Json* kept = unchangedRecord(known.previous.value(entry.id, nullptr), facts);
    const Json* keptArt = kept ? jsonutil::member(*kept, "localArt") : nullptr;
    if (kept && (hasArt || !(keptArt && keptArt->is_boolean() && keptArt->get<bool>()))) {
        std::string keptText = jsonutil::spaced(*kept);
        if (stampStillHolds(known.stamps, facts.path, changed, keptText)) {
            Json record = *kept;
            record["nativeUrl"] = facts.nativeUrl.toStdString();
            record["localArt"] = hasArt;
            record["folder"] = facts.folder.toStdString();
            if (record != *kept) keptText = jsonutil::spaced(record);
            return Scanned{std::move(record), std::move(keptText), changed};
        }
    }

    const TagRead read = read_tags(file, size, entry.path, !hasArt);
    if (!read.failure.isEmpty())
        qCDebug(lcLocal, "tag read failed for %s: %s", qUtf8Printable(entry.text),
                qUtf8Printable(read.failure));
    if (!hasArt && !read.cover.isEmpty()) hasArt = writeCover(coverFile, read.cover);
    facts.hasArt = hasArt;
    Json record = song_record(entry.id, facts, read.tags);
    std::string text = jsonutil::spaced(record);
    return Scanned{std::move(record), std::move(text), changed};
}

// Reading tags is most of a scan's time and each file is independent: the files are shared out
// among a few threads as the walk finds them, and the records land in walk order whatever thread
// read them.
std::vector<Scanned> walkAndRead(const QStringList& folders, const ScanOptions& options)
{
    Known known;
    known.cacheDir = options.cacheDir;
    // One listing of the cover cache instead of a lookup per file; a name listed is still checked
    // before it is trusted.
    for (const QString& name :
         QDir(QDir(options.cacheDir).filePath(QLatin1String(ART_DIR))).entryList(QDir::Files))
        known.covers.insert(name);
    for (const Json& record : options.previous) {
        const Json* id = jsonutil::member(record, "id");
        if (const std::optional<std::int64_t> value = id ? jsonutil::toInt(*id) : std::nullopt)
            known.previous.insert(*value, &record);
    }
    if (!known.previous.isEmpty()) known.stamps = loadStamps(options.cacheDir);
    known.changeTime = options.changeTime ? options.changeTime : platform::fileChangeTime;
    Shelf shelf;
    std::atomic<int> done{0};
    std::mutex progressLock;
    QElapsedTimer sinceReport;
    sinceReport.start();
    using Placed = std::vector<std::pair<std::size_t, Scanned>>;
    auto work = [&](Placed& placed) {
        LocalTimes times;
        while (const std::optional<std::pair<std::size_t, const Found*>> next = shelf.take()) {
            const Found& entry = *next->second;
            if (std::optional<Scanned> scanned = readFound(entry, known, times))
                placed.emplace_back(next->first, std::move(*scanned));
            const int finished = ++done;
            if (!options.progress) continue;
            const std::lock_guard<std::mutex> hold(progressLock);
            if (sinceReport.elapsed() >= 200) {
                options.progress(finished);
                sinceReport.restart();
            }
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    std::vector<Placed> results(threads);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(work, std::ref(results[t]));
    Walk walk(shelf);
    for (const QString& folder : folders)
        walk.folder(folder);
    shelf.close();
    if (walk.undecodable > 0)
        qCInfo(lcLocal, "local scan skipped %d files whose names are not utf-8", walk.undecodable);
    work(results[0]);
    for (std::thread& helper : helpers)
        helper.join();

    std::vector<std::optional<Scanned>> ordered(shelf.size());
    for (Placed& placed : results)
        for (auto& [place, scanned] : placed)
            ordered[place] = std::move(scanned);
    std::vector<Scanned> scanned;
    scanned.reserve(ordered.size());
    for (std::optional<Scanned>& entry : ordered)
        if (entry) scanned.push_back(std::move(*entry));
    return scanned;
}

} // namespace

Json scan(const QStringList& folders, const ScanOptions& options)
{
    QDir().mkpath(QDir(options.cacheDir).filePath(QLatin1String(ART_DIR)));
    std::vector<Scanned> scanned = walkAndRead(folders, options);
    std::vector<const Json*> refs;
    refs.reserve(scanned.size());
    for (const Scanned& entry : scanned)
        refs.push_back(&entry.record);
    // The index is the sorted list in its one-line layout, put together from the records' texts.
    std::size_t length = 2;
    for (const Scanned& entry : scanned)
        length += entry.text.size() + 2;
    Json records = Json::array();
    QByteArray index;
    index.reserve(qsizetype(length));
    index += '[';
    Json stamps = Json::array();
    for (const std::size_t i : sorted_order(refs)) {
        if (!records.empty()) index += ", ";
        index.append(scanned[i].text.data(), qsizetype(scanned[i].text.size()));
        if (scanned[i].changed)
            stamps.push_back(
                Json::array({scanned[i].record["path"], *scanned[i].changed, scanned[i].textChecksum}));
        records.push_back(std::move(scanned[i].record));
    }
    index += ']';
    if (options.beforeIndex) options.beforeIndex();
    {
        const std::lock_guard<std::mutex> hold(indexWriteLock);
        if (!options.stillWanted || options.stillWanted()) {
            const QDir cache(options.cacheDir);
            if (!writeWhole(cache.filePath(QLatin1String(INDEX_FILE)), index)) {
                // The old stamps stay with the old index and vouch only for records the two share.
                qCWarning(lcLocal, "local index could not be written");
            } else if (stamps.empty()) {
                // No change times here (or no files): stamps of an older scan would only mislead.
                QFile::remove(cache.filePath(QLatin1String(STAMPS_FILE)));
            } else if (!writeWhole(cache.filePath(QLatin1String(STAMPS_FILE)),
                                   jsonutil::toBytes(jsonutil::compact(stamps)))) {
                // Stamps that lag behind the index only make the next scan read more files again.
                qCDebug(lcLocal, "local stamps could not be written");
            }
        }
    }
    qCInfo(lcLocal, "local scan: %d tracks in %d folders", int(records.size()), int(folders.size()));
    return records;
}

} // namespace localfiles

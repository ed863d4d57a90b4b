#include "local_music.h"
#include "local_scan.h"
#include "logging.h"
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
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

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

// One audio file the walk found: everything but its tags and cover.
struct Found
{
    fs::path path;
    QString text; // the path in the platform's form
    qint64 id = 0;
    qint64 size = 0;
    QDateTime written;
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
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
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

class Walk
{
public:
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

    std::vector<Found> found;
    int undecodable = 0;

private:
    void directory(const fs::path& dir, const std::optional<fs::path>& resolvedDir)
    {
        std::error_code error;
        fs::directory_iterator entries(dir, fs::directory_options::skip_permission_denied, error);
        if (error) return;
        std::vector<fs::path> subdirectories;
        for (const fs::directory_entry& entry : entries) {
            std::error_code kindError;
            // Links to folders are not followed: that is what keeps a link loop from walking forever.
            if (entry.is_symlink(kindError)) {
                if (entry.is_regular_file(kindError)) file(entry.path(), std::nullopt);
            } else if (entry.is_directory(kindError)) {
                subdirectories.push_back(entry.path());
            } else if (entry.is_regular_file(kindError)) {
                file(entry.path(), resolvedDir
                                       ? std::optional<fs::path>(*resolvedDir / entry.path().filename())
                                       : std::nullopt);
            }
        }
        for (const fs::path& subdirectory : subdirectories)
            directory(subdirectory, resolvedDir
                                        ? std::optional<fs::path>(*resolvedDir / subdirectory.filename())
                                        : std::nullopt);
    }

    void file(const fs::path& path, const std::optional<fs::path>& resolvedPath)
    {
        if (!is_audio_file(path_text(path.filename()).value_or(QString()))) return;
        std::optional<QString> text = path_text(path);
        if (!text) {
            // Such a name cannot travel in the index or back to the scheme; the count is logged once.
            ++undecodable;
            return;
        }
        Found entry{path, QDir::toNativeSeparators(*text), 0, 0, {}, folders.back().get(), {}};
        if (resolvedPath) entry.resolved = path_text(*resolvedPath).value_or(QString());
        // One look at the file gives both its size and its time.
        const QFileInfo info(entry.text);
        if (!info.exists()) {
            // Gone or unreadable since it was listed: the scan goes on without it.
            qCDebug(lcLocal, "local file %s skipped: it cannot be examined", qUtf8Printable(entry.text));
            return;
        }
        entry.size = info.size();
        entry.written = info.lastModified();
        entry.id = local_id(entry.text);
        // The first path wins: overlapping folders and names differing only in case give one record.
        if (!seen.insert(entry.id).second) return;
        found.push_back(std::move(entry));
    }

    std::vector<std::unique_ptr<QString>> folders;
    std::unordered_set<qint64> seen;
};

// The record kept from the last scan, when the file is the same: same path, size and time written,
// and a record of the expected shape. Its tags cannot have changed without the file changing.
const Json* unchangedRecord(const Json* previous, const Found& entry, const std::string& created)
{
    if (!previous || !previous->is_object()) return nullptr;
    const Json* path = jsonutil::member(*previous, "path");
    const Json* size = jsonutil::member(*previous, "size");
    const Json* written = jsonutil::member(*previous, "created");
    const Json* title = jsonutil::member(*previous, "title");
    const Json* author = jsonutil::member(*previous, "author");
    const Json* duration = jsonutil::member(*previous, "dur");
    const bool same = path && path->is_string() && path->get<std::string>() == entry.text.toStdString() &&
                      size && size->is_number_integer() && size->get<qint64>() == entry.size && written &&
                      written->is_string() && written->get<std::string>() == created && title &&
                      title->is_string() && author && author->is_string() && duration &&
                      duration->is_number_integer() && previous->size() == 33;
    return same ? previous : nullptr;
}

// Tags, cover and record of one file.
Json readFound(const Found& entry, const QString& cacheDir, const QSet<QString>& covers, const Json* previous)
{
    const QString coverFile = art_path(cacheDir, entry.id);
    bool hasArt = covers.contains(QFileInfo(coverFile).fileName()) && QFileInfo(coverFile).isFile();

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
    facts.size = entry.size;
    facts.modified = entry.written;

    // An unchanged file keeps its record; only what may differ without the file changing is renewed.
    // A cover that went missing from the cache means reading the file again.
    const Json* kept = unchangedRecord(previous, entry, created_text(facts.modified));
    const Json* keptArt = kept ? jsonutil::member(*kept, "localArt") : nullptr;
    if (kept && (hasArt || !(keptArt && keptArt->is_boolean() && keptArt->get<bool>()))) {
        Json record = *kept;
        record["nativeUrl"] = facts.nativeUrl.toStdString();
        record["localArt"] = hasArt;
        record["folder"] = facts.folder.toStdString();
        return record;
    }

    const TagRead read = read_tags(entry.path, !hasArt);
    if (!read.failure.isEmpty())
        qCDebug(lcLocal, "tag read failed for %s: %s", qUtf8Printable(entry.text),
                qUtf8Printable(read.failure));
    if (!hasArt && !read.cover.isEmpty()) hasArt = writeCover(coverFile, read.cover);
    facts.hasArt = hasArt;
    return song_record(entry.id, facts, read.tags);
}

// Reading tags is most of a scan's time and each file is independent: the files are shared out
// among a few threads, and the records land in walk order whatever thread read them.
std::vector<Json> readAll(const std::vector<Found>& found, const ScanOptions& options)
{
    // One listing of the cover cache instead of a lookup per file; a name listed is still checked
    // before it is trusted.
    QSet<QString> covers;
    for (const QString& name :
         QDir(QDir(options.cacheDir).filePath(QLatin1String(ART_DIR))).entryList(QDir::Files))
        covers.insert(name);
    QHash<qint64, const Json*> previous;
    for (const Json& record : options.previous) {
        const Json* id = jsonutil::member(record, "id");
        if (const std::optional<std::int64_t> value = id ? jsonutil::toInt(*id) : std::nullopt)
            previous.insert(*value, &record);
    }
    std::vector<Json> records(found.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    std::mutex progressLock;
    QElapsedTimer sinceReport;
    sinceReport.start();
    auto work = [&] {
        for (std::size_t i = next++; i < found.size(); i = next++) {
            records[i] = readFound(found[i], options.cacheDir, covers, previous.value(found[i].id, nullptr));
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
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && t < found.size(); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return records;
}

} // namespace

Json scan(const QStringList& folders, const ScanOptions& options)
{
    QDir().mkpath(QDir(options.cacheDir).filePath(QLatin1String(ART_DIR)));
    Walk walk;
    for (const QString& folder : folders)
        walk.folder(folder);
    if (walk.undecodable > 0)
        qCInfo(lcLocal, "local scan skipped %d files whose names are not utf-8", walk.undecodable);

    Json records = Json::array();
    for (Json& record : readAll(walk.found, options))
        records.push_back(std::move(record));
    sort_records(records);
    {
        const std::lock_guard<std::mutex> hold(indexWriteLock);
        if (!options.stillWanted || options.stillWanted()) {
            if (!writeWhole(QDir(options.cacheDir).filePath(QLatin1String(INDEX_FILE)), index_bytes(records)))
                qCWarning(lcLocal, "local index could not be written");
        }
    }
    qCInfo(lcLocal, "local scan: %d tracks in %d folders", int(records.size()), int(folders.size()));
    return records;
}

} // namespace localfiles

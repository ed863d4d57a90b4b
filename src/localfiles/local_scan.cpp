#include "local_music.h"
#include "local_scan.h"
#include "logging.h"
#include "tag_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <mutex>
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

class Walk
{
public:
    Walk(const ScanOptions& options) : options(options) { timer.start(); }

    void folder(const QString& configured)
    {
        const fs::path root = to_path(configured);
        std::error_code error;
        if (!fs::is_directory(root, error)) {
            qCDebug(lcLocal, "local folder %s skipped: not a folder", qUtf8Printable(configured));
            return;
        }
        directory(root, configured);
    }

    Json records = Json::array();
    int undecodable = 0;

private:
    void directory(const fs::path& dir, const QString& configured)
    {
        std::error_code error;
        fs::directory_iterator entries(dir, fs::directory_options::skip_permission_denied, error);
        if (error) return;
        std::vector<fs::path> subdirectories;
        for (const fs::directory_entry& entry : entries) {
            std::error_code kindError;
            // Links to folders are not followed: that is what keeps a link loop from walking forever.
            if (entry.is_symlink(kindError)) {
                if (entry.is_regular_file(kindError)) file(entry.path(), configured);
            } else if (entry.is_directory(kindError)) {
                subdirectories.push_back(entry.path());
            } else if (entry.is_regular_file(kindError)) {
                file(entry.path(), configured);
            }
        }
        for (const fs::path& subdirectory : subdirectories)
            directory(subdirectory, configured);
    }

    void file(const fs::path& path, const QString& configured)
    {
        if (!is_audio_file(path_text(path.filename()).value_or(QString()))) return;
        reportProgress();
        std::optional<QString> text = path_text(path);
        if (text) *text = QDir::toNativeSeparators(*text);
        if (!text) {
            // Such a name cannot travel in the index or back to the scheme; the count is logged once.
            ++undecodable;
            return;
        }
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        if (error) return skip(*text, error);
        const fs::file_time_type written = fs::last_write_time(path, error);
        if (error) return skip(*text, error);

        const qint64 id = local_id(*text);
        if (!seen.insert(id).second) return;

        const QString coverFile = art_path(options.cacheDir, id);
        bool hasArt = QFileInfo(coverFile).isFile();
        const TagRead read = read_tags(path, !hasArt);
        if (!read.failure.isEmpty())
            qCDebug(lcLocal, "tag read failed for %s: %s", qUtf8Printable(*text),
                    qUtf8Printable(read.failure));
        if (!hasArt && !read.cover.isEmpty()) hasArt = writeWhole(coverFile, read.cover);

        FileFacts facts;
        facts.path = *text;
        const fs::path resolved = fs::canonical(path, error);
        facts.nativeUrl = QUrl::fromLocalFile(path_text(error ? path : resolved).value_or(*text))
                              .toString(QUrl::FullyEncoded);
        facts.folder = QDir::toNativeSeparators(configured);
        facts.size = qint64(size);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(written).time_since_epoch());
        facts.modified = QDateTime::fromSecsSinceEpoch(seconds.count());
        facts.hasArt = hasArt;
        records.push_back(song_record(id, facts, read.tags));
    }

    void skip(const QString& path, const std::error_code& error)
    {
        qCDebug(lcLocal, "local file %s skipped: %s", qUtf8Printable(path), error.message().c_str());
    }

    void reportProgress()
    {
        ++examined;
        if (options.progress && timer.elapsed() >= 200) {
            options.progress(examined);
            timer.restart();
        }
    }

    const ScanOptions& options;
    std::unordered_set<qint64> seen;
    QElapsedTimer timer;
    int examined = 0;
};

} // namespace

Json scan(const QStringList& folders, const ScanOptions& options)
{
    QDir().mkpath(QDir(options.cacheDir).filePath(QLatin1String(ART_DIR)));
    Walk walk(options);
    for (const QString& folder : folders)
        walk.folder(folder);
    if (walk.undecodable > 0)
        qCInfo(lcLocal, "local scan skipped %d files whose names are not utf-8", walk.undecodable);

    Json records = std::move(walk.records);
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

#pragma once

// The download queue: up to three songs at once on a pool of its own. Each job streams the audio
// into a ".part" file beside its final name, fetches the cover, tags the file, flushes it to the
// disk and only then renames it into place; it reports through a relay object that lives on the GUI thread,
// so the queue's signals always arrive there.

#include "json_util.h"
#include "part_record.h"
#include "song_tags.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QThreadPool;
namespace http {
class Client;
}

namespace downloads {

inline constexpr int MAX_JOBS = 3;
inline constexpr qsizetype CHUNK_BYTES = 131072;
inline constexpr qsizetype MAX_COVER_BYTES = 6000000;
inline constexpr char USER_AGENT[] = "sonveyplayer/2.1";
// The error text of a download stopped on request.
inline constexpr char CANCELLED[] = "cancelled";

struct DownloaderConfig
{
    // Connecting, and each wait for data of the audio; no limit on the whole transfer.
    std::chrono::milliseconds audioTimeout{60000};
    std::chrono::milliseconds coverTimeout{20000};
    // At most one progress report per job in this time, and the final one.
    std::chrono::milliseconds progressInterval{80};
    // Where the ".part" files of started downloads are listed (PartRecord); empty: in memory only.
    QString partRecord;
};

// What one job needs; copied into the job.
struct DownloadRequest
{
    int songId = 0;
    Json song;
    QString url;
    std::optional<QString> coverUrl; // http(s) or a file: URL
    QString outputPath;
    bool tag = true;
    Json lyrics;                          // a lyrics file object or detail record; null: none
    std::optional<ReplayGain> replayGain; // the song's measured loudness, when it has been measured
    // Set from the GUI thread to stop the job: before it starts, or at its next chunk.
    std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
};

// Created on the GUI thread; jobs emit on it from pool threads, so its receivers hear queued.
class DownloadRelay : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void progress(int songId, int received, int total);
    void done(int songId, const QString& path, bool ok, const QString& error, int size);
};

// Runs one download to its end on the calling thread and reports on `relay`; never throws.
void run_download(const DownloadRequest& request, http::Client& client, const DownloaderConfig& config,
                  DownloadRelay& relay);

} // namespace downloads

class Downloader : public QObject
{
    Q_OBJECT

public:
    explicit Downloader(QObject* parent = nullptr, downloads::DownloaderConfig config = {});
    // Ends the transfers in flight at once and waits for their jobs, whose ".part" files go.
    ~Downloader() override;

    // Chooses the output name (names held by running downloads count as taken) and starts the job.
    // Nothing, and no signal, when the address is empty or the song is downloading already.
    std::optional<QString> enqueue(const Json& song, const QString& url,
                                   const std::optional<QString>& coverUrl, const QString& folder, bool tag,
                                   const Json& lyrics = Json(),
                                   const std::optional<downloads::ReplayGain>& replayGain = std::nullopt);

    bool isActive(int songId) const { return m_active.contains(songId); }
    // Stops a waiting or running download; it ends with `done` and the error CANCELLED, its
    // ".part" file removed. False when the song is not downloading.
    bool cancel(int songId);
    // Removes the ".part" files that downloads of an earlier run listed and left behind, sparing
    // the files of running jobs; other programs' files stay. Returns the number removed.
    int removeStaleParts();

signals:
    void progress(int songId, int received, int total);
    void done(int songId, const QString& path, bool ok, const QString& error, int size);

private:
    void onJobDone(int songId, const QString& path, bool ok, const QString& error, int size);

    downloads::DownloaderConfig m_config;
    std::shared_ptr<http::Client> m_client;
    QThreadPool* m_pool = nullptr;
    downloads::DownloadRelay* m_relay = nullptr;
    QHash<int, QString> m_active; // song id -> the output path its job holds
    QHash<int, std::shared_ptr<std::atomic_bool>> m_cancels;
    downloads::PartRecord m_parts;
};

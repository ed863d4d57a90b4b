/*
 * Downloads songs on a small thread pool and reports back by signals. Enqueueing reserves an
 * output path and a cancel flag under the song's id, records the temporary file and starts a job.
 * The job streams the audio into that file, tags it, syncs it and renames it. Its signals go
 * through a relay and are queued to the Downloader's thread, where the reservation is released
 * before listeners hear of the end. The maps of active songs have no lock, so the public methods
 * belong on that thread.
 */
#include "download_names.h"
#include "downloader.h"
#include "durable_file.h"
#include "http_client.h"
#include "logging.h"
#include "song_tags.h"
#include "write_all.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <climits>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace downloads {

namespace {

using Clock = std::chrono::steady_clock;

// The signals carry ints; a file past 2 GiB reports its sizes capped rather than negative.
int reported(qint64 bytes)
{
    return int(std::min<qint64>(bytes, INT_MAX));
}

std::filesystem::path fsPath(const QString& path)
{
    // Built from UTF-16, so names outside the system's narrow character set survive on Windows.
    return std::filesystem::path(path.toStdU16String());
}

QString errorText(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// Failures travel as exceptions to run_download, which removes the partial file and reports the
// text.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// The cover is a bonus: any failure leaves the song without one, unreported.
std::optional<QByteArray> fetchCover(const QString& address, http::Client& client,
                                     const DownloaderConfig& config)
{
    if (address.startsWith(QLatin1String("file:"))) {
        QFile file(QUrl(address).toLocalFile());
        // A cover that reaches the limit is refused, not cut, since half an image is of no use.
        if (!file.open(QIODevice::ReadOnly) || file.size() >= MAX_COVER_BYTES) return std::nullopt;
        QByteArray bytes = file.read(MAX_COVER_BYTES);
        // Checked again after reading, because the file may have grown since its size was asked.
        if (file.error() != QFileDevice::NoError || bytes.size() >= MAX_COVER_BYTES) return std::nullopt;
        return bytes;
    }
    http::Request request = http::Request::get(address)
                                .withHeader("User-Agent", USER_AGENT)
                                .withTimeouts(config.coverTimeout, config.coverTimeout)
                                .followingRedirects();
    request.maxBodyBytes = MAX_COVER_BYTES;
    const http::Result result = client.perform(request);
    // A body that fills the limit may have been cut there, so it counts as too large.
    if (!result.ok() || result.response.body.size() >= MAX_COVER_BYTES) return std::nullopt;
    return result.response.body;
}

// Streams the audio into `part`; the bytes received and the announced total.
std::pair<qint64, qint64> fetchAudio(const DownloadRequest& request, const QString& part,
                                     http::Client& client, const DownloaderConfig& config,
                                     DownloadRelay& relay)
{
    QFile file(part);
    qint64 total = 0;
    qint64 received = 0;
    QString failure; // set by the handlers, which stop the transfer
    std::optional<Clock::time_point> lastReport;

    auto onHead = [&](const http::Response& head) {
        // Without this header the total stays 0, which stands for unknown.
        const QByteArray length = head.header("content-length").trimmed();
        if (!length.isEmpty()) {
            bool isNumber = false;
            total = length.toLongLong(&isNumber);
            if (!isNumber || total < 0) {
                failure =
                    QStringLiteral("unreadable content length: ") + QString::fromLatin1(length.left(40));
                return false;
            }
        }
        // Always from byte 0: there is no resume.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            failure =
                QStringLiteral("cannot write %1: %2").arg(QFileInfo(part).fileName(), file.errorString());
            return false;
        }
        return true;
    };
    auto onChunk = [&](QByteArrayView chunk) {
        // Tested with each chunk, before the empty ones are passed over, so a cancellation takes
        // effect when the next chunk comes in.
        if (request.cancelled->load()) {
            failure = QString::fromLatin1(CANCELLED);
            return false;
        }
        if (chunk.isEmpty()) return true;
        if (const QString error = write_all(file, chunk); !error.isEmpty()) {
            failure = QStringLiteral("cannot write %1: %2").arg(QFileInfo(part).fileName(), error);
            return false;
        }
        received += chunk.size();
        const Clock::time_point now = Clock::now();
        // The first chunk is reported at once, later ones only after the interval has passed;
        // run_download sends the closing figure.
        if (!lastReport || now - *lastReport > config.progressInterval) {
            lastReport = now;
            emit relay.progress(request.songId, reported(received), reported(total));
        }
        return true;
    };

    const http::Result result = client.perform(http::Request::get(request.url)
                                                   .withHeader("User-Agent", USER_AGENT)
                                                   .withTimeouts(config.audioTimeout, config.audioTimeout)
                                                   .followingRedirects()
                                                   .streamTo(onChunk, CHUNK_BYTES, onHead));
    // Closed before the tagging, renaming or removal that follow by path; Windows refuses to
    // delete or rename a file held open this way.
    file.close();
    // The handlers' own reason goes first, as the client's result would only describe a stopped
    // transfer.
    if (!failure.isEmpty()) fail(failure);
    if (!result.ok()) fail(result.message);
    return {received, total};
}

} // namespace

// Runs on a pool thread. Each way through ends in one done signal, for success, failure or
// cancellation, and onJobDone depends on it to release the song's reservation.
void run_download(const DownloadRequest& request, http::Client& client, const DownloaderConfig& config,
                  DownloadRelay& relay)
{
    const QString part = part_path(request.outputPath);
    if (request.cancelled->load()) {
        qCInfo(lcDownloader, "download of %d cancelled before it started", request.songId);
        emit relay.done(request.songId, QString(), false, QString::fromLatin1(CANCELLED), 0);
        return;
    }
    try {
        std::error_code error;
        std::filesystem::create_directories(fsPath(QFileInfo(request.outputPath).absolutePath()), error);
        if (error) fail(QStringLiteral("cannot create folder: ") + errorText(error));

        const auto [received, total] = fetchAudio(request, part, client, config, relay);
        // With no announced size the received count serves as the total, so progress still ends
        // complete.
        emit relay.progress(request.songId, reported(received), reported(total > 0 ? total : received));

        std::optional<QByteArray> cover;
        if (request.tag && request.coverUrl) cover = fetchCover(*request.coverUrl, client, config);

        // Tagged and on the disk before it takes its name: the final name only ever holds a whole,
        // tagged file, and a crash meanwhile leaves a ".part" file that the next start sweeps.
        if (request.tag)
            tag_file(part, request.song, cover, request.lyrics, request.outputPath, request.replayGain);
        if (const std::string failure = durable_file::sync_file(fsPath(part)); !failure.empty())
            fail(QStringLiteral("cannot keep the download: ") + QString::fromStdString(failure));
        // Measured after tagging, so it can differ from the number of bytes received.
        const qint64 size = QFileInfo(part).size();
        // Replaces a file of that name that appeared meanwhile.
        std::filesystem::rename(fsPath(part), fsPath(request.outputPath), error);
        if (error) fail(QStringLiteral("cannot keep the download: ") + errorText(error));
        emit relay.done(request.songId, request.outputPath, true, QString(), reported(size));
    } catch (const std::exception& failure) {
        std::error_code ignored;
        // The error is ignored because the file may never have been created, for instance when the
        // folder could not be made.
        std::filesystem::remove(fsPath(part), ignored);
        const QString text = QString::fromStdString(failure.what());
        // A cancellation is told from a failure by its text alone, so no other failure may use the
        // same words.
        if (text == QLatin1String(CANCELLED))
            qCInfo(lcDownloader, "download of %d cancelled", request.songId);
        else
            qCWarning(lcDownloader, "download failed for %d: %s", request.songId, qUtf8Printable(text));
        emit relay.done(request.songId, QString(), false, text, 0);
    }
}

} // namespace downloads

// m_parts is built from m_config, so m_config must be declared before it in the class.
Downloader::Downloader(QObject* parent, downloads::DownloaderConfig config)
    : QObject(parent), m_config(config), m_parts(m_config.partRecord)
{
    // One request per download, as the listener asked for it: a failure is reported, not retried.
    http::Client::Config clientConfig;
    clientConfig.retry = http::RetryPolicy::none();
    clientConfig.log = &lcDownloader;
    m_client = std::make_shared<http::Client>(clientConfig);
    m_pool = new QThreadPool(this);
    // Further jobs wait in the pool's queue, with their output paths already reserved.
    m_pool->setMaxThreadCount(downloads::MAX_JOBS);
    m_relay = new downloads::DownloadRelay(this);
    connect(m_relay, &downloads::DownloadRelay::progress, this, &Downloader::progress, Qt::QueuedConnection);
    // Jobs emit on pool threads. The queued connection brings onJobDone to this object's thread,
    // which is why the maps need no lock.
    connect(m_relay, &downloads::DownloadRelay::done, this, &Downloader::onJobDone, Qt::QueuedConnection);
}

Downloader::~Downloader()
{
    // A closing player must not wait for a stalled host or a long file.
    m_client->shutDown();
    // Jobs hold a bare pointer to the relay, a child of this object, so they must all have ended
    // before the children are deleted.
    m_pool->waitForDone();
}

std::optional<QString> Downloader::enqueue(const Json& song, const QString& url,
                                           const std::optional<QString>& coverUrl, const QString& folder,
                                           bool tag, const Json& lyrics,
                                           const std::optional<downloads::ReplayGain>& replayGain)
{
    const Json* id = jsonutil::member(song, "id");
    // A missing or unreadable id becomes 0, and as an active id is refused below, two such songs
    // cannot be under way together.
    const int songId = int(id ? jsonutil::toInt(*id).value_or(0) : 0);
    if (url.isEmpty() || m_active.contains(songId)) return std::nullopt;
    const QString path =
        downloads::output_path(folder, downloads::base_name(song), downloads::ext_of(url), m_active.values());
    // Stays listed until onJobDone, so the song cannot be queued twice and its path is not given
    // out again.
    m_active.insert(songId, path);
    // Listed before a byte is written, so a crash mid-transfer leaves a file the next start knows.
    // Should the list not be saved, a crash would leave the file behind, never take another's.
    m_parts.add(downloads::part_path(path));
    downloads::DownloadRequest request{songId, song, url, coverUrl, path, tag, lyrics, replayGain};
    // Shares the flag with the job, and must do so before the request is moved into the lambda.
    m_cancels.insert(songId, request.cancelled);
    // The job owns its request and a copy of the settings, and shares the client, so it reads no
    // member of this object while it runs.
    m_pool->start([request = std::move(request), client = m_client, config = m_config, relay = m_relay] {
        downloads::run_download(request, *client, config, *relay);
    });
    return path;
}

// Only raises the flag. The outcome comes later through done, and it can still be a success if the
// last chunk had already arrived.
bool Downloader::cancel(int songId)
{
    const auto flag = m_cancels.constFind(songId);
    if (flag == m_cancels.constEnd()) return false;
    (*flag)->store(true);
    return true;
}

// Jobs still listed as active are named to the sweep, so that it can tell their files from
// leftovers.
int Downloader::removeStaleParts()
{
    QStringList running;
    for (const QString& path : std::as_const(m_active))
        running << downloads::part_path(path);
    return m_parts.sweep(running);
}

void Downloader::onJobDone(int songId, const QString& path, bool ok, const QString& error, int size)
{
    // The job has renamed or deleted its ".part" file by now.
    m_parts.remove(downloads::part_path(m_active.take(songId)));
    m_cancels.remove(songId);
    emit done(songId, path, ok, error, size);
}

// The system's media controls follow the page's player; their covers are files in the cache.
#include "accent.h"
#include "bridge.h"
#include "catalog_client.h"
#include "durable_file.h"
#include "logging.h"
#include "media_session.h"
#include "paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QWidget>

namespace {

// The page's player state goes to the system's media controls, and covers given as web addresses
// are fetched in the background into cache files. mediaSession sends each accepted state at once,
// with the cover's path if m_mediaArt already knows it. Otherwise a task fetches the cover, and
// its completion sends the current state again with the path added, provided the song is still the
// same. m_mediaArtPending holds the addresses being fetched, so that repeated reports of one song
// do not start the same download twice.
bool isWebAddress(const QString& reference)
{
    return reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://"));
}

// cache/mediaart/<md5 of the address>.<format>, written once; the address comes from the catalog.
QString fetchMediaArt(const QString& url, http::Client& client)
{
    // This runs on a pool thread and reports each failure by throwing, which reaches
    // mediaSession's completion as error text.
    const QByteArray bytes = accent::download_cover(url, client);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The format is read from the bytes, not from the address, whose ending may be missing or
    // wrong. It is empty when no image format is recognised.
    const QByteArray format = reader.format();
    if (format.isEmpty()) throw std::runtime_error("not an image");
    const QDir dir(QDir(paths::CACHE_DIR()).filePath(QStringLiteral("mediaart")));
    if (!dir.mkpath(QStringLiteral("."))) throw std::runtime_error("cannot make the media art folder");
    // The hash gives 32 hex digits for an address of whatever length or characters, so the name is
    // valid on disk; a PNG cover becomes those digits plus ".png".
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    const QString file = dir.filePath(name + u'.' + QString::fromLatin1(format));
    // The ending is known only once the bytes are here, so this test comes after the download and
    // spares just the write.
    if (QFileInfo(file).isFile()) return file;
    const std::string failure =
        durable_file::replace_synced(file.toStdU16String(), (file + QStringLiteral(".tmp")).toStdU16String(),
                                     std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!failure.empty()) throw std::runtime_error(failure);
    return file;
}

// The system's controls speak the media keys' names, plus "play" and a position to seek to.
MediaSession* openMediaSession(Bridge& bridge, QWidget* window)
{
    // Without a window the session gets 0 as its handle. The bridge is its parent and deletes it.
    auto* session = new MediaSession(window ? std::uintptr_t(window->winId()) : 0, &bridge);
    QObject::connect(session, &MediaSession::command, &bridge, &Bridge::mediaKey);
    QObject::connect(session, &MediaSession::seekTo, &bridge, &Bridge::mediaSeek);
    return session;
}

} // namespace

void Bridge::mediaSession(const QString& session)
{
    const std::optional<Json> json = jsonutil::parse(session.toStdString());
    std::optional<media_controls::SessionState> state = json ? parse_media_session(*json) : std::nullopt;
    // Text that does not parse and JSON that parse_media_session turns down both end here, and the
    // controls keep their last state.
    if (!state) {
        qCWarning(lcBridge, "media session ignored: not a JSON object");
        return;
    }
    // Until a song is loaded the controls would show nothing and could do nothing: the session bus
    // hears of the player then, not while it starts.
    if (!m_mediaSession) {
        // Song id 0 only holds back the creation; once the session exists, such a state is passed
        // on like the others.
        if (state->songId == 0) return;
        m_mediaSession = openMediaSession(*this, m_services.window);
    }
    const Json* artMember = jsonutil::member(*json, "art");
    const QString art =
        artMember && artMember->is_string() ? jsonutil::toQString(artMember->get<std::string>()) : QString();
    if (const auto known = m_mediaArt.constFind(art); known != m_mediaArt.constEnd()) {
        state->artPath = known->toStdString();
    } else if (isWebAddress(art) && state->songId != 0 && !m_mediaArtPending.contains(art)) {
        m_mediaArtPending.insert(art);
        http::Client* client = &m_services.catalog->client();
        const std::int64_t songId = state->songId;
        m_tasks.run<QString>([art, client] { return fetchMediaArt(art, *client); },
                             [this, art, songId](const QString& file, const QString& error) {
                                 // Taken out on failure too, so a later report with this address
                                 // can try again.
                                 m_mediaArtPending.remove(art);
                                 if (!error.isEmpty()) {
                                     qCInfo(lcBridge, "media art failed for %s: %s",
                                            qUtf8Printable(art.left(80)), qUtf8Printable(error));
                                     return;
                                 }
                                 m_mediaArt.insert(art, file);
                                 // The state is read afresh because it may have changed during the
                                 // download; sending the one from the start would set the controls
                                 // back.
                                 media_controls::SessionState now = m_mediaSession->current();
                                 // If song 7's cover arrives while song 9 is current, the file
                                 // stays in m_mediaArt for the next report but is not shown now.
                                 if (now.songId != songId) return;
                                 now.artPath = file.toStdString();
                                 m_mediaSession->update(now);
                             });
    }
    m_mediaSession->update(*state);
}

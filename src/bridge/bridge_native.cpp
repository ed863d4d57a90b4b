// Playback through the system's audio stack: the page's addresses of files on disk become file
// URLs, everything else goes to the player as it is.
#include "bridge.h"
#include "native_player.h"

#include <QRegularExpression>
#include <QUrl>

std::optional<qint64> native_song_key(const QString& url)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:zk://app)?/__(dl|local)/([0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(url);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 number = match.capturedView(2).toLongLong(&ok);
    if (!ok) return 0;
    return match.capturedView(1) == QLatin1String("dl") ? number : -number;
}

void Bridge::nativeLoad(const QString& url, bool autoplay)
{
    // An empty source would stop the song and then report "loading" for ever.
    if (url.trimmed().isEmpty()) {
        emit nativeError(QStringLiteral("nothing to play"));
        return;
    }
    QString source = url;
    if (const std::optional<qint64> key = native_song_key(url)) {
        const std::optional<BridgeLocalFile> file = *key != 0 ? local_file(*key, false) : std::nullopt;
        if (!file) {
            emit nativeError(QStringLiteral("file not found on disk"));
            return;
        }
        source = QUrl::fromLocalFile(file->path).toString();
    }
    m_native->load(source, autoplay);
}

void Bridge::nativePlay()
{
    m_native->play();
}

void Bridge::nativePause()
{
    m_native->pause();
}

void Bridge::nativeStop()
{
    m_native->stop();
}

void Bridge::nativeSeek(int ms)
{
    m_native->seek(ms);
}

void Bridge::nativeVolume(double volume)
{
    m_native->set_volume(volume);
}

void Bridge::nativeMuted(bool muted)
{
    m_native->set_muted(muted);
}

/*
 * Drives a QMediaPlayer that is created on demand and turns its notifications into the signals of
 * this class. Each notification passes the m_active check, is mapped to an Effects value by the
 * native_player functions, and is then carried out by apply(). A timer adds regular position
 * reports while media plays. Volume and mute are kept here as well, so they can be set before a
 * player exists.
 */
#include "logging.h"
#include "native_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

NativePlayer::NativePlayer(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(POSITION_INTERVAL_MS);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_active) emitPosition();
    });
}

QMediaPlayer* NativePlayer::ensurePlayer()
{
    if (m_player) return m_player;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    // The stored settings go in before any source is loaded, so a volume or mute chosen earlier
    // holds from the first sound.
    m_output->setVolume(m_volume);
    m_output->setMuted(m_muted);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState playback) {
                if (m_active) apply(native_player::on_playback_state(playback));
            });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (m_active) apply(native_player::on_media_status(status));
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error code, const QString& message) {
                if (!m_active) return;
                qCWarning(lcNative, "native player error %d: %s", int(code), qUtf8Printable(message));
                apply(native_player::on_error(code, message));
            });
    return m_player;
}

void NativePlayer::apply(const native_player::Effects& effects)
{
    using Timer = native_player::Effects::Timer;
    // The order matters to listeners: after a Stop no tick can follow the new state, and with
    // Start the state is announced before the first tick.
    if (effects.timer == Timer::Stop) m_timer->stop();
    if (effects.state) emit state(*effects.state);
    if (effects.timer == Timer::Start) m_timer->start();
    if (effects.position) emitPosition();
    if (effects.error) emit error(*effects.error);
}

void NativePlayer::emitPosition()
{
    if (m_player) emit position(int(m_player->position()), int(m_player->duration()));
}

void NativePlayer::load(const QString& url, bool autoplay)
{
    m_active = true;
    QMediaPlayer* player = ensurePlayer();
    // m_active is already true here, so a state change caused by stopping the previous media is
    // still reported.
    player->stop();
    player->setSource(QUrl(url));
    if (autoplay) player->play();
    emit state(QStringLiteral("loading"));
}

void NativePlayer::play()
{
    m_active = true;
    ensurePlayer()->play();
}

void NativePlayer::pause()
{
    if (m_player) m_player->pause();
}

void NativePlayer::stop()
{
    // Cleared first: stopping must not report "stopped" to a page that asked for it.
    m_active = false;
    // Stopped by hand because the player's own stopped notification, which would do it through
    // apply(), is ignored once m_active is false.
    m_timer->stop();
    if (!m_player) return;
    m_player->stop();
    m_player->setSource(QUrl());
}

void NativePlayer::seek(int ms)
{
    // Creates the player if needed but leaves m_active alone, so a seek before the first load
    // reports nothing. A negative target such as -50 becomes 0.
    ensurePlayer()->setPosition(std::max(0, ms));
}

void NativePlayer::set_volume(double volume)
{
    // NaN would pass through std::clamp unchanged, since its comparisons are all false.
    if (std::isnan(volume)) return;
    m_volume = float(std::clamp(volume, 0.0, 1.0));
    if (m_output) m_output->setVolume(m_volume);
}

void NativePlayer::set_muted(bool muted)
{
    m_muted = muted;
    if (m_output) m_output->setMuted(muted);
}

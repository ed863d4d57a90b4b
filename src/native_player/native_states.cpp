/*
 * Maps a notification from QMediaPlayer to an Effects value that NativePlayer::apply() carries
 * out. The functions hold no state and touch no player, so the same input gives the same result.
 */
#include "native_states.h"

#include <QMetaEnum>

namespace native_player {

Effects on_playback_state(QMediaPlayer::PlaybackState state)
{
    switch (state) {
    case QMediaPlayer::PlayingState:
        return {Effects::Timer::Start, QStringLiteral("playing"), false, {}};
    case QMediaPlayer::PausedState:
        // Keep leaves a running timer going during a pause; the extra position report gives the
        // exact place at once instead of at the next tick.
        return {Effects::Timer::Keep, QStringLiteral("paused"), true, {}};
    case QMediaPlayer::StoppedState:
        return {Effects::Timer::Stop, QStringLiteral("stopped"), false, {}};
    }
    return {};
}

Effects on_media_status(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::EndOfMedia:
        return {Effects::Timer::Stop, QStringLiteral("ended"), false, {}};
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::StalledMedia:
        return {Effects::Timer::Keep, QStringLiteral("buffering"), false, {}};
    case QMediaPlayer::InvalidMedia:
        return {Effects::Timer::Keep, QStringLiteral("error"), false, QStringLiteral("Invalid media")};
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        // No state change, but the position report also carries the duration, which can be known
        // by now.
        return {Effects::Timer::Keep, std::nullopt, true, {}};
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::BufferingMedia:
        break;
    }
    // A default Effects does nothing: timer kept, no signals.
    return {};
}

Effects on_error(QMediaPlayer::Error error, const QString& message)
{
    QString text = message;
    if (text.isEmpty())
        text = QString::fromLatin1(QMetaEnum::fromType<QMediaPlayer::Error>().valueToKey(error));
    return {Effects::Timer::Keep, QStringLiteral("error"), false, text};
}

} // namespace native_player

#pragma once

// How the media player's notifications become what the page hears: a pure table, apart from the
// QMediaPlayer that produces the notifications, so every row is tested without playing anything.

#include <QMediaPlayer>
#include <QString>

#include <optional>

namespace native_player {

struct Effects
{
    enum class Timer { Keep, Start, Stop };

    Timer timer = Timer::Keep; // applied before the signals, except Start, which follows `state`
    std::optional<QString> state;
    bool position = false; // emit the position once
    std::optional<QString> error;
};

Effects on_playback_state(QMediaPlayer::PlaybackState state);
Effects on_media_status(QMediaPlayer::MediaStatus status);
// The message, or the error code's name when the platform gave none.
Effects on_error(QMediaPlayer::Error error, const QString& message);

} // namespace native_player

#pragma once

// Playback outside the page: a thin wrapper around QMediaPlayer that reports position, state and
// errors as plain numbers and texts. While inactive (before the first load or play, and after
// stop) nothing it hears from the media player leaves it. The media player and its output come up
// on first use (load, play, seek): bringing up the audio stack costs the start about 100 ms, and
// the page plays by itself unless told otherwise.

#include "native_states.h"

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;
class QTimer;

class NativePlayer : public QObject
{
    Q_OBJECT

public:
    static constexpr int POSITION_INTERVAL_MS = 200;

    explicit NativePlayer(QObject* parent = nullptr);

    bool active() const { return m_active; }
    // Null until first use.
    QMediaPlayer* mediaPlayer() const { return m_player; }
    QAudioOutput* audioOutput() const { return m_output; }

public slots:
    void load(const QString& url, bool autoplay = true);
    void play();
    void pause();
    void stop();
    void seek(int ms);
    void set_volume(double volume);
    void set_muted(bool muted);

signals:
    void position(int position, int duration);
    void state(const QString& state);
    void error(const QString& message);

private:
    QMediaPlayer* ensurePlayer();
    void apply(const native_player::Effects& effects);
    void emitPosition();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QTimer* m_timer = nullptr;
    bool m_active = false;
    // Asked for before the player existed; applied when it comes up.
    float m_volume = 1.0f;
    bool m_muted = false;
};

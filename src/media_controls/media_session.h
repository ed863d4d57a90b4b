#pragma once

// The page's player as the system's media controls see it. The page sends its state as JSON text;
// the controls' requests come back as signals on the GUI thread, whatever thread the platform used.

#include "json_util.h"
#include "system_media_controls.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// {"status": "playing"|"paused"|"stopped", "id": 12, "title": "…", "artist": "…", "album": "…",
//  "length": 183.2, "position": 12.5, "art": "https://…", "canNext": true, "canPrevious": false}.
// Members that are missing or of another type count as empty; nothing for text that is not a JSON
// object. `art` is left to the caller, which turns it into a file.
std::optional<media_controls::SessionState> parse_media_session(const Json& session);

class MediaSession : public QObject
{
    Q_OBJECT

public:
    // `window` is the main window's native handle (Windows needs it; Linux ignores it).
    explicit MediaSession(std::uintptr_t window, QObject* parent = nullptr);
    ~MediaSession() override;

    bool available() const { return m_controls != nullptr; }
    const media_controls::SessionState& current() const { return m_current; }
    void update(const media_controls::SessionState& state);

signals:
    // "play", "pause", "playpause", "stop", "next", "prev".
    void command(const QString& name);
    void seekTo(double seconds);

private:
    std::unique_ptr<media_controls::SystemMediaControls> m_controls;
    media_controls::SessionState m_current;
};

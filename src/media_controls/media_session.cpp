/*
 * Parses the page's player state and keeps the system's media controls in step with it. An update
 * is stored, then passed to the controls; their requests come back through a handler that queues
 * them to this object's thread, where they leave as signals. Without controls the state is still
 * stored, but goes no further.
 */
#include "logging.h"
#include "media_session.h"

#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace {

std::string text(const Json& session, const char* key)
{
    const Json* value = jsonutil::member(session, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Negative, infinite and NaN values also become 0, so a length or position is never below zero.
double seconds(const Json& session, const char* key)
{
    const Json* value = jsonutil::member(session, key);
    const double number = value && value->is_number() ? value->get<double>() : 0.0;
    return std::isfinite(number) && number > 0 ? number : 0.0;
}

bool flag(const Json& session, const char* key)
{
    const Json* value = jsonutil::member(session, key);
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace

std::optional<media_controls::SessionState> parse_media_session(const Json& session)
{
    using Status = media_controls::SessionState::Status;
    if (!session.is_object()) return std::nullopt;
    media_controls::SessionState state;
    const std::string status = text(session, "status");
    // An unknown or missing status counts as stopped.
    state.status = status == "playing"  ? Status::Playing
                   : status == "paused" ? Status::Paused
                                        : Status::Stopped;
    const Json* id = jsonutil::member(session, "id");
    state.songId = id ? jsonutil::toInt(*id).value_or(0) : 0;
    state.title = text(session, "title");
    state.artist = text(session, "artist");
    state.album = text(session, "album");
    state.lengthSeconds = seconds(session, "length");
    state.positionSeconds = seconds(session, "position");
    state.canNext = flag(session, "canNext");
    state.canPrevious = flag(session, "canPrevious");
    // Without a usable song id nothing can be playing: "playing" with no id comes out as Stopped,
    // while title and the other fields stay filled.
    if (state.songId == 0) state.status = Status::Stopped;
    return state;
}

MediaSession::MediaSession(std::uintptr_t window, QObject* parent) : QObject(parent)
{
    // The platform may call from a thread of its own: the request crosses to this object's thread,
    // and is dropped when the object is gone.
    QPointer<MediaSession> self(this);
    auto handler = [self](const std::string& name, double at) {
        const QString command = QString::fromStdString(name);
        QMetaObject::invokeMethod(
            self.data(),
            [self, command, at] {
                // Checked again here because the object may have gone while the call was queued.
                if (!self) return;
                // Only a seek carries a position; for other names `at` is dropped.
                if (command == QLatin1String("seek"))
                    emit self->seekTo(at);
                else
                    emit self->command(command);
            },
            Qt::QueuedConnection);
    };
    std::string error;
    m_controls = media_controls::createSystemMediaControls(window, handler, &error);
    // Missing controls are not fatal: available() then returns false.
    if (!m_controls) qCInfo(lcNative, "%s", error.c_str());
}

MediaSession::~MediaSession() = default;

void MediaSession::update(const media_controls::SessionState& state)
{
    m_current = state;
    if (m_controls) m_controls->update(state);
}

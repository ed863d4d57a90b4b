// MPRIS on the session bus: desktop shells, lock screens and tools such as playerctl see what plays
// and send their requests. Positions on the bus are microseconds.

#include "system_media_controls.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace media_controls {

namespace {

constexpr char SERVICE[] = "org.mpris.MediaPlayer2.sonveyplayer";
constexpr char OBJECT_PATH[] = "/org/mpris/MediaPlayer2";
constexpr char PLAYER_INTERFACE[] = "org.mpris.MediaPlayer2.Player";
constexpr qint64 MICROSECONDS = 1000000;

// Track ids are object paths, whose elements allow only letters, digits and "_": local songs have
// negative ids.
QString trackPath(std::int64_t songId)
{
    // Song 42 gives ".../track/42" and -7 gives ".../track/local_7". An id of 0 would take the
    // first form, but callers check loaded() or canSeek() first.
    return songId >= 0 ? QStringLiteral("/org/sonveyplayer/track/%1").arg(songId)
                       : QStringLiteral("/org/sonveyplayer/track/local_%1").arg(-songId);
}

class Mpris;

// Answers the root interface with fixed values. Raise and Quit are empty, in line with CanRaise
// and CanQuit reading false.
class RootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)

public:
    explicit RootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("sonvey player"); }
    QString desktopEntry() const { return QStringLiteral("sonveyplayer"); }
    QStringList none() const { return {}; }

public slots:
    void Raise() {}
    void Quit() {}
};

// Answers property reads from the last state it was given. Requests from the bus never change that
// state: they only go to the handler, and the bus sees their effect once the player reports back
// through setState().
class PlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ loaded)
    Q_PROPERTY(bool CanPause READ loaded)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)

public:
    PlayerAdaptor(QObject* parent, CommandHandler handler)
        : QDBusAbstractAdaptor(parent), m_handler(std::move(handler))
    {
        // elapsed() needs a started timer, and the position can be read before the first
        // setState().
        m_since.start();
    }

    // The state and the timer must change together, because positionSeconds() adds the time since
    // this call to the position stored here.
    void setState(const SessionState& state)
    {
        m_state = state;
        m_since.restart();
    }
    const SessionState& state() const { return m_state; }

    QString playbackStatus() const
    {
        switch (m_state.status) {
        case SessionState::Status::Playing:
            return QStringLiteral("Playing");
        case SessionState::Status::Paused:
            return QStringLiteral("Paused");
        case SessionState::Status::Stopped:
            break;
        }
        return QStringLiteral("Stopped");
    }
    double rate() const { return 1.0; }
    // Written rates are dropped: Rate, MinimumRate and MaximumRate all read 1.0.
    void setRate(double) {}
    // The page owns the volume; the bus sees it as full.
    double volume() const { return 1.0; }
    void setVolume(double) {}
    bool yes() const { return true; }
    // Tests against 0 rather than for a positive id, since local songs are negative.
    bool loaded() const { return m_state.songId != 0; }
    // A length of 0 means unknown and rules out seeking; without this check Seek would take every
    // forward step as running past the end.
    bool canSeek() const { return loaded() && m_state.lengthSeconds > 0; }
    bool canGoNext() const { return m_state.canNext; }
    bool canGoPrevious() const { return m_state.canPrevious; }

    QVariantMap metadata() const
    {
        if (!loaded()) return {};
        QVariantMap map;
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(trackPath(m_state.songId))));
        // Left out while the length is unknown, so clients are not told of a song of zero length.
        if (m_state.lengthSeconds > 0)
            map.insert(QStringLiteral("mpris:length"),
                       qlonglong(std::llround(m_state.lengthSeconds * MICROSECONDS)));
        map.insert(QStringLiteral("xesam:title"), QString::fromStdString(m_state.title));
        // MPRIS defines the artist as a list of strings, hence a list with one entry.
        if (!m_state.artist.empty())
            map.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(m_state.artist)});
        if (!m_state.album.empty())
            map.insert(QStringLiteral("xesam:album"), QString::fromStdString(m_state.album));
        if (!m_state.artPath.empty())
            map.insert(
                QStringLiteral("mpris:artUrl"),
                QUrl::fromLocalFile(QString::fromStdString(m_state.artPath)).toString(QUrl::FullyEncoded));
        return map;
    }

    // Where the song is now: the last reported position, moved on by the time since while playing.
    double positionSeconds() const
    {
        // Reported at 30 s and playing for 2500 ms since, the song is at 32.5 s; with a length of
        // 32 s the answer is 32, and while paused it stays 30. An unknown length sets no upper
        // limit.
        double at = m_state.positionSeconds;
        if (m_state.status == SessionState::Status::Playing) at += double(m_since.elapsed()) / 1000.0;
        if (m_state.lengthSeconds > 0) at = std::min(at, m_state.lengthSeconds);
        return std::max(0.0, at);
    }
    qlonglong position() const { return std::llround(positionSeconds() * MICROSECONDS); }

public slots:
    void Next() { send("next"); }
    void Previous() { send("prev"); }
    void Pause() { send("pause"); }
    void PlayPause() { send("playpause"); }
    void Stop() { send("stop"); }
    void Play() { send("play"); }
    // Does nothing, matching the empty scheme and MIME type lists of the root interface.
    void OpenUri(const QString&) {}

    // Relative: past the end acts as Next, before the start seeks to the start.
    void Seek(qlonglong offset)
    {
        if (!canSeek()) return;
        // At 170 s of a 180 s song, an offset of 15000000 gives 185 and sends "next"; an offset of
        // -200000000 gives -30 and seeks to 0.
        const double target = positionSeconds() + double(offset) / MICROSECONDS;
        if (target >= m_state.lengthSeconds) {
            send("next");
            return;
        }
        seekTo(std::max(0.0, target));
    }

    // Absolute, and only for the song playing now: a request for another track, or a position outside
    // the song, is ignored.
    void SetPosition(const QDBusObjectPath& track, qlonglong at)
    {
        if (!canSeek() || track.path() != trackPath(m_state.songId)) return;
        const double seconds = double(at) / MICROSECONDS;
        // The exact end is accepted here and sent as a seek, whereas Seek turns it into "next".
        if (seconds < 0 || seconds > m_state.lengthSeconds) return;
        seekTo(seconds);
    }

signals:
    // Emitted by Mpris::update() when the reported position jumps, not by seekTo(), which only
    // asks the player to move.
    void Seeked(qlonglong position);

private:
    void send(const char* command)
    {
        // Calling an empty std::function throws, so a missing handler makes the request a no-op.
        if (m_handler) m_handler(command, 0.0);
    }
    void seekTo(double seconds)
    {
        if (m_handler) m_handler("seek", seconds);
    }

    CommandHandler m_handler;
    SessionState m_state;
    QElapsedTimer m_since;
};

// Ties one exported object to the session bus: its adaptors answer the calls, and update() works
// out what changed and announces it.
class Mpris : public SystemMediaControls
{
public:
    explicit Mpris(CommandHandler handler)
    {
        // Adaptors attach to their parent object, which also deletes them. Both must exist before
        // registerOnBus(), since registering the object exports the adaptors it has.
        new RootAdaptor(&m_object);
        m_player = new PlayerAdaptor(&m_object, std::move(handler));
    }
    ~Mpris() override
    {
        // Runs before m_object and its adaptors are destroyed, so the bus entries are withdrawn
        // while the object is still whole.
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(OBJECT_PATH));
        bus.unregisterService(QString::fromLatin1(SERVICE));
    }

    bool registerOnBus(std::string* error)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return fail(error, "no session bus");
        // The object goes up before the name, so a client that reacts to the name appearing finds
        // the interfaces in place.
        if (!bus.registerObject(QString::fromLatin1(OBJECT_PATH), &m_object))
            return fail(error, "object path taken");
        // A second running copy finds the name taken: it simply has no controls.
        if (!bus.registerService(QString::fromLatin1(SERVICE))) {
            // Undoes the first step, so a failed start leaves no object exported.
            bus.unregisterObject(QString::fromLatin1(OBJECT_PATH));
            return fail(error, "service name taken");
        }
        return true;
    }

    void update(const SessionState& state) override
    {
        // A copy, because state() returns a reference to the very member that setState()
        // overwrites below.
        const SessionState before = m_player->state();
        // Must also be read before setState(), which restarts the timer. If 10 s was reported 4 s
        // ago while playing, this is 14: a new position of 14.3 is ordinary progress, while 60
        // counts as a jump and emits Seeked.
        const double expected = m_player->positionSeconds();
        m_player->setState(state);

        QVariantMap changed;
        if (before.status != state.status)
            changed.insert(QStringLiteral("PlaybackStatus"), m_player->playbackStatus());
        if (before.songId != state.songId || before.title != state.title || before.artist != state.artist ||
            before.album != state.album || before.lengthSeconds != state.lengthSeconds ||
            before.artPath != state.artPath) {
            changed.insert(QStringLiteral("Metadata"), m_player->metadata());
            // These three derive from the song id and the length, so they travel with the
            // metadata.
            changed.insert(QStringLiteral("CanPlay"), m_player->loaded());
            changed.insert(QStringLiteral("CanPause"), m_player->loaded());
            changed.insert(QStringLiteral("CanSeek"), m_player->canSeek());
        }
        if (before.canNext != state.canNext) changed.insert(QStringLiteral("CanGoNext"), state.canNext);
        if (before.canPrevious != state.canPrevious)
            changed.insert(QStringLiteral("CanGoPrevious"), state.canPrevious);
        if (!changed.isEmpty()) {
            // Qt's adaptors do not announce property changes by themselves, so the standard signal
            // is built by hand.
            QDBusMessage signal = QDBusMessage::createSignal(
                QString::fromLatin1(OBJECT_PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"));
            // The arguments are the interface, the new values, and the names of properties changed
            // without a value, of which there are none.
            signal << QString::fromLatin1(PLAYER_INTERFACE) << changed << QStringList();
            QDBusConnection::sessionBus().send(signal);
        }
        // Position is not announced as it runs; a jump is, so controls do not show a stale bar.
        if (before.songId == state.songId && std::abs(expected - state.positionSeconds) > 1.0)
            emit m_player->Seeked(m_player->position());
    }

private:
    // Returns false so that callers can report and leave in one statement; a null error pointer
    // just drops the text.
    static bool fail(std::string* error, const char* reason)
    {
        if (error) *error = std::string("media controls unavailable: ") + reason;
        return false;
    }

    QObject m_object;
    // Owned by m_object, so it is never deleted here.
    PlayerAdaptor* m_player = nullptr;
};

} // namespace

// The window handle is ignored, as the bus needs none. On failure the half-built controls are
// destroyed and the caller gets null, with the reason in *error if given.
std::unique_ptr<SystemMediaControls> createSystemMediaControls(std::uintptr_t, CommandHandler handler,
                                                               std::string* error)
{
    auto controls = std::make_unique<Mpris>(std::move(handler));
    if (!controls->registerOnBus(error)) return nullptr;
    return controls;
}

} // namespace media_controls

#include "system_media_controls_linux.moc"

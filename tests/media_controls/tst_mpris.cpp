// MPRIS on a private session bus (tests/with_keyring.sh starts one): what other programs read, and
// how their requests, good and bad, reach the player.

#include "media_session.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

using Status = media_controls::SessionState::Status;

// The state most tests start from: song 42, 180 seconds long, at the given position. The seek rows
// below depend on that id and length.
media_controls::SessionState playing(double position)
{
    media_controls::SessionState state;
    state.status = Status::Playing;
    state.songId = 42;
    state.title = "Ember in Atlas (Open Verse)";
    state.artist = "Zephra";
    state.album = "Zenith Tapes";
    state.lengthSeconds = 180.0;
    state.positionSeconds = position;
    // The space is there on purpose: the published URL must show it as %20.
    state.artPath = "/tmp/cover art.jpg";
    state.canNext = true;
    state.canPrevious = true;
    return state;
}

} // namespace

class TestMpris : public QObject
{
    Q_OBJECT

    // gdbus runs as another process; the event loop keeps turning so this one can answer it.
    QString gdbus(const QStringList& arguments)
    {
        QProcess process;
        process.start("gdbus",
                      QStringList{"call", "--session", "--dest", "org.mpris.MediaPlayer2.sonveyplayer",
                                  "--object-path", "/org/mpris/MediaPlayer2"} +
                          arguments);
        // "timed out" equals none of the expected replies, so a hanging call shows up as a failed
        // comparison in the test that made it.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
            return "timed out";
        // Error output is appended to the reply, so a D-Bus error appears in the failure message
        // instead of as an empty string.
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
    }
    // The reply is gdbus's text form of a variant within a tuple, such as (<true>,), and the tests
    // compare it in that form.
    QString property(const char* name)
    {
        return gdbus(
            {"--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", name});
    }
    // Calls a method of the player interface. A method that returns nothing answers "()".
    QString call(const QString& method, const QStringList& arguments = {})
    {
        return gdbus(QStringList{"--method", "org.mpris.MediaPlayer2.Player." + method} + arguments);
    }

private slots:
    void initTestCase()
    {
        // Skipping in initTestCase skips every test of the class, so without a bus nothing is
        // reported as failed.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) QSKIP("needs a session bus");
    }

    void showsWhatPlays()
    {
        MediaSession session(0);
        QVERIFY(session.available());
        // Before the first update the session is already on the bus, stopped and with an empty
        // metadata map.
        QCOMPARE(property("PlaybackStatus"), QStringLiteral("(<'Stopped'>,)"));
        QCOMPARE(property("Metadata"), QStringLiteral("(<@a{sv} {}>,)"));

        session.update(playing(12.0));
        QCOMPARE(property("PlaybackStatus"), QStringLiteral("(<'Playing'>,)"));
        // MPRIS counts time in microseconds, so 180.0 seconds are published as 180000000. The
        // song's id becomes the last part of the track's object path.
        const QString metadata = property("Metadata");
        for (const char* part :
             {"'mpris:trackid': <objectpath '/org/sonveyplayer/track/42'>",
              "'mpris:length': <int64 180000000>", "'xesam:title': <'Ember in Atlas (Open Verse)'>",
              "'xesam:artist': <['Zephra']>", "'xesam:album': <'Zenith Tapes'>",
              "'mpris:artUrl': <'file:///tmp/cover%20art.jpg'>"})
            QVERIFY2(metadata.contains(QLatin1String(part)), qPrintable(metadata));
        // The position runs on between updates while playing.
        const qlonglong at = property("Position").section(' ', 1).remove(">,)").toLongLong();
        // The position can't be exact, since time passes while gdbus starts. It must be at least
        // the 12 seconds given and may have run on, to less than 20.
        QVERIFY2(at >= 12000000 && at < 20000000, qPrintable(property("Position")));
        QCOMPARE(property("CanGoNext"), QStringLiteral("(<true>,)"));

        media_controls::SessionState local = playing(0);
        // An id can be negative. A D-Bus object path allows no minus sign, so -7 is published as
        // "local_7".
        local.songId = -7;
        local.status = Status::Paused;
        session.update(local);
        QVERIFY(property("Metadata").contains("/org/sonveyplayer/track/local_7"));
        QCOMPARE(property("PlaybackStatus"), QStringLiteral("(<'Paused'>,)"));
    }

    void requestsReachThePlayer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command"); // "" none, "seek" a seek
        QTest::addColumn<double>("seconds");
        QTest::newRow("play") << "Play" << QStringList() << "play" << 0.0;
        QTest::newRow("pause") << "Pause" << QStringList() << "pause" << 0.0;
        QTest::newRow("play-pause") << "PlayPause" << QStringList() << "playpause" << 0.0;
        QTest::newRow("next") << "Next" << QStringList() << "next" << 0.0;
        QTest::newRow("previous") << "Previous" << QStringList() << "prev" << 0.0;
        QTest::newRow("stop") << "Stop" << QStringList() << "stop" << 0.0;
        // "--" ends gdbus's own options; without it the negative number would be read as one. From
        // 60 seconds, 5 back gives 55.
        QTest::newRow("seek back 5 s") << "Seek" << QStringList{"--", "-5000000"} << "seek" << 55.0;
        // 60 - 600 would be negative, so the seek goes to 0 instead.
        QTest::newRow("seek back past the start")
            << "Seek" << QStringList{"--", "-600000000"} << "seek" << 0.0;
        // 60 + 600 lies beyond the length of 180, which moves on to the next song and sends no
        // seek.
        QTest::newRow("seek past the end is next") << "Seek" << QStringList{"600000000"} << "next" << 0.0;
        QTest::newRow("set position")
            << "SetPosition" << QStringList{"/org/sonveyplayer/track/42", "30000000"} << "seek" << 30.0;
        // The path names song 41 while 42 is loaded, so the request is meant for another track and
        // must do nothing.
        QTest::newRow("set position of another track")
            << "SetPosition" << QStringList{"/org/sonveyplayer/track/41", "30000000"} << "" << 0.0;
        // 181 seconds is past the end. Unlike Seek, SetPosition ignores a target outside the song
        // and neither clamps it nor skips ahead.
        QTest::newRow("set position past the end")
            << "SetPosition" << QStringList{"/org/sonveyplayer/track/42", "181000000"} << "" << 0.0;
        QTest::newRow("set position before the start")
            << "SetPosition" << QStringList{"/org/sonveyplayer/track/42", "--", "-1"} << "" << 0.0;
    }

    void requestsReachThePlayer()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QFETCH(double, seconds);
        MediaSession session(0);
        media_controls::SessionState paused = playing(60.0);
        paused.status = Status::Paused; // a paused position stays put while gdbus starts
        session.update(paused);
        QSignalSpy commands(&session, &MediaSession::command);
        QSignalSpy seeks(&session, &MediaSession::seekTo);
        // Requests that are ignored also get the normal empty reply, so a caller can't tell from
        // it whether anything happened.
        QCOMPARE(call(method, arguments), QStringLiteral("()"));
        QCoreApplication::processEvents(); // the request crosses to the GUI thread queued
        if (command == "seek") {
            // Exactly one signal may come of a request: a seek must not also send a command, and a
            // command must not also send a seek.
            QCOMPARE(seeks.size(), 1);
            QVERIFY(commands.isEmpty());
            QCOMPARE(seeks.first().first().toDouble(), seconds);
        } else {
            QVERIFY(seeks.isEmpty());
            QCOMPARE(commands.size(), command.isEmpty() ? 0 : 1);
            if (!command.isEmpty()) QCOMPARE(commands.first().first().toString(), command);
        }
    }

    // With nothing loaded, seeking means nothing; the buttons still reach the page, which decides.
    void whileNothingPlays()
    {
        MediaSession session(0);
        QSignalSpy commands(&session, &MediaSession::command);
        QSignalSpy seeks(&session, &MediaSession::seekTo);
        QCOMPARE(call("Seek", {"5000000"}), QStringLiteral("()"));
        // Even position 0 of track 0 is ignored, though 0 is the id that stands for no song.
        QCOMPARE(call("SetPosition", {"/org/sonveyplayer/track/0", "0"}), QStringLiteral("()"));
        QCOMPARE(call("PlayPause"), QStringLiteral("()"));
        QCoreApplication::processEvents();
        QVERIFY(seeks.isEmpty());
        // The one command comes from PlayPause; Seek and SetPosition have added nothing.
        QCOMPARE(commands.size(), 1);
        QCOMPARE(property("CanSeek"), QStringLiteral("(<false>,)"));
    }

    void parsesThePageState_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("id");
        QTest::newRow("playing") << QByteArray(R"({"status":"playing","id":12,"title":"a","length":3.5})")
                                 << true << int(Status::Playing) << qint64(12);
        // Without a song the status is overruled: "playing" with id 0 is read as stopped.
        QTest::newRow("no song is stopped")
            << QByteArray(R"({"status":"playing","id":0})") << true << int(Status::Stopped) << qint64(0);
        QTest::newRow("unknown status")
            << QByteArray(R"({"status":"dancing","id":3})") << true << int(Status::Stopped) << qint64(3);
        // Members of the wrong type don't make the parse fail. An id given as text is still read,
        // "9" as 9, while the unusable status becomes stopped.
        QTest::newRow("members of other types")
            << QByteArray(R"({"status":1,"id":"9","title":[],"length":"x"})") << true << int(Status::Stopped)
            << qint64(9);
        // Only a value that isn't an object is refused. The last two columns are then unused,
        // because the test returns before it reads them.
        QTest::newRow("a list") << QByteArray("[1]") << false << 0 << qint64(0);
    }

    void parsesThePageState()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, parsed);
        QFETCH(int, status);
        QFETCH(qint64, id);
        const auto state = parse_media_session(*jsonutil::parse(json));
        QCOMPARE(state.has_value(), parsed);
        // There is no state to look into when parsing was refused, so the checks below must not
        // run.
        if (!parsed) return;
        QCOMPARE(int(state->status), status);
        QCOMPARE(qint64(state->songId), id);
        // The length must never be negative, even where the page sends text or leaves it out.
        QVERIFY(state->lengthSeconds >= 0);
    }
};

// The test needs an event loop for the D-Bus calls but no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"

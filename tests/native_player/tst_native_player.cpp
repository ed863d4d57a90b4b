// The native player on real files (GStreamer plays headless here), its notification table, and the
// bridge's address mapping.

#include "bridge.h"
#include "native_player.h"
#include "native_states.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The states heard so far, in order.
QStringList states(const QSignalSpy& spy)
{
    // QSignalSpy holds one argument list per emission, so a state sent twice gives two entries.
    // The result is empty before the first emission, and last() on it needs at least one.
    QStringList out;
    for (const auto& args : spy)
        out << args.first().toString();
    return out;
}

} // namespace

// The audio files are made once and then only read. A test that plays builds its own NativePlayer
// on the stack, so neither playback state nor recorded signals pass from one test to the next.
class TestNativePlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_song;     // 3 s of tone, MP3
    QString m_other;    // 2 s of tone, Ogg
    QString m_notAudio; // text under an audio name

private slots:
    // Runs once before the other tests and needs ffmpeg on the PATH. If a check fails here, Qt
    // Test runs none of the tests that depend on these files.
    void initTestCase()
    {
        m_song = m_dir.filePath("tone.mp3");
        m_other = m_dir.filePath("other.ogg");
        // ffmpeg picks the container from the file extension, so the names chosen above also
        // decide the formats.
        for (const auto& [file, seconds] : {std::pair{m_song, 3}, std::pair{m_other, 2}}) {
            // execute() blocks until ffmpeg exits. It returns -2 when the program cannot be
            // started and -1 when it crashes, so the comparison with 0 catches both as well as
            // ffmpeg's own failures.
            const int made = QProcess::execute(
                "ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                           QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ac", "2", file});
            QCOMPARE(made, 0);
        }
        m_notAudio = m_dir.filePath("notes.mp3");
        QFile text(m_notAudio);
        QVERIFY(text.open(QIODevice::WriteOnly));
        // 27 bytes repeated 200 times give 5400 bytes with no audio in them. The data is flushed
        // when the QFile closes at the end of this function.
        text.write(QByteArray("these are words, not sound\n").repeated(200));
    }

    // Each row maps one notification to its effects. An empty state or error means that the effect
    // is not set, and Keep leaves the timer as it is: playing starts it, stopped and end of media
    // stop it.
    void notificationTable_data()
    {
        QTest::addColumn<int>("kind"); // 0 playback state, 1 media status
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("position");
        QTest::addColumn<int>("timer");
        QTest::addColumn<QString>("error");
        using T = native_player::Effects::Timer;
        QTest::newRow("playing") << 0 << int(QMediaPlayer::PlayingState) << "playing" << false
                                 << int(T::Start) << "";
        QTest::newRow("paused") << 0 << int(QMediaPlayer::PausedState) << "paused" << true << int(T::Keep)
                                << "";
        QTest::newRow("stopped") << 0 << int(QMediaPlayer::StoppedState) << "stopped" << false << int(T::Stop)
                                 << "";
        QTest::newRow("end of media")
            << 1 << int(QMediaPlayer::EndOfMedia) << "ended" << false << int(T::Stop) << "";
        QTest::newRow("loading") << 1 << int(QMediaPlayer::LoadingMedia) << "buffering" << false
                                 << int(T::Keep) << "";
        QTest::newRow("stalled") << 1 << int(QMediaPlayer::StalledMedia) << "buffering" << false
                                 << int(T::Keep) << "";
        QTest::newRow("invalid") << 1 << int(QMediaPlayer::InvalidMedia) << "error" << false << int(T::Keep)
                                 << "Invalid media";
        // Loaded media changes no state but asks for a position report. loadWithoutAutoplay waits
        // for a report of this kind, since no playback is there to produce one.
        QTest::newRow("loaded") << 1 << int(QMediaPlayer::LoadedMedia) << "" << true << int(T::Keep) << "";
        QTest::newRow("buffered") << 1 << int(QMediaPlayer::BufferedMedia) << "" << true << int(T::Keep)
                                  << "";
        QTest::newRow("no media") << 1 << int(QMediaPlayer::NoMedia) << "" << false << int(T::Keep) << "";
        QTest::newRow("buffering") << 1 << int(QMediaPlayer::BufferingMedia) << "" << false << int(T::Keep)
                                   << "";
    }

    void notificationTable()
    {
        QFETCH(int, kind);
        QFETCH(int, value);
        QFETCH(QString, state);
        QFETCH(bool, position);
        QFETCH(int, timer);
        QFETCH(QString, error);
        // The value column is a plain int shared by two enums, so kind must be read first to cast
        // it back to the right one and call the matching function.
        const native_player::Effects effects =
            kind == 0 ? native_player::on_playback_state(QMediaPlayer::PlaybackState(value))
                      : native_player::on_media_status(QMediaPlayer::MediaStatus(value));
        QCOMPARE(effects.state.value_or(QString()), state);
        QCOMPARE(effects.position, position);
        QCOMPARE(int(effects.timer), timer);
        QCOMPARE(effects.error.value_or(QString()), error);
    }

    // An empty description is replaced by the name of the enum value, while a given one passes
    // through unchanged. Listeners thus get a text in both cases.
    void errorsNameTheirCodeWhenSilent()
    {
        QCOMPARE(*native_player::on_error(QMediaPlayer::NetworkError, "").error,
                 QStringLiteral("NetworkError"));
        QCOMPARE(*native_player::on_error(QMediaPlayer::FormatError, "no decoder").error,
                 QStringLiteral("no decoder"));
        QCOMPARE(*native_player::on_error(QMediaPlayer::FormatError, "x").state, QStringLiteral("error"));
    }

    // Download ids become positive keys and local ids negative ones, so 7 under __local gives -7
    // and both kinds fit in one qint64 without clashing.
    void addressesOfFilesOnDisk_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<qint64>("key");
        QTest::newRow("download with query") << "zk://app/__dl/123?v=2" << true << qint64(123);
        QTest::newRow("bare local path") << "/__local/7" << true << qint64(-7);
        QTest::newRow("local with scheme") << "zk://app/__local/7#t" << true << qint64(-7);
        // Reading stops at the first character that is not a digit, so 12abc gives 12. The scheme
        // handler's tests are stricter and expect 4a2 to fail.
        QTest::newRow("digits then more") << "/__dl/12abc" << true << qint64(12);
        // Twenty digits exceed the qint64 maximum of about 9.2e18. The address still counts as a
        // match, with key 0, so callers must tell "no match" from "match without a usable id".
        QTest::newRow("too large for an id") << "/__dl/99999999999999999999" << true << qint64(0);
        QTest::newRow("media host") << "http://127.0.0.1:54322/songs/a.mp3" << false << qint64(0);
        QTest::newRow("no digits") << "zk://app/__dl/" << false << qint64(0);
        QTest::newRow("negative number") << "/__dl/-5" << false << qint64(0);
        QTest::newRow("not at the start") << " zk://app/__dl/5" << false << qint64(0);
        // __localart begins with the same letters as __local, so the route name has to be matched
        // up to its slash.
        QTest::newRow("another route") << "/__localart/5" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
    }

    void addressesOfFilesOnDisk()
    {
        QFETCH(QString, url);
        QFETCH(bool, matches);
        QFETCH(qint64, key);
        const std::optional<qint64> found = native_song_key(url);
        QCOMPARE(found.has_value(), matches);
        // The key is dereferenced only for rows that match. The comparison above has already
        // returned if the optional is unexpectedly empty.
        if (matches) QCOMPARE(*found, key);
    }

    // Load, play, position reports, seek below 0, volume limits, then stop: no "stopped", no ticks.
    void playsARealFile()
    {
        // The spies have to be attached before load(), because states are emitted while that call
        // is still running.
        NativePlayer player;
        QSignalSpy state(&player, &NativePlayer::state);
        QSignalSpy position(&player, &NativePlayer::position);
        QSignalSpy error(&player, &NativePlayer::error);
        player.load(QUrl::fromLocalFile(m_song).toString());
        // The media player reports at once as the source is set; "loading" comes last within the call.
        QCOMPARE(states(state).last(), QStringLiteral("loading"));
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaPlayer()->playbackState() == QMediaPlayer::PlayingState, 10000);
        QVERIFY(states(state).contains("playing"));
        // Argument 0 is the position and argument 1 the duration, both in milliseconds. The
        // isEmpty() test must come first, as last() on an empty spy is not allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!position.isEmpty() && position.last().at(0).toInt() > 300, 5000);
        QVERIFY(position.last().at(1).toInt() > 2500);
        QVERIFY(error.isEmpty());

        // A negative target lands at the start. The song keeps playing, so the check accepts a
        // position below 300 ms instead of exactly 0; the last report before was already above
        // 300.
        player.seek(-500);
        QTRY_VERIFY_WITH_TIMEOUT(player.mediaPlayer()->position() < 300, 5000);
        // Volumes are clamped to the range 0 to 1: 1.7 becomes 1.0 and -0.2 becomes 0.0.
        player.set_volume(1.7);
        QCOMPARE(player.audioOutput()->volume(), 1.0f);
        player.set_volume(-0.2);
        QCOMPARE(player.audioOutput()->volume(), 0.0f);
        player.set_muted(true);
        QVERIFY(player.audioOutput()->isMuted());

        player.pause();
        QTRY_COMPARE(states(state).last(), QStringLiteral("paused"));
        player.play();
        QTRY_COMPARE(states(state).last(), QStringLiteral("playing"));

        // Clearing here leaves only what is emitted from stop() onwards, so the final isEmpty()
        // check is not disturbed by the earlier playing and paused states.
        state.clear();
        player.stop();
        QVERIFY(!player.active());
        // The timer is looked up as a child object, so it must stay in the player's object tree;
        // without one, findChild() returns null.
        QVERIFY(!player.findChild<QTimer*>()->isActive());
        QVERIFY(player.mediaPlayer()->source().isEmpty());
        // A late notification of the media player is ignored once stopped.
        emit player.mediaPlayer()->errorOccurred(QMediaPlayer::NetworkError, "late");
        // By the notification table this would give "stopped", and the error before it "error".
        // Both must be dropped because the player is no longer active.
        emit player.mediaPlayer()->playbackStateChanged(QMediaPlayer::StoppedState);
        QCoreApplication::processEvents();
        QVERIFY(state.isEmpty());
        QVERIFY(error.isEmpty());
    }

    // Without autoplay the source is set and one position (duration known, at 0) follows the load.
    void loadWithoutAutoplay()
    {
        NativePlayer player;
        QSignalSpy state(&player, &NativePlayer::state);
        QSignalSpy position(&player, &NativePlayer::position);
        player.load(QUrl::fromLocalFile(m_other).toString(), false);
        QCOMPARE(states(state).last(), QStringLiteral("loading"));
        // Waiting for the position also gives weight to the checks below: by then the file has
        // loaded, so a playback start would have had its chance to show.
        QTRY_VERIFY_WITH_TIMEOUT(!position.isEmpty(), 10000);
        QCOMPARE(position.first().at(0).toInt(), 0);
        QVERIFY(position.first().at(1).toInt() > 1500);
        QVERIFY(!states(state).contains("playing"));
        QCOMPARE(player.mediaPlayer()->playbackState(), QMediaPlayer::StoppedState);
    }

    // Seeking past the end ends the song; loading over a playing song plays the new one.
    void seekPastTheEndAndLoadOver()
    {
        NativePlayer player;
        QSignalSpy state(&player, &NativePlayer::state);
        player.load(QUrl::fromLocalFile(m_other).toString());
        QTRY_VERIFY_WITH_TIMEOUT(states(state).contains("playing"), 10000);
        // 60000 ms lies far beyond the 2 s file. The next check uses contains() because a change
        // of playback state may add another entry around "ended".
        player.seek(60000);
        QTRY_VERIFY_WITH_TIMEOUT(states(state).contains("ended"), 10000);

        player.load(QUrl::fromLocalFile(m_song).toString());
        QCOMPARE(states(state).last(), QStringLiteral("loading"));
        QCOMPARE(player.mediaPlayer()->source(), QUrl::fromLocalFile(m_song));
        // Created after the second load, this spy holds no reports from the first song. A duration
        // above 2500 ms can then come only from the 3 s file, not from the 2 s one.
        QSignalSpy position(&player, &NativePlayer::position);
        QTRY_VERIFY_WITH_TIMEOUT(!position.isEmpty() && position.last().at(0).toInt() > 200, 10000);
        QVERIFY(position.last().at(1).toInt() > 2500); // the new song's length
    }

    void mediaThatDoesNotPlay_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("text under an audio name") << QUrl::fromLocalFile(m_notAudio).toString();
        // Port 1 on the loopback address normally has no listener, so the connection is refused
        // locally and no outside network is needed.
        QTest::newRow("unreachable address") << "http://127.0.0.1:1/songs/gone.mp3";
        QTest::newRow("missing file") << QUrl::fromLocalFile(m_dir.filePath("gone.flac")).toString();
    }

    void mediaThatDoesNotPlay()
    {
        QFETCH(QString, url);
        NativePlayer player;
        QSignalSpy state(&player, &NativePlayer::state);
        QSignalSpy error(&player, &NativePlayer::error);
        player.load(url);
        QTRY_VERIFY_WITH_TIMEOUT(!error.isEmpty(), 15000);
        QVERIFY(!error.first().first().toString().isEmpty());
        // Playback was asked for, so "playing" may come first; nothing plays after the error.
        const QStringList heard = states(state);
        QVERIFY2(heard.contains("error"), qPrintable(heard.join(' ')));
        // The slice runs from the first "error" to the end of the list. indexOf() is valid here
        // because the check above has already proved that the entry exists.
        QVERIFY2(!heard.mid(heard.indexOf("error")).contains("playing"), qPrintable(heard.join(' ')));
    }
};

QTEST_GUILESS_MAIN(TestNativePlayer)
#include "tst_native_player.moc"

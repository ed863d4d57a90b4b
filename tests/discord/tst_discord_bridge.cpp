// The bridge's Discord slots as the page calls them over the web channel, against the Discord IPC
// peer double: the presence payloads (also bad ones), configureDiscord, discordStatus, the start-up
// payload, and the window's close while Discord does not answer. The client's throttle runs on a
// manual clock the tests step.
#include "appdata/json_compare.h"
#include "appdata/memory_credential_store.h"
#include "bridge_under_test.h"
#include "discord_activity.h"
#include "discord_rpc.h"
#include "json_checks.h"
#include "manual_clock.h"
#include "paths.h"
#include "tst_discord_peer.h"
#include "wait.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

// Must equal the id that a fresh settings store holds, because startUpPayloadAndReady compares the
// two.
const QString CLIENT_ID = QStringLiteral("1183471046927351808");
// Past the throttle's window and the refresh tick: whatever is due has run.
constexpr double PAST_EVERY_WINDOW = DiscordRPC::REFRESH_MS / 1000.0 + 5;
// Limit in real milliseconds. The manual clock moves the throttle and the refresh tick, but not
// the pipe traffic, so waits for the peer need a limit of their own.
constexpr int PIPE_WORK_MS = 10000;

} // namespace

// Each test calls the slots through m_client and checks the result from up to three sides: the
// state the bridge holds, the discordStatus signals that arrive, and the frames the peer recorded.
// init and cleanup run around each test function and each data row, so no settings, connection or
// clock time carry over.
class TestDiscordBridge : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The environment has to point into the temporary folder before the folders are created
        // and the bridge starts. "run" is also the folder the tests pass to m_peer.start, which is
        // how the client and the peer meet.
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dir->filePath("run").toUtf8());
        QDir().mkpath(m_dir->filePath("run"));
        QVERIFY(paths::createFolders().isEmpty());
        m_it.start(std::make_shared<MemoryCredentialStore>());
        m_library = m_it.library.get();
        m_bridge = m_it.bridge;
        m_client = m_it.client;
        m_rpc = m_bridge->findChild<DiscordRPC*>();
        QVERIFY(m_rpc);
        m_clock = std::make_shared<ManualClock>();
        // The clock is swapped before a test makes its first call, so the throttle's window is
        // measured on the manual clock from the start.
        m_rpc->setClock(m_clock);
    }

    void cleanup()
    {
        // The bridge goes first, so its client is not left to react to a vanishing peer.
        // windowCloseDoesNotWait has already called stop by then, so a second call has to be
        // harmless.
        m_it.stop();
        m_peer.stop();
    }

    void startUpPayloadAndReady()
    {
        // The peer listens before "ready" is called, because that call makes the client connect.
        QVERIFY(m_peer.start(m_dir->filePath("run")));
        QVERIFY(m_client->signalNames().contains("discordStatus"));
        for (const char* slot : {"presence", "configureDiscord"})
            QVERIFY(m_client->methodNames().contains(slot));
        m_client->call("ready");
        const Json payload = parseText(m_client->waitFor("init").first().at(0));
        // The payload still says "off" although the same call leads to a connection. The page
        // learns of "connected" from the later signal, which the end of this test waits for.
        QCOMPARE_JSON(payload["discordStatus"], Json("off"));
        // ready configures the client from the settings: the default id, switched on.
        QCOMPARE_JSON(payload["settings"]["discordClientId"], Json(CLIENT_ID.toStdString()));
        QVERIFY(settled());
        QCOMPARE(m_bridge->discordState(), QStringLiteral("connected"));
        // Each poll adds what has newly arrived, so "connected" is found whichever poll brings it
        // and whatever states come before it.
        QList<QJsonArray> states;
        WAIT_UNTIL((states += m_client->take("discordStatus")).contains(QJsonArray{"connected"}),
                   PIPE_WORK_MS);
    }

    void configureDiscordStoresAndTells()
    {
        // The id is trimmed before it is stored: " abc " becomes "abc". It is stored although it
        // is no usable id, and the switch stays on.
        m_client->call("configureDiscord", {" abc ", true});
        // No settled() is needed here: an unusable id or a switched-off client gets its state
        // within the call, without pipe work.
        QCOMPARE(m_client->take("discordStatus").last(), (QJsonArray{"waiting for an application id"}));
        QCOMPARE_JSON(m_library->settings()["discordClientId"], Json("abc"));
        QCOMPARE_JSON(m_library->settings()["discordEnabled"], Json(true));
        m_client->call("configureDiscord", {"", true});
        QCOMPARE(m_bridge->discordState(), QStringLiteral("waiting for an application id"));
        m_client->call("configureDiscord", {CLIENT_ID, false});
        QCOMPARE(m_client->take("discordStatus").last(), (QJsonArray{"off"}));
        QCOMPARE_JSON(m_library->settings()["discordEnabled"], Json(false));
        // Discord not running.
        m_client->call("configureDiscord", {CLIENT_ID, true});
        // With a usable id the client looks for a pipe in the background, so the outcome can be
        // read only after that work has ended.
        QVERIFY(settled());
        QCOMPARE(m_bridge->discordState(), QStringLiteral("discord isn't running"));
        const QList<QJsonArray> told = m_client->waitFor("discordStatus", 1);
        QVERIFY(!told.isEmpty());
    }

    void presenceReachesDiscord()
    {
        QVERIFY(m_peer.start(m_dir->filePath("run")));
        m_client->call("configureDiscord", {CLIENT_ID, true});
        // Connecting alone sends no activity, so the single command counted below comes from the
        // presence call.
        QVERIFY(settled());
        QCOMPARE(m_bridge->discordState(), QStringLiteral("connected"));
        const Json payload = {{"title", "Glass Hours"},
                              {"artist", "Zephra"},
                              {"album", "era two"},
                              {"image", "https://media.example/c.png"},
                              {"dur", 200},
                              {"pos", 20},
                              {"playing", true}};
        m_client->call("presence", {QString::fromStdString(payload.dump())});
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        const Json activity = m_peer.commands().at(0)["body"]["args"]["activity"];
        QCOMPARE_JSON(activity["details"], Json("Glass Hours"));
        QCOMPARE_JSON(activity["state"], Json("Zephra"));
        QCOMPARE_JSON(activity["assets"],
                      Json({{"large_text", "era two"}, {"large_image", "https://media.example/c.png"}}));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 start = activity["timestamps"]["start"].get<qint64>();
        // The start is the present less the position: pos 20 puts it 20000 ms back. The times
        // follow the real clock, not the manual one, hence the 5 seconds of tolerance.
        QVERIFY(std::abs(start - (now - 20000)) < 5000);
        // The end lies one duration after the start: dur 200 gives 200000 ms, whatever the
        // position.
        QCOMPARE_JSON(activity["timestamps"]["end"].get<qint64>() - start, 200000);
        QCOMPARE(m_peer.accepted(), 1);

        // An empty text clears the presence.
        m_clock->advance(DiscordRPC::MIN_INTERVAL + 0.1);
        m_client->call("presence", {""});
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 2u);
        // Clearing is a SET_ACTIVITY command of its own whose activity is null, not a closed
        // connection.
        QVERIFY(m_peer.commands().at(1)["body"]["args"]["activity"].is_null());
    }

    // The lyric line the page sends: the activity's state only with "discordLyrics" on, and only
    // while the song runs; off, the activity is exactly the one built without it.
    void lyricLine_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("state");
        // An empty setting means that the test leaves "discordLyrics" untouched, so this row
        // checks the default.
        QTest::newRow("off by default") << QString() << true << "Zephra";
        QTest::newRow("off") << "false" << true << "Zephra";
        QTest::newRow("on") << "true" << true << "and the glass hours fall";
        // While paused the line gives way to the artist with "paused" in front, even with the
        // setting on.
        QTest::newRow("on, paused") << "true" << false << "paused · Zephra";
    }
    void lyricLine()
    {
        QFETCH(QString, setting);
        QFETCH(bool, playing);
        QFETCH(QString, state);
        // The setting has to be in place before the presence call, since the activity is built
        // from that one call. It travels as text, "true" or "false".
        if (!setting.isEmpty()) m_client->call("setSetting", {"discordLyrics", setting});
        QVERIFY(m_peer.start(m_dir->filePath("run")));
        m_client->call("configureDiscord", {CLIENT_ID, true});
        QVERIFY(settled());
        Json payload = {{"title", "Glass Hours"}, {"artist", "Zephra"}, {"album", "era two"}, {"image", ""},
                        {"dur", 200}, {"pos", 20}, {"playing", playing}};
        Json withLine = payload;
        // The spaces around the line are deliberate: the expected state has none, so the line is
        // trimmed.
        withLine["line"] = "  and the glass hours fall ";
        m_client->call("presence", {QString::fromStdString(withLine.dump())});
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        Json activity = m_peer.commands().at(0)["body"]["args"]["activity"];
        QCOMPARE(QString::fromStdString(activity["state"].get<std::string>()), state);
        // Covers both "off by default" and "off". The paused row is left out, as its setting is
        // "true".
        if (setting != QLatin1String("true")) {
            // Byte for byte the activity of the payload without the line, timestamps aside.
            Json plain = discord_rpc::build_activity(payload);
            // The two activities are built at different moments, so their start and end can differ
            // by some milliseconds.
            activity.erase("timestamps");
            plain.erase("timestamps");
            QCOMPARE(QString::fromStdString(activity.dump()), QString::fromStdString(plain.dump()));
        }
    }

    // What the page could send that is odd but usable: Discord takes every activity built from it.
    void oddPayloadsStillMakeValidActivities_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected");
        const QString longTitle(300, u'x');
        // A title that is too long is cut, not refused: 300 characters become 128.
        QTest::newRow("300-character title")
            << QStringLiteral(R"({"title":"%1","dur":100,"playing":true})").arg(longTitle) << "details"
            << QString(128, u'x');
        // A single letter is filled up to the three characters "X ·".
        QTest::newRow("one letter") << R"({"title":"X"})"
                                    << "details"
                                    << "X ·";
        QTest::newRow("missing members") << "{}"
                                         << "details"
                                         << "untitled";
        // An empty expectation means that the member must be absent. The data image is dropped and
        // the rest of the activity still goes out.
        QTest::newRow("data image") << R"({"title":"ab","image":"data:image/png;base64,iVBORw0KGgo="})"
                                    << "large_image"
                                    << "";
        // The prefix has 18 characters, so 18 + 382 makes 400. The expected text is 18 + 238 = 256
        // characters: the address is cut, not dropped.
        QTest::newRow("400-character image")
            << QString::fromStdString(Json({{"title", "ab"},
                                            {"image", "https:"
                                                      "//m.example/" +
                                                          std::string(382, 'i')}})
                                          .dump())
            << "large_image"
            << QStringLiteral("https:"
                              "//m.example/") +
                   QString(238, u'i');
        // A duration that is text does not reject the payload, but the state reads as paused
        // although "playing" is true.
        QTest::newRow("text duration") << R"({"title":"ab","dur":"long","pos":3,"playing":true})"
                                       << "state"
                                       << "paused · zephra";
        // The raw literal keeps the backslashes, so the JSON parser sees the escapes. Half a
        // surrogate pair has no valid UTF-8 form, and U+FFFD takes its place.
        QTest::newRow("lone surrogate") << R"({"title":"a\udc01b","artist":"\ud800"})"
                                        << "details" << QStringLiteral("a\uFFFDb");
        QTest::newRow("non-ascii") << R"({"title":"Ünïcode ☃ 🎵","artist":"Zéphra"})"
                                   << "details" << QStringLiteral("Ünïcode ☃ 🎵");
    }

    void oddPayloadsStillMakeValidActivities()
    {
        QFETCH(QString, payload);
        QFETCH(QString, member);
        QFETCH(QString, expected);
        QVERIFY(m_peer.start(m_dir->filePath("run")));
        m_client->call("configureDiscord", {CLIENT_ID, true});
        // Called without waiting for the connection: the activity is kept and sent once the
        // handshake is done.
        m_client->call("presence", {payload});
        QVERIFY(settled());
        QCOMPARE(m_peer.accepted(), 1);
        QCOMPARE(m_bridge->discordState(), QStringLiteral("connected"));
        const Json activity = m_peer.activity();
        // The image sits one level down, under "assets"; the other members checked are at the top
        // of the activity.
        const Json* value = member == QLatin1String("large_image")
                                ? jsonutil::member(activity["assets"], "large_image")
                                : jsonutil::member(activity, member.toStdString());
        if (expected.isEmpty())
            QVERIFY(!value);
        else
            QCOMPARE(value ? QString::fromStdString(value->get<std::string>()) : QString(), expected);
    }

    // Payloads that are not what the page promises: logged, and nothing changes.
    void badPayloadsAreRejected_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("not json") << "title=Glass Hours";
        QTest::newRow("truncated") << "{\"title\":\"Glass";
        QTest::newRow("array") << R"(["Glass Hours"])";
        // This row and the next two are valid JSON, but a text member has the wrong type. Compare
        // "text duration" above, where a wrong type for a number is tolerated.
        QTest::newRow("number title") << R"({"title":42})";
        QTest::newRow("object artist") << R"({"title":"ab","artist":{"name":"Zephra"}})";
        QTest::newRow("null album") << R"({"title":"ab","album":null})";
        // Only a truly empty text clears the presence; blanks are a bad payload.
        QTest::newRow("white space") << "   ";
    }

    void badPayloadsAreRejected()
    {
        QFETCH(QString, payload);
        QVERIFY(m_peer.start(m_dir->filePath("run")));
        m_client->call("configureDiscord", {CLIENT_ID, true});
        // A good activity comes first, so that a rejected payload has something it could wrongly
        // replace or clear.
        m_client->call("presence", {R"({"title":"kept"})"});
        QVERIFY(settled());
        QCOMPARE(m_peer.accepted(), 1);
        // Has to be announced before the call that logs it. QTest also fails the test if the
        // message never comes, so this line checks the logging too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^presence payload rejected: .+"));
        m_client->call("presence", {payload});
        // Had the bad payload been queued behind the throttle, it would go out now. The count
        // staying at 1 shows that nothing was.
        m_clock->advance(PAST_EVERY_WINDOW);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        QCOMPARE_JSON(m_peer.activity()["details"], Json("kept"));
    }

    // Ten presence calls within a second: the first at once, one with the last when the throttle's
    // window ends, and nothing more.
    void tenPresenceCallsMakeTwoCommands()
    {
        QVERIFY(m_peer.start(m_dir->filePath("run")));
        m_client->call("configureDiscord", {CLIENT_ID, true});
        QVERIFY(settled());
        QCOMPARE(m_bridge->discordState(), QStringLiteral("connected"));
        for (int i = 0; i < 10; ++i) {
            // arg fills both places, so call 3 has the title "seek 3" and pos 3.
            m_client->call(
                "presence",
                {QStringLiteral(R"({"title":"seek %1","dur":100,"pos":%1,"playing":true})").arg(i)});
            // Ten steps of 0.09 make 0.9 seconds, which is still inside the window the first call
            // opened.
            m_clock->advance(0.09);
        }
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        m_clock->advance(PAST_EVERY_WINDOW);
        QVERIFY(settled());
        const Json commands = m_peer.commands();
        QCOMPARE(commands.size(), 2u);
        QCOMPARE_JSON(commands[0]["body"]["args"]["activity"]["details"], Json("seek 0"));
        QCOMPARE_JSON(commands[1]["body"]["args"]["activity"]["details"], Json("seek 9"));
    }

    // The window's close: Discord does not answer, and the close does not wait for it. The read
    // would last an hour: a close that waited for it could not return within the test's limit.
    void windowCloseDoesNotWait()
    {
        QVERIFY(m_peer.start(m_dir->filePath("run")));
        // Set before configureDiscord, so that the activity already meets the silent peer. The
        // handshake is still answered, otherwise no command would arrive below.
        m_peer.mode({{"mode", "silent-activity"}});
        m_rpc->setReadTimeout(3'600'000);
        m_client->call("configureDiscord", {CLIENT_ID, true});
        m_client->call("presence", {R"({"title":"stuck"})"});
        // settled() cannot be used here, as the client does not become idle while its read is
        // blocked. The recorded command shows that the activity has been written.
        WAIT_UNTIL(m_peer.commands().size() == 1u, PIPE_WORK_MS);
        QVERIFY(!m_rpc->idle());
        m_bridge->closeIntegrations();
        // Read straight after the close: the state changes within the call, while the read may
        // still be ending.
        QCOMPARE(m_bridge->discordState(), QStringLiteral("off"));
        const QList<QJsonArray> told = m_client->waitFor("discordStatus", 2);
        QVERIFY2(told.contains(QJsonArray{"off"}), qPrintable(QString::number(told.size())));
        // Tearing everything down right after does not wait either.
        m_it.stop();
    }

private:
    // The client's background work asked for so far has ended, and what it told has arrived.
    bool settled()
    {
        // A time-out is returned, not asserted, so that the QVERIFY around the call fails in the
        // test itself.
        if (!WAITED_UNTIL(m_rpc->idle(), PIPE_WORK_MS)) return false;
        // Idle says only that the work is done. Signals it queued for this thread still need a
        // turn of the event loop.
        QCoreApplication::processEvents();
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    BridgeUnderTest m_it;
    // This pointer and the next three are borrowed from what m_it started. init sets them anew,
    // and they must not be used after m_it.stop().
    Library* m_library = nullptr;
    Bridge* m_bridge = nullptr;
    ChannelClient* m_client = nullptr;
    DiscordRPC* m_rpc = nullptr;
    // Shared with the client, so a step taken here moves the client's time.
    std::shared_ptr<ManualClock> m_clock;
    DiscordPeer m_peer;
};

QTEST_MAIN(TestDiscordBridge)
#include "tst_discord_bridge.moc"

// DiscordRPC against the Discord IPC peer double: handshakes, activities, several clients, Discord
// not running, started later, restarted, invalid ids, error replies, the throttle, and peers that
// misbehave (never answering, garbage frames, pings without end). Nothing may ever make the GUI
// thread wait. The throttle and the refresh tick run on a manual clock the tests step; only the
// pipe work takes real time, and the tests wait for it to end.
#include "appdata/json_compare.h"
#include "discord_rpc.h"
#include "manual_clock.h"
#include "tst_discord_peer.h"
#include "wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString CLIENT_ID = QStringLiteral("1183471046927351808");
const QString OTHER_ID = QStringLiteral("1234567890123456789");
const QString CONNECTING = QStringLiteral("connecting") + QChar(0x2026);
// Past the throttle's window and the refresh tick: whatever is due has run.
constexpr double PAST_EVERY_WINDOW = DiscordRPC::REFRESH_MS / 1000.0 + 5;
// A read that outlasts any test: only an interrupt ends it.
constexpr int NEVER = 3'600'000;
constexpr int PIPE_WORK_MS = 10000;

Json song(const std::string& title)
{
    return {{"type", 2},
            {"details", title},
            {"state", "Zephra"},
            {"assets", {{"large_text", "era one"}}},
            {"instance", false}};
}

} // namespace

class TestDiscordRpc : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", m_dir->path().toUtf8());
        m_clock = std::make_shared<ManualClock>();
        m_rpc = std::make_unique<DiscordRPC>(nullptr, m_clock);
        // Short enough to keep the suite quick, long enough for a loaded machine.
        m_rpc->setReadTimeout(1500);
        m_states.clear();
        connect(
            m_rpc.get(), &DiscordRPC::status, this, [this](const QString& s) { m_states << s; },
            Qt::QueuedConnection);
    }

    void cleanup()
    {
        m_rpc.reset();
        m_peer.stop();
    }

    void initialStateIsOff()
    {
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        QCOMPARE(m_rpc->property("state").toString(), QStringLiteral("off"));
    }

    void connectsAndSendsTheActivity()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(QStringLiteral("  ") + CLIENT_ID + QStringLiteral(" "), true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_states, (QStringList{CONNECTING, QStringLiteral("connected")}));
        const Json handshake = m_peer.frames(0).at(0);
        QCOMPARE_JSON(handshake["op"], Json(0));
        QCOMPARE_JSON(handshake["body"], Json({{"v", 1}, {"client_id", CLIENT_ID.toStdString()}}));
        QCOMPARE(m_peer.commands().size(), 0u); // nothing was set yet

        m_rpc->set_activity(song("Glass Hours"));
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        const Json command = m_peer.commands().at(0)["body"];
        QCOMPARE_JSON(command["args"]["pid"], Json(QCoreApplication::applicationPid()));
        QCOMPARE_JSON(command["args"]["activity"], song("Glass Hours"));
        const std::string nonce = command["nonce"].get<std::string>();
        QCOMPARE(nonce.size(), 36u);
        QCOMPARE(QString::fromStdString(nonce), QString::fromStdString(nonce).toLower());
        QCOMPARE(m_peer.accepted(), 1);

        // A pipe that took the activity is not written again, neither by a configure nor by a tick.
        m_rpc->configure(CLIENT_ID, true);
        m_clock->advance(PAST_EVERY_WINDOW);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
    }

    void clearingThePresence()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->set_activity(Json(nullptr));
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        QVERIFY(m_peer.commands().at(0)["body"]["args"]["activity"].is_null());
    }

    void activitySetWhileOffIsSentOnConnect()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->set_activity(song("first"));
        m_rpc->set_activity(song("second"));
        m_clock->advance(PAST_EVERY_WINDOW);
        QVERIFY(settled());
        QCOMPARE(m_peer.count("in", 0), 0); // off: nothing is tried
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        QCOMPARE_JSON(m_peer.commands().at(0)["body"]["args"]["activity"]["details"], Json("second"));
    }

    void stateTexts()
    {
        m_rpc->configure(QStringLiteral("abc"), true);
        QCOMPARE(m_rpc->state(), QStringLiteral("waiting for an application id"));
        m_rpc->configure(QString(), true);
        QCOMPARE(m_rpc->state(), QStringLiteral("waiting for an application id"));
        m_rpc->configure(CLIENT_ID, false);
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        // No Discord at all.
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("discord isn't running"));
        m_rpc->close();
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        m_rpc->close(QStringLiteral("disconnected"));
        QCOMPARE(m_rpc->state(), QStringLiteral("disconnected"));
    }

    // Discord started after the player: the next flush attaches it.
    void discordStartedLater()
    {
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("discord isn't running"));
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->set_activity(song("late"));
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_peer.commands().size(), 1u);
    }

    // The refresh tick attaches a Discord that appears later, with nothing else happening.
    void refreshTickReattaches()
    {
        QVERIFY(m_peer.start(m_dir->path(), {0}, {"--stopped"}));
        m_rpc->set_activity(song("tick"));
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("discord isn't running"));
        m_peer.startListening();
        m_clock->advance(DiscordRPC::REFRESH_MS / 1000.0 - 0.1);
        QVERIFY(settled());
        QCOMPARE(m_peer.handshakes(), 0); // no tick yet
        m_clock->advance(0.2);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_peer.commands().size(), 1u);
        // The next tick finds nothing to send.
        m_clock->advance(DiscordRPC::REFRESH_MS / 1000.0);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        QCOMPARE(m_peer.handshakes(), 1);
    }

    void twoDiscordClients()
    {
        QVERIFY(m_peer.start(m_dir->path(), {0, 3}));
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected · 2 discord clients"));
        m_rpc->set_activity(song("both"));
        QVERIFY(settled());
        QCOMPARE(m_peer.commands(0).size(), 1u);
        QCOMPARE(m_peer.commands(3).size(), 1u);
        // One of them quits: the other stays attached.
        m_peer.stopListening({{"index", 3}});
        m_rpc->set_activity(song("one left"));
        m_clock->advance(DiscordRPC::MIN_INTERVAL + 0.1);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_peer.commands(0).size(), 2u);
    }

    // Discord restarted: its pipe ends, the player notices and attaches again.
    void discordRestarted()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("before"));
        QVERIFY(settled());
        QCOMPARE(m_peer.accepted(), 1);
        m_peer.restart();
        m_clock->advance(DiscordRPC::MIN_INTERVAL + 0.1);
        m_rpc->set_activity(song("after"));
        QVERIFY(settled());
        // The old pipe fails: at the write ("error: broken pipe") or at the read ("disconnected").
        QVERIFY2(m_rpc->state() == QLatin1String("disconnected") || m_rpc->state().startsWith("error: "),
                 qPrintable(m_rpc->state()));
        m_clock->advance(DiscordRPC::MIN_INTERVAL + 0.1);
        m_rpc->set_activity(song("again"));
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_peer.accepted(), 2);
        QCOMPARE_JSON(m_peer.activity()["details"], Json("again"));
    }

    // Ten updates within a second after a quiet spell: the first at once, then one with the last
    // when the window ends, and nothing more.
    void throttle()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        for (int i = 0; i < 10; ++i) {
            m_rpc->set_activity(song("song " + std::to_string(i)));
            m_clock->advance(0.09);
        }
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u);
        m_clock->advance(DiscordRPC::MIN_INTERVAL - 0.9 - 0.01);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 1u); // the window is not over yet
        m_clock->advance(0.1);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 2u);
        m_clock->advance(PAST_EVERY_WINDOW);
        QVERIFY(settled());
        const Json commands = m_peer.commands();
        QCOMPARE(commands.size(), 2u);
        QCOMPARE_JSON(commands[0]["body"]["args"]["activity"]["details"], Json("song 0"));
        QCOMPARE_JSON(commands[1]["body"]["args"]["activity"]["details"], Json("song 9"));
    }

    void invalidApplicationIdIsFatal()
    {
        QVERIFY(m_peer.start(m_dir->path(), {0}, {"--client-id", CLIENT_ID}));
        m_rpc->configure(OTHER_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("invalid application id"));
        QCOMPARE(m_peer.handshakes(), 1);
        // Fatal: activities and ticks try nothing until the next configure.
        m_rpc->set_activity(song("xy"));
        m_clock->advance(PAST_EVERY_WINDOW);
        QVERIFY(settled());
        QCOMPARE(m_peer.handshakes(), 1);
        QCOMPARE(m_rpc->state(), QStringLiteral("invalid application id"));
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_peer.commands().size(), 1u);
    }

    void closeFrameCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("state");
        QTest::newRow("4000") << 4000 << "Invalid Client ID"
                              << "invalid application id";
        QTest::newRow("1003") << 1003 << "Invalid encoding"
                              << "invalid application id";
        QTest::newRow("named") << 4001 << "Unknown client id given"
                               << "invalid application id";
        QTest::newRow("other") << 4004 << "Invalid Version"
                               << "discord didn't answer";
    }

    // A close frame in answer to the handshake.
    void closeFrameCodes()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, state);
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "close"}, {"code", code}, {"message", message.toStdString()}});
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), state);
        if (state == QLatin1String("discord didn't answer"))
            QVERIFY(m_states.contains(QStringLiteral("error: ") + message.toLower()));
    }

    // An ERROR reply carrying 4000 in answer to SET_ACTIVITY is a bad payload, not a bad id.
    void errorReplyWith4000IsNotFatal()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "error-activity"}, {"code", 4000}, {"message", "child \"activity\" fails"}});
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("refused"));
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("error: child \"activity\" fails"));
        // The same activity goes again once Discord takes it.
        m_peer.mode({{"mode", "normal"}});
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_peer.accepted(), 1);
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE_JSON(m_peer.activity()["details"], Json("refused"));
    }

    // Answers that end in a state text without anything being attached or sent.
    void failedAnswers_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<bool>("activity");
        QTest::addColumn<QString>("state");
        QTest::newRow("error reply naming the client id")
            << R"({"mode":"error-activity","code":4005,"message":"Invalid client id for activity"})" << true
            << "invalid application id";
        QTest::newRow("error answer to the handshake")
            << R"({"mode":"error-handshake","code":4000,"message":"Invalid Client ID"})" << false
            << "invalid application id";
        QTest::newRow("eight pings without a result")
            << R"({"mode":"pings-only","pings":8})" << false << "discord didn't answer";
        QTest::newRow("garbage frames") << R"({"mode":"garbage"})" << false << "discord didn't answer";
        QTest::newRow("peer hangs up at once") << R"({"mode":"eof"})" << false << "discord didn't answer";
    }

    void failedAnswers()
    {
        QFETCH(QString, behaviour);
        QFETCH(bool, activity);
        QFETCH(QString, state);
        QVERIFY(m_peer.start(m_dir->path()));
        const Json mode = Json::parse(behaviour.toStdString());
        m_peer.mode(mode);
        m_rpc->configure(CLIENT_ID, true);
        if (activity) m_rpc->set_activity(song("xy"));
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), state);
        QCOMPARE(m_peer.commands().size(), activity ? 1u : 0u);
        // Each ping was answered although no result came.
        if (mode["mode"] == "pings-only") WAIT_UNTIL(m_peer.count("in", 4) == 8, PIPE_WORK_MS);
    }

    // Discord closes the pipe after an activity with a code that is not fatal.
    void nonFatalCloseFrame()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "close-activity"}, {"code", 1000}, {"message", "Connection closed"}});
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("xy"));
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("disconnected"));
        QVERIFY(m_states.contains(QStringLiteral("error: connection closed")));
    }

    void pingsAreAnswered()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "normal"}, {"pings", 3}});
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("pinged"));
        QVERIFY(settled());
        QCOMPARE(m_peer.accepted(), 1);
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        // A pong for each ping, before READY and before the echo; the peer reads the last ones after
        // the player has its answer.
        WAIT_UNTIL(m_peer.count("in", 4) == 6, PIPE_WORK_MS);
    }

    void garbageHeader()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "garbage-header"}});
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QVERIFY2(m_rpc->state().startsWith(QStringLiteral("error: ")), qPrintable(m_rpc->state()));
    }

    // A peer that never answers the handshake: the read gives up after its time-out.
    void silentPeerTimesOut()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "silent"}});
        m_rpc->setReadTimeout(100);
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("error: connection timed out"));
    }

    // The window's close must not wait for a read that Discord never answers. The read would last
    // an hour: a close that waited for it could not return within the test's time limit.
    void closeNeverWaitsOnABlockedRead_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("handshake") << "silent";
        QTest::newRow("activity") << "silent-activity";
    }

    void closeNeverWaitsOnABlockedRead()
    {
        QFETCH(QString, mode);
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", mode.toStdString()}});
        m_rpc->setReadTimeout(NEVER);
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("stuck"));
        // The background thread is now blocked on a read that will not be answered.
        WAIT_UNTIL(m_peer.count("in", mode == QLatin1String("silent") ? 0 : 1) >= 1, PIPE_WORK_MS);
        QVERIFY(!m_rpc->idle());
        m_rpc->close();
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        // The interrupted read ends its thread, without touching the state.
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        QCOMPARE(m_states.last(), QStringLiteral("off"));
    }

    // Destroying the client while its thread is blocked: no wait, no crash, and the thread lets go
    // of the pipe.
    void destroyWhileBlocked()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "silent"}});
        m_rpc->setReadTimeout(NEVER);
        m_rpc->configure(CLIENT_ID, true);
        WAIT_UNTIL(m_peer.count("in", 0) >= 1, PIPE_WORK_MS);
        QCOMPARE(m_peer.connections(), 1);
        m_rpc.reset();
        WAIT_UNTIL(m_peer.connections() == 0, PIPE_WORK_MS);
    }

    // A new application id closes the old connection first, then connects with the new one.
    void newApplicationIdReconnects()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("xy"));
        QVERIFY(settled());
        QCOMPARE(m_peer.accepted(), 1);
        m_states.clear();
        m_rpc->configure(OTHER_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_states, (QStringList{CONNECTING, QStringLiteral("connected")}));
        QCOMPARE(m_peer.accepted(), 2);
        Json handshakes = Json::array();
        for (const Json& frame : m_peer.frames())
            if (frame["dir"] == "in" && frame["op"] == 0) handshakes.push_back(frame["body"]["client_id"]);
        QCOMPARE_JSON(handshakes, Json({CLIENT_ID.toStdString(), OTHER_ID.toStdString()}));
    }

    void switchedOff()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        QVERIFY(settled());
        QCOMPARE(m_rpc->state(), QStringLiteral("connected"));
        m_rpc->configure(CLIENT_ID, false);
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        WAIT_UNTIL(m_peer.connections() == 0, PIPE_WORK_MS);
        m_rpc->set_activity(song("while off"));
        m_clock->advance(PAST_EVERY_WINDOW);
        QVERIFY(settled());
        QCOMPARE(m_peer.commands().size(), 0u);
        QCOMPARE(m_peer.handshakes(), 1);
    }

private:
    // The background work asked for so far has ended, and the states it told have arrived.
    bool settled()
    {
        if (!WAITED_UNTIL(m_rpc->idle(), PIPE_WORK_MS)) return false;
        QCoreApplication::processEvents();
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<DiscordRPC> m_rpc;
    DiscordPeer m_peer;
    QStringList m_states;
};

QTEST_GUILESS_MAIN(TestDiscordRpc)
#include "tst_discord_rpc.moc"

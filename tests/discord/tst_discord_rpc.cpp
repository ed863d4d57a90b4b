// DiscordRPC against the Discord IPC peer double: handshakes, activities, several clients, Discord
// not running, started later, restarted, invalid ids, error replies, the throttle, and peers that
// misbehave (never answering, garbage frames, pings without end). Nothing may ever make the GUI
// thread wait.
#include "appdata/json_compare.h"
#include "discord_rpc.h"
#include "tst_discord_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString CLIENT_ID = QStringLiteral("1183471046927351808");
const QString OTHER_ID = QStringLiteral("1234567890123456789");
const QString CONNECTING = QStringLiteral("connecting") + QChar(0x2026);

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
        // Short enough to keep the suite quick, long enough for a loaded machine.
        qputenv("XDG_RUNTIME_DIR", m_dir->path().toUtf8());
        m_rpc = std::make_unique<DiscordRPC>();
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
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QTRY_COMPARE(m_states, (QStringList{CONNECTING, QStringLiteral("connected")}));
        const Json handshake = m_peer.frames(0).at(0);
        QCOMPARE_JSON(handshake["op"], Json(0));
        QCOMPARE_JSON(handshake["body"], Json({{"v", 1}, {"client_id", CLIENT_ID.toStdString()}}));
        QCOMPARE(m_peer.commands().size(), 0u); // nothing was set yet

        m_rpc->set_activity(song("Glass Hours"));
        QTRY_COMPARE(m_peer.commands().size(), 1u);
        const Json command = m_peer.commands().at(0)["body"];
        QCOMPARE_JSON(command["args"]["pid"], Json(QCoreApplication::applicationPid()));
        QCOMPARE_JSON(command["args"]["activity"], song("Glass Hours"));
        const std::string nonce = command["nonce"].get<std::string>();
        QCOMPARE(nonce.size(), 36u);
        QCOMPARE(QString::fromStdString(nonce), QString::fromStdString(nonce).toLower());
        QTRY_COMPARE(m_peer.accepted(), 1);

        // A pipe that took the activity is not written again.
        m_rpc->configure(CLIENT_ID, true);
        QTRY_VERIFY(m_rpc->idle());
        QCOMPARE(m_peer.commands().size(), 1u);
    }

    void clearingThePresence()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->set_activity(Json(nullptr));
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_peer.commands().size(), 1u);
        QVERIFY(m_peer.commands().at(0)["body"]["args"]["activity"].is_null());
    }

    void activitySetWhileOffIsSentOnConnect()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->set_activity(song("first"));
        m_rpc->set_activity(song("second"));
        QTest::qWait(300);
        QCOMPARE(m_peer.count("in", 0), 0); // off: nothing is tried
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_peer.commands().size(), 1u);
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
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("discord isn't running"));
        m_rpc->close();
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        m_rpc->close(QStringLiteral("disconnected"));
        QCOMPARE(m_rpc->state(), QStringLiteral("disconnected"));
    }

    // Discord started after the player: the next flush attaches it.
    void discordStartedLater()
    {
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("discord isn't running"));
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->set_activity(song("late"));
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QTRY_COMPARE(m_peer.commands().size(), 1u);
    }

    // The refresh tick attaches a Discord that appears later, with nothing else happening.
    void refreshTickReattaches()
    {
        QVERIFY(m_peer.start(m_dir->path(), {0}, {"--stopped"}));
        // The tick itself, not its 20 s length, is what is tested.
        auto* tick = m_rpc->findChild<QTimer*>(QStringLiteral("refreshTick"));
        QVERIFY(tick);
        QCOMPARE(tick->interval(), DiscordRPC::REFRESH_MS);
        tick->setInterval(1000);
        m_rpc->set_activity(song("tick"));
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("discord isn't running"));
        m_peer.startListening();
        QTRY_COMPARE_WITH_TIMEOUT(m_rpc->state(), QStringLiteral("connected"), 1000 + 8000);
        QTRY_COMPARE(m_peer.commands().size(), 1u);
    }

    void twoDiscordClients()
    {
        QVERIFY(m_peer.start(m_dir->path(), {0, 3}));
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected · 2 discord clients"));
        m_rpc->set_activity(song("both"));
        QTRY_COMPARE(m_peer.commands(0).size(), 1u);
        QTRY_COMPARE(m_peer.commands(3).size(), 1u);
        // One of them quits: the other stays attached.
        m_peer.stopListening({{"index", 3}});
        m_rpc->set_activity(song("one left"));
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QTRY_COMPARE(m_peer.commands(0).size(), 2u);
    }

    // Discord restarted: its pipe ends, the player notices and attaches again.
    void discordRestarted()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("before"));
        QTRY_COMPARE(m_peer.accepted(), 1);
        m_peer.restart();
        QTest::qWait(1300);
        m_rpc->set_activity(song("after"));
        // The old pipe fails: at the write ("error: broken pipe") or at the read ("disconnected").
        QTRY_VERIFY(m_rpc->state() != QLatin1String("connected"));
        QVERIFY2(m_rpc->state() == QLatin1String("disconnected") || m_rpc->state().startsWith("error: "),
                 qPrintable(m_rpc->state()));
        QTest::qWait(1300);
        m_rpc->set_activity(song("again"));
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QTRY_COMPARE(m_peer.accepted(), 2);
        QCOMPARE_JSON(m_peer.activity()["details"], Json("again"));
    }

    // Ten updates within a second after a quiet spell: one at once, one with the last, 1.23 s on.
    void throttle()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 10; ++i) {
            m_rpc->set_activity(song("song " + std::to_string(i)));
            QTest::qWait(90);
        }
        QVERIFY(clock.elapsed() < 1200);
        QTRY_COMPARE(m_peer.commands().size(), 2u);
        QTest::qWait(1500);
        const Json commands = m_peer.commands();
        QCOMPARE(commands.size(), 2u);
        QCOMPARE_JSON(commands[0]["body"]["args"]["activity"]["details"], Json("song 0"));
        QCOMPARE_JSON(commands[1]["body"]["args"]["activity"]["details"], Json("song 9"));
        const double gap = commands[1]["time"].get<double>() - commands[0]["time"].get<double>();
        QVERIFY2(gap > 1.1 && gap < 1.8, qPrintable(QString::number(gap)));
    }

    void invalidApplicationIdIsFatal()
    {
        QVERIFY(m_peer.start(m_dir->path(), {0}, {"--client-id", CLIENT_ID}));
        m_rpc->configure(OTHER_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("invalid application id"));
        QTRY_VERIFY(m_rpc->idle());
        const int handshakes = m_peer.handshakes();
        QCOMPARE(handshakes, 1);
        // Fatal: activities and ticks try nothing until the next configure.
        m_rpc->set_activity(song("xy"));
        QTest::qWait(500);
        QCOMPARE(m_peer.handshakes(), handshakes);
        QCOMPARE(m_rpc->state(), QStringLiteral("invalid application id"));
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QTRY_COMPARE(m_peer.commands().size(), 1u);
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
        QTRY_VERIFY(m_rpc->idle());
        QTRY_COMPARE(m_rpc->state(), state);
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
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("error: child \"activity\" fails"));
        QTRY_VERIFY(m_rpc->idle());
        // The same activity goes again once Discord takes it.
        m_peer.mode({{"mode", "normal"}});
        QTest::qWait(1300);
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_peer.accepted(), 1);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE_JSON(m_peer.activity()["details"], Json("refused"));
    }

    void errorReplyNamingTheClientIdIsFatal()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode(
            {{"mode", "error-activity"}, {"code", 4005}, {"message", "Invalid client id for activity"}});
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("xy"));
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("invalid application id"));
    }

    void errorAnswerToTheHandshake()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "error-handshake"}, {"code", 4000}, {"message", "Invalid Client ID"}});
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("invalid application id"));
    }

    // Discord closes the pipe after an activity with a code that is not fatal.
    void nonFatalCloseFrame()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "close-activity"}, {"code", 1000}, {"message", "Connection closed"}});
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("xy"));
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("disconnected"));
        QVERIFY(m_states.contains(QStringLiteral("error: connection closed")));
    }

    void pingsAreAnswered()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "normal"}, {"pings", 3}});
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("pinged"));
        QTRY_COMPARE(m_peer.accepted(), 1);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QCOMPARE(m_peer.count("in", 4), 6); // a pong for each ping, before READY and before the echo
    }

    // Eight frames without a result: the handshake counts as unanswered.
    void eightPingsWithoutAResult()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "pings-only"}, {"pings", 8}});
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("discord didn't answer"));
        QTRY_COMPARE(m_peer.count("in", 4), 8);
    }

    void garbageFrames()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "garbage"}});
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("discord didn't answer"));
    }

    void garbageHeader()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "garbage-header"}});
        m_rpc->configure(CLIENT_ID, true);
        QTRY_VERIFY(m_rpc->idle());
        QVERIFY2(m_rpc->state().startsWith(QStringLiteral("error: ")), qPrintable(m_rpc->state()));
    }

    void peerHangsUpAtOnce()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "eof"}});
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("discord didn't answer"));
    }

    // A peer that never answers the handshake: the read gives up after its time-out.
    void silentPeerTimesOut()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "silent"}});
        m_rpc->setReadTimeout(300);
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("error: connection timed out"));
    }

    // The window's close must not wait for a read that Discord never answers.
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
        m_rpc->setReadTimeout(60000);
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("stuck"));
        // The background thread is now blocked on a read that will not be answered.
        QTRY_VERIFY(m_peer.count("in", mode == QLatin1String("silent") ? 0 : 1) >= 1);
        QTest::qWait(200);
        QVERIFY(!m_rpc->idle());
        QElapsedTimer clock;
        clock.start();
        m_rpc->close();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        // The interrupted read ends its thread soon, without touching the state.
        QTRY_VERIFY_WITH_TIMEOUT(m_rpc->idle(), 3000);
        QTest::qWait(100);
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
    }

    // Destroying the client while its thread is blocked: no wait, no crash.
    void destroyWhileBlocked()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_peer.mode({{"mode", "silent"}});
        m_rpc->setReadTimeout(60000);
        m_rpc->configure(CLIENT_ID, true);
        QTRY_VERIFY(m_peer.count("in", 0) >= 1);
        QElapsedTimer clock;
        clock.start();
        m_rpc.reset();
        QVERIFY(clock.elapsed() < 2000);
        QTest::qWait(300);
    }

    // A new application id closes the old connection first, then connects with the new one.
    void newApplicationIdReconnects()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        m_rpc->set_activity(song("xy"));
        QTRY_COMPARE(m_peer.accepted(), 1);
        QTRY_VERIFY(m_rpc->idle());
        QTest::qWait(50); // the queued state signals arrive
        m_states.clear();
        m_rpc->configure(OTHER_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        QTRY_VERIFY2(m_states == (QStringList{CONNECTING, QStringLiteral("connected")}),
                     qPrintable(m_states.join(" | ")));
        QTRY_COMPARE(m_peer.accepted(), 2);
        Json handshakes = Json::array();
        for (const Json& frame : m_peer.frames())
            if (frame["dir"] == "in" && frame["op"] == 0) handshakes.push_back(frame["body"]["client_id"]);
        QCOMPARE_JSON(handshakes, Json({CLIENT_ID.toStdString(), OTHER_ID.toStdString()}));
    }

    void switchedOff()
    {
        QVERIFY(m_peer.start(m_dir->path()));
        m_rpc->configure(CLIENT_ID, true);
        QTRY_COMPARE(m_rpc->state(), QStringLiteral("connected"));
        m_rpc->configure(CLIENT_ID, false);
        QCOMPARE(m_rpc->state(), QStringLiteral("off"));
        QTRY_COMPARE(m_peer.connections(), 0);
        m_rpc->set_activity(song("while off"));
        QTest::qWait(300);
        QCOMPARE(m_peer.commands().size(), 0u);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DiscordRPC> m_rpc;
    DiscordPeer m_peer;
    QStringList m_states;
};

QTEST_GUILESS_MAIN(TestDiscordRpc)
#include "tst_discord_rpc.moc"

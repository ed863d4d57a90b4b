#pragma once

// The Discord IPC peer double (tools/discord_peer.py) for tests: its sockets in a folder of the
// test's own, which the test makes the player's XDG_RUNTIME_DIR, and its control port at hand.

#include "appdata/json_compare.h"
#include "double_control.h"
#include "double_process.h"
#include "http_client.h"
#include "json_util.h"
#include "test_paths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class DiscordPeer
{
public:
    // Starts the peer serving these pipe indexes in `folder`. False when it does not come up.
    bool start(const QString& folder, const QList<int>& indexes = {0}, const QStringList& extra = {})
    {
        stop();
        m_folder = folder;
        QStringList arguments{"--dir", folder};
        for (int index : indexes)
            arguments << "--index" << QString::number(index);
        arguments << extra;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        int pipes = 0;
        return testsupport::startDouble(*m_process, testsupport::sourcePath("/tools/discord_peer.py"),
                                        arguments, [&](const QString& line) {
                                            const QString control =
                                                testsupport::announced(line, "control on ");
                                            if (!control.isEmpty()) m_control = control;
                                            if (line.startsWith("pipe ")) ++pipes;
                                            return !m_control.isEmpty() && pipes >= indexes.size();
                                        });
    }

    void stop()
    {
        testsupport::stopDouble(m_process);
        m_control.clear();
    }

    ~DiscordPeer() { stop(); }

    // Every recorded frame (both directions), or only those of one pipe.
    Json frames(int index = -1)
    {
        QString path = QStringLiteral("/__frames");
        if (index >= 0) path += QStringLiteral("?index=%1").arg(index);
        const Json log = get(path);
        return log.is_array() ? log : Json::array();
    }

    // The SET_ACTIVITY commands the player sent, oldest first.
    Json commands(int index = -1)
    {
        Json found = Json::array();
        for (const Json& entry : frames(index))
            if (entry.value("dir", "") == "in" && entry.value("op", -1) == 1 && entry["body"].is_object() &&
                entry["body"].value("cmd", "") == "SET_ACTIVITY")
                found.push_back(entry);
        return found;
    }

    int count(const char* direction, int op, int index = -1)
    {
        int n = 0;
        for (const Json& entry : frames(index))
            if (entry.value("dir", "") == direction && entry.value("op", -1) == op) ++n;
        return n;
    }

    Json clients() { return get("/__clients"); }
    // One Discord client's summary: accepted activities, the last one, handshakes, connections.
    Json client(int index = 0)
    {
        for (const Json& entry : clients())
            if (entry.value("index", -1) == index) return entry;
        return Json::object();
    }
    int accepted(int index = 0) { return client(index).value("accepted", -1); }
    int handshakes(int index = 0) { return client(index).value("handshakes", -1); }
    int connections(int index = 0) { return client(index).value("connections", -1); }
    Json activity(int index = 0) { return client(index).value("activity", Json()); }
    void clearFrames() { send("/__frames/clear", Json::object()); }
    // {"mode": ..., "code": ..., "message": ..., "pings": n, "index": i}
    void mode(const Json& behaviour) { send("/__mode", behaviour); }
    void restart(const Json& body = Json::object()) { send("/__restart", body); }
    void stopListening(const Json& body = Json::object()) { send("/__stop", body); }
    void startListening(const Json& body = Json::object()) { send("/__start", body); }
    void closeConnections(const Json& body) { send("/__close", body); }

private:
    Json get(const QString& path) { return testsupport::controlGet(m_http, m_control + path); }

    void send(const QString& path, const Json& body)
    {
        const http::Result result = testsupport::controlPost(m_http, m_control + path, body);
        if (!result.ok())
            qWarning("discord peer control %s failed: %s", qPrintable(path), qPrintable(result.message));
    }

    std::unique_ptr<QProcess> m_process;
    http::Client m_http;
    QString m_folder;
    QString m_control;
};

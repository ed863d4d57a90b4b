#pragma once

// The Last.fm API double (tools/lastfm_service.py) for tests: on a port it picks itself, with
// a state file so that it can be stopped and started again (Last.fm down, then back) and still
// know the sessions it gave out; its fault rules and request log at hand.

#include "appdata/json_compare.h"
#include "double_control.h"
#include "double_process.h"
#include "http_client.h"
#include "json_util.h"
#include "test_paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class LastfmDouble
{
public:
    static constexpr char API_KEY[] = "3b6f0e2d9c8a47f1b5e4d3c2a1f0e9d8";
    static constexpr char SECRET[] = "7c1e5a9b3d2f4c6e8a0b1d3f5e7c9a2b";
    static constexpr char USER[] = "zephra_listener";

    // Starts the double. The first start lets it pick a free port itself and announce it; later
    // starts (Last.fm back after an outage) take the same port again, as the player only knows
    // that one. False, with the reason logged, when it does not come up.
    bool start(const QStringList& extra = {})
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList arguments =
            QStringList{"--port", QString::number(m_port), "--state", m_dir.filePath("lastfm-state.json")} +
            extra;
        const bool up =
            testsupport::startDouble(*m_process, testsupport::sourcePath("/tools/lastfm_service.py"),
                                     arguments, [this](const QString& line) {
                                         m_url =
                                             testsupport::announced(line, QStringLiteral("listening on "));
                                         return !m_url.isEmpty();
                                     });
        const int port = up ? QUrl(m_url).port() : -1;
        if (port <= 0 || (m_port != 0 && port != m_port)) {
            if (m_port != 0)
                qWarning("the last.fm double did not come back on port %d (its output is above)", m_port);
            else
                qWarning("the last.fm double did not start (its output is above)");
            stop();
            return false;
        }
        m_port = port;
        m_since = 0;
        return true;
    }

    void stop()
    {
        testsupport::stopDouble(m_process);
        m_url.clear();
    }

    ~LastfmDouble() { stop(); }

    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QString apiUrl() const { return QStringLiteral("http://127.0.0.1:%1/2.0/").arg(m_port); }
    QString authUrl() const { return QStringLiteral("http://127.0.0.1:%1/api/auth/").arg(m_port); }

    // Replaces the fault rules; an empty list clears them.
    void setFaults(const Json& rules) { post("/__faults", rules); }
    void clearFaults() { setFaults(Json::array()); }
    // Approves the newest token waiting (or the given one), as the listener would in the browser.
    bool approve(const QString& token = {})
    {
        Json body = Json::object();
        if (!token.isEmpty()) body["token"] = token.toStdString();
        return post("/__approve", body).value("ok", false);
    }
    // A session without the browser flow; returns its key.
    QString session(const QString& user = QString::fromLatin1(USER))
    {
        const Json answer = post("/__session", {{"user", user.toStdString()}});
        return QString::fromStdString(answer.value("key", ""));
    }
    void revoke() { post("/__revoke", Json::object()); }
    Json scrobbles() { return getJson("/__scrobbles"); }
    Json nowPlaying() { return getJson("/__nowplaying"); }
    Json sessions() { return getJson("/__sessions"); }
    void clearScrobbles() { post("/__scrobbles/clear", Json::object()); }

    // API calls since the last `forgetRequests`, oldest first; only those of one method if given.
    Json requests(const char* call = nullptr)
    {
        const Json log = getJson("/__requests?since=" + QString::number(m_since));
        Json found = Json::array();
        if (!log.is_array()) return found;
        for (const Json& entry : log)
            if (!call || entry.value("call", "") == call) found.push_back(entry);
        return found;
    }
    void forgetRequests()
    {
        const Json log = getJson("/__requests");
        if (log.is_array() && !log.empty()) m_since = log.back().value("seq", 0);
    }

    QString stateDir() const { return m_dir.path(); }

private:
    Json getJson(const QString& path) { return testsupport::controlGet(m_control, m_url + path); }

    Json post(const QString& path, const Json& body)
    {
        const http::Result result = testsupport::controlPost(m_control, m_url + path, body);
        if (!result.ok() && result.kind != http::ErrorKind::Status)
            qWarning("last.fm double control %s failed: %s", qPrintable(path), qPrintable(result.message));
        return jsonutil::parse(result.response.body).value_or(Json::object());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    http::Client m_control;
    int m_port = 0;
    QString m_url;
    qint64 m_since = 0;
};

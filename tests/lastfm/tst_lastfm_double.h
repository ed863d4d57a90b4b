#pragma once

// The Last.fm API double (tools/lastfm_service.py) for tests: started on a given or free port, with
// a state file so that it can be stopped and started again (Last.fm down, then back) and still
// know the sessions it gave out; its fault rules and request log at hand.

#include "appdata/json_compare.h"
#include "http_client.h"
#include "json_util.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class LastfmDouble
{
public:
    static constexpr char API_KEY[] = "3b6f0e2d9c8a47f1b5e4d3c2a1f0e9d8";
    static constexpr char SECRET[] = "7c1e5a9b3d2f4c6e8a0b1d3f5e7c9a2b";
    static constexpr char USER[] = "zephra_listener";

    // A port nothing listens on at this moment.
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // Starts the double; `port` 0 picks one the first time, later starts reuse it.
    bool start(int port = 0, const QStringList& extra = {})
    {
        stop();
        if (port == 0) port = m_port != 0 ? m_port : freePort();
        m_port = port;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start("python3",
                         QStringList{QStringLiteral(SONVEY_SOURCE_DIR "/tools/lastfm_service.py"), "--port",
                                     QString::number(port), "--state", m_dir.filePath("lastfm-state.json")} +
                             extra);
        while (m_url.isEmpty()) {
            if (!m_process->canReadLine() && !m_process->waitForReadyRead(20000)) return false;
            while (m_process->canReadLine()) {
                const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
                if (line.startsWith("listening on ")) m_url = line.mid(13);
            }
        }
        m_since = 0;
        return true;
    }

    void stop()
    {
        if (!m_process) return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
        m_url.clear();
    }

    ~LastfmDouble() { stop(); }

    int port() const { return m_port; }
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
    Json getJson(const QString& path)
    {
        http::Result result = m_control.perform(http::Request::get(m_url + path));
        return jsonutil::parse(result.response.body).value_or(Json(nullptr));
    }

    Json post(const QString& path, const Json& body)
    {
        http::Result result = m_control.perform(
            http::Request::postJson(m_url + path, QByteArray::fromStdString(jsonutil::compact(body))));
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

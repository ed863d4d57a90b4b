#pragma once

// The release feed double (tools/release_feed.py) on a free port for tests, with its configuration
// and request log at hand, and keys made with tools/sign_release.py.

#include "double_process.h"
#include "http_client.h"
#include "json_util.h"
#include "test_paths.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class FeedDouble
{
public:
    // Starts the double; with `signingKey` it also publishes signatures made with that key.
    bool start(const QString& signingKey = {})
    {
        QStringList arguments{"--port", "0"};
        if (!signingKey.isEmpty()) arguments << "--key" << signingKey;
        m_process = std::make_unique<QProcess>();
        return testsupport::startDouble(*m_process, testsupport::sourcePath("/tools/release_feed.py"),
                                        arguments, [this](const QString& line) {
                                            m_url = testsupport::announced(line, "listening on ");
                                            return !m_url.isEmpty();
                                        });
    }

    ~FeedDouble()
    {
        if (m_process) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    QString feedUrl() const { return m_url + "/releases/latest"; }
    QString url() const { return m_url; }

    // Replaces the configuration (members left out take their defaults) and forgets the requests.
    void configure(const Json& config = Json::object())
    {
        const http::Result result = m_control.perform(http::Request::postJson(
            m_url + "/__config", QByteArray::fromStdString(jsonutil::compact(config))));
        if (!result.ok()) qFatal("feed double configuration refused: %s", qPrintable(result.message));
        clearRequests();
    }

    // Paths of the requests made since the last configuration.
    QStringList requestedPaths()
    {
        QStringList paths;
        for (const Json& entry : requests())
            paths << QString::fromStdString(entry.value("path", ""));
        return paths;
    }

    Json requests()
    {
        const http::Result result = m_control.perform(http::Request::get(m_url + "/__requests"));
        const Json log = jsonutil::parse(result.response.body).value_or(Json::array());
        Json recent = Json::array();
        for (std::size_t i = m_seen; i < log.size(); ++i)
            recent.push_back(log[i]);
        return recent;
    }

    // A new Ed25519 key in `folder`; its path, and the base64 public key through `publicKey`.
    static QString makeKey(const QString& folder, const QString& name, QByteArray* publicKey)
    {
        const QString path = folder + "/" + name + ".pem";
        const QString tool = testsupport::sourcePath("/tools/sign_release.py");
        QProcess keygen;
        keygen.start("python3", {tool, "keygen", path});
        if (!keygen.waitForFinished(20000) || keygen.exitCode() != 0) return {};
        QProcess pubkey;
        pubkey.start("python3", {tool, "pubkey", path});
        if (!pubkey.waitForFinished(20000) || pubkey.exitCode() != 0) return {};
        *publicKey = pubkey.readAllStandardOutput().trimmed();
        return path;
    }

private:
    void clearRequests()
    {
        const http::Result result = m_control.perform(http::Request::get(m_url + "/__requests"));
        m_seen = jsonutil::parse(result.response.body).value_or(Json::array()).size();
    }

    std::unique_ptr<QProcess> m_process;
    http::Client m_control;
    QString m_url;
    std::size_t m_seen = 0;
};

#pragma once

// The local catalog service double for tests: a demo catalog generated into a temporary folder and
// the service started on free ports, with its fault rules and request log at hand.

#include "double_control.h"
#include "double_process.h"
#include "http_client.h"
#include "json_util.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class ServiceDouble
{
public:
    static constexpr char KEY[] =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJzb252ZXlwbGF5ZXIiLCJyZWYiOiJkZW1vIiwicm9sZ"
        "SI6ImFub24iLCJleHAiOjIwMDAwMDAwMDB9.tys4VOVgLCst2m6GsrWNimgQFbo_IryVyo_BCVw9MTw";

    // Generates `songs` demo songs (no media) and starts the service. False when either fails.
    bool start(int songs, const QStringList& generatorArguments = {})
    {
        return generate(songs, QStringList{"--no-media"} + generatorArguments);
    }

    // The same with audio, clips and covers (ffmpeg makes them: a few seconds).
    bool startWithMedia(int songs) { return generate(songs, {}); }

    bool generate(int songs, const QStringList& generatorArguments)
    {
        if (!m_dir.isValid()) return false;
        QProcess generator;
        generator.start("python3", QStringList{testsupport::sourcePath("/tools/demo_catalog.py"), "--out",
                                               m_dir.path(), "--songs", QString::number(songs)} +
                                       generatorArguments);
        if (!generator.waitForFinished(120000) || generator.exitCode() != 0) {
            qWarning("demo catalog generation failed: %s", generator.readAllStandardError().constData());
            return false;
        }
        return serve();
    }

    // Serves `rows` (the table: a JSON array of row objects) instead of a generated catalog.
    bool startWithRows(const Json& rows)
    {
        QFile table(QDir(m_dir.path()).filePath("songs.json"));
        if (!m_dir.isValid() || !table.open(QIODevice::WriteOnly)) return false;
        const std::string text = jsonutil::compact(rows);
        if (table.write(text.data(), qint64(text.size())) != qint64(text.size())) return false;
        table.close();
        return serve();
    }

    ~ServiceDouble()
    {
        if (m_service) {
            m_service->kill();
            m_service->waitForFinished(5000);
        }
    }

    QString url() const { return m_url; }
    QString mediaUrl() const { return m_media; }
    QString dataDir() const { return m_dir.path(); }

    // Replaces the fault rules; an empty list clears them.
    void setFaults(const Json& rules) { post("/__faults", rules); }
    void clearFaults() { setFaults(Json::array()); }

    // Request log entries since the last call to `forgetRequests` (or since start).
    Json requests()
    {
        const Json log = getJson("/__requests?since=" + QString::number(m_since));
        return log.is_array() ? log : Json::array();
    }
    void forgetRequests()
    {
        const Json log = getJson("/__requests");
        if (log.is_array() && !log.empty()) m_since = log.back().value("seq", 0);
    }

private:
    bool serve()
    {
        m_service = std::make_unique<QProcess>();
        m_service->setProcessChannelMode(QProcess::SeparateChannels);
        return testsupport::startDouble(
            *m_service, testsupport::sourcePath("/tools/catalog_service.py"),
            {"--data", m_dir.path(), "--port", "0", "--key", KEY}, [this](const QString& line) {
                if (const QString url = testsupport::announced(line, "listening on "); !url.isEmpty())
                    m_url = url;
                if (const QString media = testsupport::announced(line, "media on "); !media.isEmpty())
                    m_media = media;
                return !m_url.isEmpty() && !m_media.isEmpty();
            });
    }

    Json getJson(const QString& path) { return testsupport::controlGet(m_control, m_url + path); }

    void post(const QString& path, const Json& body)
    {
        const http::Result result = testsupport::controlPost(m_control, m_url + path, body);
        if (!result.ok()) qWarning("fault rules not set: %s", qPrintable(result.message));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_service;
    http::Client m_control;
    QString m_url;
    QString m_media;
    qint64 m_since = 0;
};

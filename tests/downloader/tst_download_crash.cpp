// Kills a process that downloads and tags a song in a loop, again and again, and checks that no
// file under a final name is ever torn and that the next start sweeps what a kill left.

#include "downloader.h"
#include "service_double.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <id3v2header.h>
#include <id3v2tag.h>
#include <mpegfile.h>

namespace {

constexpr int KILLS = 30;

QString runner()
{
    return QCoreApplication::applicationDirPath() + "/download_runner";
}

// Why a downloaded file is not whole: its tag as written, then the original audio byte for byte.
QString tornBecause(const QString& path, const QByteArray& audio)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid() || !file.ID3v2Tag() || file.ID3v2Tag()->title() != "Song") return "no readable tag";
    const QByteArray bytes = readFile(path);
    if (bytes.mid(qsizetype(file.ID3v2Tag()->header()->completeTagSize())) != audio)
        return QStringLiteral("audio differs (%1 bytes)").arg(bytes.size());
    return {};
}

} // namespace

class TestDownloadCrash : public QObject
{
    Q_OBJECT

    ServiceDouble m_service;
    QTemporaryDir m_dir;
    QByteArray m_audio;
    QString m_url;

    // Starts the runner; false when it did not come up.
    bool start(QProcess& process, const QString& folder, const QString& record)
    {
        process.start(runner(), {m_url, m_dir.filePath("cover.jpg"), folder, record});
        return process.waitForStarted(10'000);
    }

    // Waits for the runner's next line that starts with `line`; false when it ended or took too long.
    static bool waitForLine(QProcess& process, const QByteArray& line)
    {
        for (;;) {
            while (process.canReadLine())
                if (process.readLine().startsWith(line)) return true;
            if (!process.waitForReadyRead(20'000)) return false;
        }
    }

    // How long tagging and renaming take after a transfer, in microseconds, on this build.
    qint64 taggingMicroseconds()
    {
        QTemporaryDir out;
        QProcess process;
        if (!start(process, out.filePath("Music"), out.filePath("parts.json"))) return 0;
        qint64 longest = 0;
        for (int round = 0; round < 3; ++round) {
            if (!waitForLine(process, "received")) break;
            QElapsedTimer clock;
            clock.start();
            if (!waitForLine(process, "done")) break;
            longest = qMax(longest, clock.nsecsElapsed() / 1000);
        }
        process.kill();
        process.waitForFinished(10'000);
        return longest;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start(1));
        // A tone without tags, repeated: long enough that tagging it takes a while.
        const QString tone = m_dir.filePath("tone.mp3");
        const QStringList encode = QStringLiteral("-v error -y -f lavfi -i sine=frequency=440:duration=10 "
                                                  "-ar 48000 -ac 1 -c:a libmp3lame -b:a 320k "
                                                  "-write_xing 0 -id3v2_version 0")
                                       .split(' ');
        QCOMPARE(QProcess::execute("ffmpeg", encode + QStringList{tone}), 0);
        const QByteArray tenSeconds = readFile(tone);
        QVERIFY(tenSeconds.size() > 100'000);
        m_audio = tenSeconds.repeated(8'000'000 / tenSeconds.size());
        const QString media = QDir(m_service.dataDir()).filePath("media/songs/crash/song.mp3");
        QVERIFY(QDir().mkpath(QFileInfo(media).path()));
        QVERIFY(writeFile(media, m_audio));
        m_url = m_service.mediaUrl() + "/songs/crash/song.mp3";
        // Any bytes with a JPEG's signature do; a cover makes tagging write the file twice.
        QVERIFY(writeFile(m_dir.filePath("cover.jpg"), "\xFF\xD8\xFF\xE0" + QByteArray(200'000, 'c')));
    }

    void killedWhileTaggingLeavesNoTornFile()
    {
        const qint64 window = qMax<qint64>(20'000, 2 * taggingMicroseconds());
        QTemporaryDir out;
        const QString folder = out.filePath("Music");
        const QString record = out.filePath("cache/partial_downloads.json");
        QStringList torn;
        int whole = 0;
        int swept = 0;
        for (int kill = 0; kill < KILLS; ++kill) {
            QProcess process;
            QVERIFY2(start(process, folder, record), "runner did not start");
            QVERIFY2(waitForLine(process, "received"), process.readAllStandardError().constData());
            QThread::usleep(QRandomGenerator::global()->bounded(window));
            process.kill();
            QVERIFY(process.waitForFinished(10'000));
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);

            for (const QString& name : QDir(folder).entryList({"*.mp3"}, QDir::Files)) {
                const QString why = tornBecause(QDir(folder).filePath(name), m_audio);
                if (why.isEmpty())
                    ++whole;
                else
                    torn << QStringLiteral("kill %1: %2: %3").arg(kill).arg(name, why);
                QFile::remove(QDir(folder).filePath(name));
            }
            // The next start: what the kill left is swept, nothing else is there.
            swept += Downloader(nullptr, {.partRecord = record}).removeStaleParts();
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        qInfo("%d kills: %d whole files, %d partial files swept, %d torn", KILLS, whole, swept,
              int(torn.size()));
        QVERIFY2(torn.isEmpty(),
                 qPrintable(QStringLiteral("%1 torn in %2 kills:\n").arg(torn.size()).arg(KILLS) +
                            torn.join('\n')));
        // Kills did land both before and after a download was finished.
        QVERIFY2(whole > 0 && swept > 0,
                 qPrintable(QStringLiteral("%1 whole, %2 swept").arg(whole).arg(swept)));
    }
};

QTEST_GUILESS_MAIN(TestDownloadCrash)
#include "tst_download_crash.moc"

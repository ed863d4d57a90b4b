// The download queue against the media host double: files streamed into place, progress, the
// failures of the network and the host, covers, names of downloads running side by side.

#include "audio_fixtures.h"
#include "download_names.h"
#include "downloader.h"
#include "scratch_mount.h"
#include "service_double.h"
#include "test_files.h"
#include "wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The same seed gives the same bytes on each run, so a failure can be repeated. The range is
// counted in 32-bit words, hence size / 4: 1,000,000 bytes take 250,000 words.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The id comes back in the signals and tells jobs apart; author and title form the file name, here
// "Zephra - Song".
Json song(int id, const char* title = "Song")
{
    return Json{{"id", id}, {"title", title}, {"author", "Zephra"}, {"era", "Glass Era"}};
}

// Counts the pictures in the ID3v2 tag and, if asked, copies out the first. `cover` is left
// untouched when there is none, so callers should pass an empty array.
int apicCount(const QString& path, QByteArray* cover = nullptr)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.ID3v2Tag()) return 0;
    const auto frames = file.ID3v2Tag()->frameListMap()["APIC"];
    if (cover && !frames.isEmpty()) {
        // The picture bytes belong to a local TagLib vector, so they are copied into the
        // QByteArray before it goes out of scope.
        const TagLib::ByteVector data =
            static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front())->picture();
        *cover = QByteArray(data.data(), qsizetype(data.size()));
    }
    return int(frames.size());
}

} // namespace

// Each test queues songs on a Downloader, lets the event loop run until `done` arrives, and then
// compares the signals with the files on disk. One host double serves all tests: media() puts
// files on it, setFaults() makes it misbehave, and its request log shows what was asked. That
// state is shared, so init() clears faults and log and gives each test and data row a fresh output
// folder.
class TestDownloader : public QObject
{
    Q_OBJECT

    ServiceDouble m_service;
    // A pointer, so that init() can replace it; dropping the old QTemporaryDir also deletes its
    // folder.
    std::unique_ptr<QTemporaryDir> m_out;
    QByteArray m_big; // 1,000,000 bytes: 7 full chunks and a short one

    // Puts a file on the media host; its address.
    QString media(const QString& name, const QByteArray& bytes)
    {
        // The file goes below the host's data folder, under the same path that the returned
        // address names. A failed write only warns, since QVERIFY cannot be used in a function
        // that returns a value.
        const QString path = QDir(m_service.dataDir()).filePath("media/songs/dl/" + name);
        QDir().mkpath(QFileInfo(path).path());
        if (!writeFile(path, bytes)) qWarning("cannot write %s", qPrintable(path));
        return m_service.mediaUrl() + "/songs/dl/" + name;
    }

    // Only the path: the folder does not exist until a download, or a test that needs it earlier,
    // creates it.
    QString folder() const { return m_out->filePath("Music"); }

    // Hidden files are included so that a leftover under a dot name would show up too. A folder
    // that was never created gives an empty list.
    QStringList filesLeft() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start(5));
        m_big = noise(1000000, 7);
        // The address is not kept; tests build it from mediaUrl() and the same name.
        media("big.mp3", m_big);
    }

    // Qt Test calls this before each test function and each of its data rows, so a fault set by
    // one cannot reach the next.
    void init()
    {
        m_out = std::make_unique<QTemporaryDir>();
        m_service.clearFaults();
        m_service.forgetRequests();
    }

    void streamsIntoPlace_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("reports");
        // With an hour between reports only the first chunk and the end are reported.
        QTest::newRow("reports held back within the interval") << 3600000 << 2;
        // Chunks are 131,072 bytes: seven make 917,504, and the eighth brings the last 82,496.
        // Eight chunk reports and the final one make nine.
        QTest::newRow("a report per chunk without one") << 0 << 9;
    }

    void streamsIntoPlace()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, reports);
        downloads::DownloaderConfig config;
        config.progressInterval = std::chrono::milliseconds(intervalMs);
        Downloader downloader(nullptr, config);
        QSignalSpy progress(&downloader, &Downloader::progress);
        QSignalSpy done(&downloader, &Downloader::done);
        // There is no cover, and the last argument turns tagging off, so the saved file can be
        // compared with the source byte for byte.
        const std::optional<QString> path = downloader.enqueue(
            song(11), m_service.mediaUrl() + "/songs/dl/big.mp3", std::nullopt, folder(), false);
        QCOMPARE(path.value_or("refused"), QDir(folder()).filePath("Zephra - Song.mp3"));
        // The job counts as active as soon as enqueue() returns, before the event loop has run.
        QVERIFY(downloader.isActive(11));
        QVERIFY(done.wait(20000));
        // The arguments are id, path, success, error text and size in bytes.
        QCOMPARE(done.first(), (QVariantList{11, *path, true, QString(), 1000000}));
        QVERIFY(!downloader.isActive(11));
        QCOMPARE(readFile(*path), m_big);
        QCOMPARE(filesLeft(), QStringList{"Zephra - Song.mp3"});
        QCOMPARE(progress.size(), reports);
        // The first chunk is reported at once, even with the long interval.
        QCOMPARE(progress.first(), (QVariantList{11, 131072, 1000000}));
        QCOMPARE(progress.last(), (QVariantList{11, 1000000, 1000000}));
        const Json requests = m_service.requests();
        // The host saw a single request, so there was no probe beforehand and no second attempt.
        QCOMPARE(requests.size(), std::size_t(1));
        QVERIFY(requests[0]["headers"]["user-agent"] == Json("sonveyplayer/2.1"));
    }

    void withoutContentLength()
    {
        m_service.setFaults(Json::parse(R"([{"host": "media", "no_length": true}])"));
        downloads::DownloaderConfig config;
        // No interval, so that reports from the middle of the transfer exist and their totals can
        // be checked.
        config.progressInterval = 0ms;
        Downloader downloader(nullptr, config);
        QSignalSpy progress(&downloader, &Downloader::progress);
        QSignalSpy done(&downloader, &Downloader::done);
        downloader.enqueue(song(12), m_service.mediaUrl() + "/songs/dl/big.mp3", std::nullopt, folder(),
                           false);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().at(2).toBool(), true);
        QCOMPARE(done.first().at(4).toInt(), 1000000);
        // The last report gives the received size as the total, so a listener that waits for
        // received == total still sees the end.
        QCOMPARE(progress.last(), (QVariantList{12, 1000000, 1000000}));
        // Until then the total is 0, which stands for unknown. The loop leaves out the last
        // report.
        for (qsizetype i = 0; i + 1 < progress.size(); ++i)
            QCOMPARE(progress.at(i).at(2).toInt(), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<QString>("error"); // how the error text begins
        QTest::addColumn<QString>("disk");  // "full": into a 500 KiB file system
        QTest::newRow("audio 404") << "missing.mp3"
                                   << "[]"
                                   << "http 404"
                                   << "";
        // The stall of 4 s is far longer than the 500 ms time-out set in failures(), so the
        // time-out has to end the transfer.
        QTest::newRow("stall past the time-out") << "big.mp3"
                                                 << R"([{"host": "media", "stall_body": 4, "times": 1}])"
                                                 << "read timed out"
                                                 << "";
        // The body ends after part of the 1,000,000 announced bytes; a short file must count as a
        // failure, not as a finished song.
        QTest::newRow("dropped mid-body") << "big.mp3"
                                          << R"([{"host": "media", "cut_body": 300000, "times": 1}])"
                                          << "connection broken"
                                          << "";
        QTest::newRow("dropped before the answer") << "big.mp3"
                                                   << R"([{"host": "media", "drop": true, "times": 1}])"
                                                   << "connection broken"
                                                   << "";
        QTest::newRow("server error") << "big.mp3"
                                      << R"([{"host": "media", "status": 503, "times": 1}])"
                                      << "http 503"
                                      << "";
        // The message gives the partial file's name without its folder, followed by the system's
        // own reason.
        const QString full = "cannot write Zephra - Song.mp3.part: No space left on device";
        // 500 KiB are 512,000 bytes, so the 1,000,000-byte file gets about half-way before a write
        // fails.
        QTest::newRow("disk fills up part-way") << "big.mp3"
                                                << "[]" << full << "full";
    }

    // No file, no ".part", a warning and `done` with the reason.
    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QString, faults);
        QFETCH(QString, error);
        QFETCH(QString, disk);
        QString target = folder();
        // Declared before the downloader and therefore destroyed after it: the file system stays
        // mounted as long as a job could still use it.
        std::optional<ScratchMount> mount;
        if (disk == "full") {
            mount.emplace(500);
            // Skips this row only; the rows for network failures run without that right.
            if (!mount->mounted()) QSKIP("needs the right to mount a tmpfs");
            target = mount->filePath("Music");
        }
        m_service.setFaults(Json::parse(faults.toStdString()));
        downloads::DownloaderConfig config;
        config.audioTimeout = 500ms;
        // The record lives outside the target folder, so it neither shows up in the listing below
        // nor runs out of space with the full disk.
        config.partRecord = m_out->filePath("partial_downloads.json");
        Downloader downloader(nullptr, config);
        QSignalSpy done(&downloader, &Downloader::done);
        // Set before the job starts, because the warning may come as soon as the event loop runs.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^download failed for 13: " + error));
        QElapsedTimer clock;
        clock.start();
        downloader.enqueue(song(13), m_service.mediaUrl() + "/songs/dl/" + file, std::nullopt, target, true);
        QVERIFY(done.wait(20000));
        // The limit lies below the 4 s stall: a downloader that sat out the stall would fail here,
        // even if its error text were right.
        QVERIFY2(clock.elapsed() < 3500, "waited for more than the short time-out");
        QCOMPARE(done.first().at(0).toInt(), 13);
        // A failed job reports no path, although enqueue() had already assigned one.
        QCOMPARE(done.first().at(1).toString(), QString());
        QCOMPARE(done.first().at(2).toBool(), false);
        QVERIFY2(done.first().at(3).toString().startsWith(error), qPrintable(done.first().at(3).toString()));
        QCOMPARE(done.first().at(4).toInt(), 0);
        QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        QVERIFY(!downloader.isActive(13));
        // A failed job also takes its own entry off the record, so the next start has nothing to
        // sweep.
        QCOMPARE(downloads::PartRecord(config.partRecord).entries(), QStringList());
    }

    void covers_data()
    {
        QTest::addColumn<QString>("coverName"); // on the media host; "file" for a file: URL
        QTest::addColumn<QByteArray>("cover");
        QTest::addColumn<bool>("embedded");
        // Starts with a JPEG signature; the noise after it is no real picture, so the bytes are
        // stored without being decoded.
        const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + noise(2000, 1);
        QTest::newRow("jpeg over http") << "c.jpg" << jpeg << true;
        QTest::newRow("file: URL") << "file" << jpeg << true;
        // The fetch itself succeeds, but the content is a web page and must not end up in the tag.
        QTest::newRow("not an image") << "c.txt" << QByteArray("<html>oops</html>") << false;
        // 4 + 5,999,995 = 5,999,999 bytes, the largest cover that is accepted.
        QTest::newRow("just under the limit")
            << "under.jpg" << QByteArray("\xFF\xD8\xFF\xE0", 4) + noise(5999995, 2) << true;
        // 4 + 5,999,996 = 6,000,000 bytes: the limit itself is already too much.
        QTest::newRow("at the limit")
            << "at.jpg" << QByteArray("\xFF\xD8\xFF\xE0", 4) + noise(5999996, 3) << false;
        // The empty name makes covers() ask for a picture that was never put on the host.
        QTest::newRow("missing") << "" << QByteArray() << false;
    }

    // The song is saved either way; the cover only when it is an image below 6,000,000 bytes.
    void covers()
    {
        QFETCH(QString, coverName);
        QFETCH(QByteArray, cover);
        QFETCH(bool, embedded);
        QTemporaryDir audioDir;
        // A real tone instead of noise, since the file is tagged and then read back through
        // TagLib.
        QVERIFY(makeAudio(audioDir.filePath("tone.mp3"), 0.3));
        const QString audioUrl = media("tone.mp3", readFile(audioDir.filePath("tone.mp3")));
        QString coverUrl;
        if (coverName == "file") {
            QVERIFY(writeFile(audioDir.filePath("cover.jpg"), cover));
            coverUrl = QUrl::fromLocalFile(audioDir.filePath("cover.jpg")).toString();
        } else if (coverName.isEmpty()) {
            coverUrl = m_service.mediaUrl() + "/songs/dl/no-cover.jpg";
        } else {
            coverUrl = media(coverName, cover);
        }
        Downloader downloader;
        QSignalSpy done(&downloader, &Downloader::done);
        const std::optional<QString> path = downloader.enqueue(song(14), audioUrl, coverUrl, folder(), true);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().at(2).toBool(), true);
        // The reported size is that of the finished file, tag and cover included, not the number
        // of bytes transferred.
        QCOMPARE(done.first().at(4).toLongLong(), QFileInfo(*path).size());
        QByteArray stored;
        QCOMPARE(apicCount(*path, &stored), embedded ? 1 : 0);
        // The cover has to come back byte for byte, so it was not re-encoded on the way into the
        // tag.
        if (embedded) QVERIFY(stored == cover);
    }

    // Names held by running downloads count as taken; a running song is not asked for twice.
    void runningDownloadsKeepApart()
    {
        // Slows the host down so that both transfers are still running while names, record and
        // sweep are checked.
        m_service.setFaults(Json::parse(R"([{"host": "media", "rate": 2000000}])"));
        // An earlier run left one listed ".part" file; another program left one of its own.
        QVERIFY(QDir().mkpath(folder()));
        const QString record = m_out->filePath("partial_downloads.json");
        const QString old = QDir(folder()).filePath("Zephra - Old.mp3.part");
        const QString foreign = QDir(folder()).filePath("Zephra - Other.mp3.part");
        QVERIFY(writeFile(old, "x") && writeFile(foreign, "x"));
        // Listed before the downloader is created, as if an earlier process had written the entry.
        QVERIFY(downloads::PartRecord(record).add(old).isEmpty());
        downloads::DownloaderConfig config;
        config.partRecord = record;
        Downloader downloader(nullptr, config);
        QSignalSpy done(&downloader, &Downloader::done);
        const QString url = m_service.mediaUrl() + "/songs/dl/big.mp3";
        const std::optional<QString> first = downloader.enqueue(song(21), url, std::nullopt, folder(), false);
        // The first song's final name is not on disk yet; only the running job holds it, and that
        // alone must move this one to "(2)".
        const std::optional<QString> second =
            downloader.enqueue(song(22), url, std::nullopt, folder(), false);
        QCOMPARE(first.value_or("refused"), QDir(folder()).filePath("Zephra - Song.mp3"));
        QCOMPARE(second.value_or("refused"), QDir(folder()).filePath("Zephra - Song (2).mp3"));
        // The same id is still running, so the call is refused with an empty result.
        QVERIFY(!downloader.enqueue(song(21), url, std::nullopt, folder(), false));
        // An empty address is refused as well, and the id does not become active.
        QVERIFY(!downloader.enqueue(song(23), QString(), std::nullopt, folder(), false));
        QVERIFY(!downloader.isActive(23));

        // The listed leftover goes; the running jobs' files, listed too, and the foreign one stay.
        QCOMPARE(downloads::PartRecord(record).entries(),
                 (QStringList{old, downloads::part_path(*first), downloads::part_path(*second)}));
        QFile running(downloads::part_path(*first)); // there already, or soon, without being cut
        // Opening for append creates the file if the job has not done so yet. The sweep thus meets
        // an existing, listed file and has to spare it because its job is running.
        QVERIFY(running.open(QIODevice::Append));
        running.close();
        // Three entries are listed, but two belong to running jobs, so only the old one is
        // deleted.
        QCOMPARE(downloader.removeStaleParts(), 1);
        QVERIFY(!QFileInfo::exists(old) && QFileInfo::exists(foreign));

        // Polls the number of reports instead of waiting for one signal, as the two jobs may end
        // close together.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 20000);
        // The refused calls started no job, so nothing of theirs can still be on its way.
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 2);
        QList<int> reported;
        for (const QList<QVariant>& report : done) {
            reported << report.at(0).toInt();
            QVERIFY(report.at(2).toBool());
        }
        // The jobs run side by side and may finish in either order.
        std::sort(reported.begin(), reported.end());
        QCOMPARE(reported, (QList<int>{21, 22}));
        QCOMPARE(filesLeft(),
                 (QStringList{"Zephra - Other.mp3.part", "Zephra - Song (2).mp3", "Zephra - Song.mp3"}));
        // The content is complete, so the sweep in the middle of the transfer did no harm to this
        // job.
        QCOMPARE(readFile(*second), m_big);
        // Finished jobs are no longer listed.
        QCOMPARE(downloads::PartRecord(record).entries(), QStringList());
        m_service.clearFaults();
        // Once finished, the same id may be queued again. "Song" and "Song (2)" are now files on
        // disk, which leads to number 3.
        QCOMPARE(downloader.enqueue(song(21), url, std::nullopt, folder(), false).value_or("refused"),
                 QDir(folder()).filePath("Zephra - Song (3).mp3"));
        // Lets the last job finish before the downloader and the output folder go away.
        QVERIFY(done.wait(20000));
    }

    // A cancel stops a running transfer at its next chunk and a waiting job before it starts;
    // both end with "cancelled" and leave no file, the others run on.
    void cancelStopsRunningAndWaiting()
    {
        // Slow enough that the jobs which are not cancelled are still running when the two
        // cancellations are checked.
        m_service.setFaults(Json::parse(R"([{"host": "media", "rate": 400000}])"));
        downloads::DownloaderConfig config;
        config.partRecord = m_out->filePath("partial_downloads.json");
        Downloader downloader(nullptr, config);
        QSignalSpy done(&downloader, &Downloader::done);
        QSignalSpy progress(&downloader, &Downloader::progress);
        const QString url = m_service.mediaUrl() + "/songs/dl/big.mp3";
        // Queues one job more than may run at once. The last id therefore has to wait for a free
        // place.
        for (int id = 41; id <= 41 + downloads::MAX_JOBS; ++id)
            QVERIFY(downloader.enqueue(song(id, qPrintable(QString("Song %1").arg(id))), url, std::nullopt, folder(), false));
        const int waiting = 41 + downloads::MAX_JOBS;
        QVERIFY(downloader.cancel(waiting));
        // Waits until song 41 has reported progress, so the cancel below hits a transfer that is
        // under way and not one about to start.
        WAIT_UNTIL(std::any_of(progress.begin(), progress.end(), [](const QList<QVariant>& p) { return p.at(0).toInt() == 41; }), 10000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(downloader.cancel(41));
        // No job has this id, so there is nothing to cancel and the call says so.
        QVERIFY(!downloader.cancel(99));
        QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 2, 10000);
        QVERIFY2(clock.elapsed() < 2000, "the cancelled transfer ran on");
        QList<int> cancelled;
        // Every report so far must be a cancellation; one of the other songs ending by now would
        // fail the check.
        for (const QList<QVariant>& report : done) {
            QCOMPARE(report.at(2).toBool(), false);
            QCOMPARE(report.at(3).toString(), QString::fromLatin1(downloads::CANCELLED));
            cancelled << report.at(0).toInt();
        }
        std::sort(cancelled.begin(), cancelled.end());
        QCOMPARE(cancelled, (QList<int>{41, waiting}));
        QVERIFY(!downloader.isActive(41) && !downloader.isActive(waiting));
        m_service.clearFaults();
        // The two cancelled jobs have reported already. Of the MAX_JOBS that were running all but
        // song 41 remain: 2 + 3 - 1 = 4 reports with three places.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2 + downloads::MAX_JOBS - 1, 20000);
        // These names are written out for a MAX_JOBS of 3; a different limit changes which songs
        // remain.
        QCOMPARE(filesLeft(), (QStringList{"Zephra - Song 42.mp3", "Zephra - Song 43.mp3"}));
        QCOMPARE(downloads::PartRecord(config.partRecord).entries(), QStringList());
    }

    // A closing player does not wait for a stalled host; the cut-short download leaves nothing.
    void closingEndsTransfers()
    {
        // The stall is longer than the 3 s allowed below, so a destructor that waited for the host
        // would be noticed.
        m_service.setFaults(Json::parse(R"([{"host": "media", "stall_body": 6, "times": 1}])"));
        // Lives outside the block because it is read after the downloader is gone.
        QElapsedTimer clock;
        {
            auto downloader = std::make_unique<Downloader>();
            downloader->enqueue(song(31), m_service.mediaUrl() + "/songs/dl/big.mp3", std::nullopt, folder(),
                                false);
            // The host records the answer's status once its head is out, just before it stalls.
            WAIT_UNTIL(!m_service.requests().empty() && !m_service.requests()[0]["status"].is_null(), 5000);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^download failed for 31: "));
            // The last statement of the block: what follows is the destructor, so the clock
            // measures closing alone.
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 3000, "the closing downloader waited for the transfer");
        // The destructor has cleaned up by the time it returns; no event loop runs between it and
        // this check.
        QCOMPARE(filesLeft(), QStringList());
    }
};

// Provides a QCoreApplication without a GUI; the signal spies need its event loop to receive
// reports while they wait.
QTEST_GUILESS_MAIN(TestDownloader)
#include "tst_downloader.moc"

/*
 * Tests the player's updater against an HTTP feed run by the test program: reading a release from
 * the feed, fetching and verifying its setup file, and handing that file over to run. Each test
 * goes through the same chain: configure() sets how the feed behaves, configFor() builds settings
 * that point at the feed and at a fresh folder, and an updater::Updater made from them is asked to
 * check, download, list or apply. What one step leaves for the next is on disk, a setup file plus
 * a JSON side file, so many tests change those files between two calls. Besides return values and
 * exception texts, the tests look at which paths the feed was asked for, which files remain, and
 * what the started setup program recorded.
 */
#include "feed_double.h"
#include "json_checks.h"
#include "refusing_folder.h"
#include "scratch_mount.h"
#include "side_file.h"
#include "updater.h"
#include "wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace std::chrono_literals;

namespace {

// A failed QVERIFY here ends only this helper. The test is marked failed, but the caller carries
// on with its next line.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so callers can poll a file that another process has
// not created yet.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Table rows write their JSON with single quotes.
Json fromQuoted(QString text)
{
    // Every single quote is turned into a double one, so a row's text cannot contain an
    // apostrophe. Text that does not parse becomes a null Json, the same value that the row "null"
    // gives.
    return jsonutil::parse(text.replace(u'\'', u'"').toStdString()).value_or(Json());
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a slot X from X_data. The feeds
// and keys live for the whole run; the folders are made anew for each row.
class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before every test. The key has to be made before the signed feed starts, because
    // that feed is started with it; a failure here keeps the tests from running at all.
    void initTestCase()
    {
        QVERIFY(m_keys.isValid());
        m_signingKey = FeedDouble::makeKey(m_keys.path(), "team", &m_publicKey);
        QVERIFY(!m_signingKey.isEmpty());
        QCOMPARE(m_publicKey.size(), 44);
        QVERIFY(m_feed.start());
        QVERIFY(m_signedFeed.start(m_signingKey));
    }

    // Runs before each test and each data row. The new temporary folder replaces the old one,
    // which is deleted with its contents, and both feeds go back to their default behaviour so
    // that no row sees the settings of the one before.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_updates = m_dir->filePath("data/updates");
        m_install = m_dir->filePath("install");
        // Only the install folder is created. The updates folder stays absent, so a first download
        // has to create it, and tests that plant files there must make it themselves.
        QVERIFY(QDir().mkpath(m_install));
        writeFile(m_install + "/sonveyplayer", "installed application");
        m_feed.configure();
        m_signedFeed.configure();
    }

    // For the outcomes "none" and "fails" the last three columns are not looked at, since check()
    // returns before it reaches them.
    void check_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("outcome"); // "release", "none" or "fails"
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("digest"); // "published", "none"
        QTest::addColumn<int>("notesLength");

        QTest::newRow("published release") << "{}"
                                           << "release"
                                           << "2.2.0"
                                           << "published" << 50;
        QTest::newRow("feed answers 404: no release") << "{'feed': '404'}"
                                                      << "none"
                                                      << ""
                                                      << "" << 0;
        QTest::newRow("feed answers 500") << "{'feed': '500'}"
                                          << "fails"
                                          << ""
                                          << "" << 0;
        QTest::newRow("feed answers html") << "{'feed': 'not-json'}"
                                           << "fails"
                                           << ""
                                           << "" << 0;
        QTest::newRow("release without setup asset") << "{'feed': 'no-asset'}"
                                                     << "none"
                                                     << ""
                                                     << "" << 0;
        QTest::newRow("asset without digest") << "{'feed': 'no-digest'}"
                                              << "release"
                                              << "2.2.0"
                                              << "none" << 50;
        QTest::newRow("digest in upper case is lowered") << "{'feed': 'digest-upper'}"
                                                         << "release"
                                                         << "2.2.0"
                                                         << "published" << 50;
        QTest::newRow("digest of another algorithm counts as none") << "{'feed': 'digest-md5'}"
                                                                    << "release"
                                                                    << "2.2.0"
                                                                    << "none" << 50;
        QTest::newRow("tag v2.10") << "{'tag': 'v2.10'}"
                                   << "release"
                                   << "2.10"
                                   << "published" << 50;
        // The empty tag makes the name count, and both leading letters are dropped: "Vv3.0.0"
        // gives 3.0.0.
        QTest::newRow("empty tag falls back to the name") << "{'tag': '', 'name': 'Vv3.0.0'}"
                                                          << "release"
                                                          << "3.0.0"
                                                          << "published" << 50;
        QTest::newRow("release notes of 10,000 characters")
            << QString("{'body': '%1'}").arg(QString(10000, 'n')) << "release"
            << "2.2.0"
            << "published" << 10000;
        // The whole answer may take 1 MiB; these notes leave room for the rest of the feed.
        QTest::newRow("release notes of 1,000,000 characters")
            << QString("{'body': '%1'}").arg(QString(1000000, 'n')) << "release"
            << "2.2.0"
            << "published" << 1000000;
        // The notes alone are 1,048,576 bytes, exactly 1 MiB, so the JSON around them takes the
        // answer over the limit. The row before leaves 48,576 bytes for it.
        QTest::newRow("feed answer past 1 MiB")
            << QString("{'body': '%1'}").arg(QString(1048576, 'n')) << "fails"
            << ""
            << "" << 0;
    }
    // Sorts the result into three outcomes: an exception is "fails", an empty optional is "none",
    // a value is "release". A row that expects "fails" but gets no exception fails at the
    // comparison after the try block.
    void check()
    {
        QFETCH(QString, config);
        QFETCH(QString, outcome);
        m_feed.configure(fromQuoted(config));
        updater::Updater updater(configFor(m_feed));
        std::optional<updater::Release> release;
        try {
            release = updater.check();
        } catch (const std::runtime_error&) {
            QCOMPARE(outcome, QStringLiteral("fails"));
            return;
        }
        QCOMPARE(release ? "release" : "none", outcome);
        if (!release) return;
        QTEST(release->version, "version");
        QTEST(int(release->notes.size()), "notesLength");
        QFETCH(QString, digest);
        if (digest == "none") {
            QVERIFY(release->sha256.isEmpty());
        } else {
            // The pattern accepts lower-case hex only, which is what the row with the upper-case
            // digest relies on.
            QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(release->sha256).hasMatch());
            QCOMPARE(release->sha256, publishedDigest());
        }
        QVERIFY(release->url.endsWith("/sonveyplayer-setup.exe"));
        QVERIFY(release->size > 3000000);
        // The plain feed is started without a key, so its releases name no signature.
        QVERIFY(release->signatureUrl.isEmpty());
    }

    void checkAsksWithTheFeedsHeaders()
    {
        // init() has just reset the feed, so the single request counted below is the one made
        // here. The version in the user agent, 2.1.1, is the running one that the tests of
        // pending() and cleanup() measure against.
        updater::Updater(configFor(m_feed)).check();
        const Json requests = m_feed.requests();
        QCOMPARE(requests.size(), std::size_t(1));
        QVERIFY(requests[0]["headers"]["user-agent"] == "sonveyplayer/2.1.1");
        QVERIFY(requests[0]["headers"]["accept"] == "application/vnd.github+json");
    }

    // The rows show which failures keep the partial file: when the transfer itself breaks (an
    // error status, a lost connection, a timeout) it stays, and when the content or its length is
    // wrong it is removed.
    void download_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("error"); // empty: success; a prefix of the failure's text
        QTest::addColumn<bool>("partialLeft");
        QTest::addColumn<bool>("assetFetched");

        const QString checksum = updater::CHECKSUM_MISMATCH;
        QTest::newRow("verified") << "{}"
                                  << "" << false << true;
        QTest::newRow("redirected twice") << "{'asset': 'redirect'}"
                                          << "" << false << true;
        QTest::newRow("bytes differ from the digest")
            << "{'asset': 'wrong-digest'}" << checksum << false << true;
        const QString tooLarge = updater::LARGER_THAN_ANNOUNCED;
        QTest::newRow("more bytes announced than the feed stated")
            << "{'asset': 'extra'}" << tooLarge << false << true;
        // The feed states a size in this row, so that size is the limit. The next row states none,
        // and the limit comes from unannouncedLimit in the settings instead.
        QTest::newRow("body without end") << "{'asset': 'endless'}" << tooLarge << false << true;
        QTest::newRow("body without end, no size stated")
            << "{'asset': 'endless', 'feed': 'no-size'}"
            << "the download is larger than 8 MiB" << false << true;
        QTest::newRow("fewer bytes than the stated size")
            << "{'asset': 'wrong-size'}" << updater::STOPPED_EARLY << false << true;
        QTest::newRow("not a zip") << "{'asset': 'not-zip'}" << updater::NOT_A_SETUP << false << true;
        QTest::newRow("executable only in a sub-folder")
            << "{'asset': 'no-exe'}" << updater::NOT_A_SETUP << false << true;
        // A release without a usable digest fails with the same text as a mismatch, but before the
        // setup file is requested, since nothing could be verified afterwards.
        QTest::newRow("no digest: nothing fetched") << "{'feed': 'no-digest'}" << checksum << false << false;
        QTest::newRow("digest of another algorithm: nothing fetched")
            << "{'feed': 'digest-md5'}" << checksum << false << false;
        QTest::newRow("asset answers 404") << "{'asset': '404'}"
                                           << "http 404" << true << true;
        QTest::newRow("connection ends early") << "{'asset': 'short'}"
                                               << "connection broken" << true << true;
        // The feed pauses for 4 seconds while configFor() allows 1 second between reads, so the
        // timeout comes well before the body goes on.
        QTest::newRow("body stalls") << "{'asset': 'stall', 'stall_seconds': 4}"
                                     << "read timed out" << true << true;
    }
    // Runs check() and then download() for each row. The feed still has to offer a release in
    // every row, because the faults under test belong to the download.
    void download()
    {
        QFETCH(QString, config);
        QFETCH(QString, error);
        QFETCH(bool, partialLeft);
        QFETCH(bool, assetFetched);
        m_feed.configure(fromQuoted(config));
        updater::Config settings = configFor(m_feed);
        // 8 × 1,048,576 bytes is the 8 MiB named in the error text expected for an endless body
        // with no stated size.
        settings.unannouncedLimit = 8 * 1048576;
        updater::Updater updater(settings);
        const std::optional<updater::Release> release = updater.check();
        QVERIFY(release);
        QList<std::pair<qint64, qint64>> progress;
        QString failure;
        QString path;
        try {
            path = updater.download(*release, [&](qint64 done, qint64 total) {
                progress.append({done, total});
            });
        } catch (const std::runtime_error& e) {
            failure = QString::fromUtf8(e.what());
        }
        const QString setup = updater.local_file("2.2.0");
        // The recorded requests tell a download refused beforehand from one that failed after it
        // began; the error text alone cannot, as both can report a checksum mismatch.
        QCOMPARE(m_feed.requestedPaths().filter("/sonveyplayer-setup.exe").isEmpty(), !assetFetched);
        QCOMPARE(QFile::exists(m_updates + "/sonveyplayer-setup-2.2.0.part"), partialLeft);
        if (!error.isEmpty()) {
            QVERIFY2(failure.startsWith(error), qPrintable(failure));
            // After any failure neither the setup file nor its side file may exist under its final
            // name, whether or not a partial file was left.
            QVERIFY(!QFile::exists(setup));
            QVERIFY(!QFile::exists(m_updates + "/sonveyplayer-setup-2.2.0.json"));
            QVERIFY(!updater.have(*release));
            return;
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(path, setup);
        QCOMPARE(QFileInfo(setup).size(), release->size);
        // The division rounds up: 3,500,000 bytes in pieces of 1,048,576 would give 4 reports,
        // three full ones and a remainder. A size that is an exact multiple gets no extra report.
        QCOMPARE(updater.have(*release), std::optional<QString>(setup));
        // 1 MiB pieces, each reported, the last one complete.
        QCOMPARE(progress.size(), int((release->size + updater::CHUNK_BYTES - 1) / updater::CHUNK_BYTES));
        QCOMPARE(progress.last(), (std::pair<qint64, qint64>{release->size, release->size}));
        // The last report is left out here because it may cover less than a whole piece. The
        // earlier ones have to count up evenly: 1,048,576, then 2,097,152, and so on.
        for (int i = 0; i + 1 < progress.size(); ++i)
            QCOMPARE(progress[i].first, (i + 1) * updater::CHUNK_BYTES);
    }

    // The disk is asked before a byte is fetched; the shortfall counts the room kept free beside
    // the download.
    void refusedForWantOfSpace_data()
    {
        QTest::addColumn<qint64>("free"); // what the query answers; -1: a real, tiny file system
        QTest::newRow("the query answers 1000 bytes") << qint64(1000);
        // -2 means that the query answers exactly the size of the release, which is not known
        // until the feed has been asked. The file alone would fit, so the refusal comes only from
        // the reserve.
        QTest::newRow("room for the file, none to spare") << qint64(-2);
        QTest::newRow("a 512 KiB file system") << qint64(-1);
    }

    // Uses either a replaced space query or a real small file system, and expects the same refusal
    // from both.
    void refusedForWantOfSpace()
    {
        QFETCH(qint64, free);
        // Declared outside the branch so that the mounted file system is still there when the
        // folder is listed at the end.
        std::optional<ScratchMount> mount;
        updater::Config config = configFor(m_feed);
        // A separate updater asks for the size first, because the answer given by the replaced
        // query can depend on it and the query must be set before the updater under test is built.
        const qint64 size = updater::Updater(config).check()->size;
        if (free == -1) {
            mount.emplace(512);
            if (!mount->mounted()) QSKIP("needs the right to mount a tmpfs");
            config.updatesDir = mount->path();
        } else {
            const qint64 answer = free == -2 ? size : free;
            config.freeSpace = [answer](const QString&) { return answer; };
        }
        updater::Updater updater(config);
        const updater::Release release = *updater.check();
        const QString failure = downloadFailure(updater, release);
        QVERIFY2(failure.startsWith(QString::fromLatin1(updater::NOT_ENOUGH_SPACE) + ": ") &&
                     failure.endsWith(" MB more needed"),
                 qPrintable(failure));
        if (free >= 0) {
            const qint64 shortfall = size + updater::FREE_SPACE_RESERVE - (free == -2 ? size : free);
            // The expected text is built in the C locale with SI units and one decimal, so it does
            // not depend on the machine's language: 12,345,678 bytes would read "12.3 MB".
            QVERIFY2(
                failure.contains(QLocale::c().formattedDataSize(shortfall, 1, QLocale::DataSizeSIFormat)),
                qPrintable(failure));
        }
        QVERIFY(m_feed.requestedPaths().filter("/sonveyplayer-setup.exe").isEmpty());
        // Looks in the folder from the settings, not in m_updates, because the row with the real
        // file system moves it.
        QCOMPARE(QDir(config.updatesDir).entryList(QDir::Files), QStringList());
    }

    // A write that fails says what the system said; the partial file does not stay to fill the disk.
    void writeFailuresNameTheCause_data() { RefusingFolder::addRows(); }

    // Makes the partial file impossible to write in the way the row names, then expects the
    // message to end with the system's own reason.
    void writeFailuresNameTheCause()
    {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        // The tmpfs is smaller than the download and no whole number of its pieces, so the disk
        // fills up part-way through a write; the space query is told to overlook it.
        RefusingFolder folder(how);
        if (!folder.open(m_updates, 1000)) QSKIP("needs the right to mount a tmpfs");
        // The refusal has to be in place before the download starts, and it is aimed at the
        // partial file because that is the one the download writes to first.
        QVERIFY(folder.refuse({"sonveyplayer-setup-2.2.0.part"}, false));
        updater::Config config = configFor(m_feed);
        config.updatesDir = folder.path();
        // Answers 1 TiB. Without it the small file system would be turned down by the space check,
        // and the failing write would never be reached.
        if (folder.onTmpfs()) config.freeSpace = [](const QString&) { return qint64(1) << 40; };
        updater::Updater updater(config);
        const updater::Release release = *updater.check();
        const QString failure = downloadFailure(updater, release);
        QVERIFY2(failure.startsWith("cannot write ") && failure.endsWith(": " + cause), qPrintable(failure));
        // QDir::System also lists entries that are not regular files, such as devices, so a
        // leftover of that kind would be seen too.
        QCOMPARE(QDir(config.updatesDir).entryList(QDir::Files | QDir::System), QStringList());
    }

    // Checks the side file's exact keys and their order, its ASCII-only text, and how the release
    // notes are shortened.
    void sideFileRecordsTheDownload()
    {
        // The notes are 2,103 UTF-16 units long: one for the accented letter, 2,100 for the n's
        // and two for the symbol at the end, which is beyond the first 2,000.
        const QString notes = QString::fromUtf8("é") + QString(2100, 'n') + QString::fromUtf8("\U0001F3B5");
        m_feed.configure({{"body", notes.toStdString()}});
        updater::Config config = configFor(m_feed);
        // A fixed clock makes the time predictable. A fraction of .25 is exact in binary, so the
        // value can be compared with == after its trip through JSON.
        config.now = [] { return 1765800000.25; };
        updater::Updater updater(config);
        const updater::Release release = *updater.check();
        updater.download(release);
        const QString sidePath = m_updates + "/sonveyplayer-setup-2.2.0.json";
        const QByteArray text = readFile(sidePath);
        QVERIFY(text.contains("\\u00e9"));
        QVERIFY(!text.contains("é"));
        const Json side = updater::read_side_file(sidePath);
        QCOMPARE(keysOf(side), (QStringList{"version", "sha256", "size", "notes", "at"}));
        QVERIFY(side["version"] == "2.2.0");
        QVERIFY(side["sha256"] == release.sha256.toStdString());
        QVERIFY(side["size"] == release.size);
        // The cut is counted in characters, not bytes: the accented letter and 1,999 n's remain.
        // Counting UTF-8 bytes would keep one n fewer, as that letter takes two.
        QCOMPARE(QString::fromStdString(side["notes"].get<std::string>()), notes.left(2000));
        QVERIFY(side["at"] == 1765800000.25);
        QVERIFY(!QFile::exists(sidePath + ".tmp"));
    }

    // Files of other versions go, including one whose name merely begins like this version's.
    void downloadKeepsOnlyThisVersionsFiles()
    {
        QVERIFY(QDir().mkpath(m_updates));
        // Among the planted files are a stale partial file of this very version and an unrelated
        // notes.txt. Both have to go, since a finished download leaves only its own pair;
        // cleanup(), by contrast, keeps notes.txt.
        for (const char* name : {"sonveyplayer-setup-2.1.0.exe", "sonveyplayer-setup-2.1.0.json",
                                 "sonveyplayer-setup-2.1.0.part", "sonveyplayer-setup-2.2.0.1.exe",
                                 "sonveyplayer-setup-2.2.0.1.json", "sonveyplayer-setup-2.2.0.part",
                                 "sonveyplayer-setup-2.2.0.exe.bak", "notes.txt"})
            writeFile(m_updates + "/" + name, "old");
        updater::Updater updater(configFor(m_feed));
        updater.download(*updater.check());
        QCOMPARE(QDir(m_updates).entryList(QDir::Files, QDir::Name),
                 (QStringList{"sonveyplayer-setup-2.2.0.exe", "sonveyplayer-setup-2.2.0.json"}));
    }

    // A second download() of the same release has to return the path from disk without any
    // request.
    void presentDownloadIsNotFetchedAgain()
    {
        updater::Updater updater(configFor(m_feed));
        const updater::Release release = *updater.check();
        const QString setup = updater.download(release);
        // Resetting the feed also empties its list of requests, so the check below sees only what
        // the second call asked for.
        m_feed.configure();
        QCOMPARE(updater.download(release), setup);
        QVERIFY(m_feed.requestedPaths().isEmpty());

        // A side file whose size no longer matches the file vouches for nothing.
        const QString sidePath = m_updates + "/sonveyplayer-setup-2.2.0.json";
        Json side = updater::read_side_file(sidePath);
        // One byte more than the file really has is enough for have() to reject the pair.
        side["size"] = release.size + 1;
        QVERIFY(updater::write_side_file(sidePath, side).isEmpty());
        QVERIFY(!updater.have(release));
    }

    // check() passes the version on as it stands, without its leading v. It is download() that
    // refuses to build a file name from it, and it does so before asking for the setup file.
    void versionThatCannotNameAFile()
    {
        m_feed.configure({{"tag", "v../../../escape"}});
        updater::Updater updater(configFor(m_feed));
        const updater::Release release = *updater.check();
        QCOMPARE(release.version, QStringLiteral("../../../escape"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, updater.download(release));
        QVERIFY(m_feed.requestedPaths().filter("/sonveyplayer-setup.exe").isEmpty());
        QVERIFY(!QFile::exists(m_dir->filePath("escape.part")));
    }

    void signature_data()
    {
        QTest::addColumn<QString>("sig");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("signed by the team") << "ok" << true;
        QTest::newRow("no signature asset") << "missing" << false;
        QTest::newRow("signature asset answers 404") << "404" << false;
        QTest::newRow("signature of other bytes") << "other-bytes" << false;
        QTest::newRow("signature by another key") << "other-key" << false;
    }
    // Covers a build that carries a public key. Every rejected row must give the same NOT_SIGNED
    // text and leave no file behind; even a signature that answers 404 leaves no partial file,
    // unlike a setup file that does.
    void signature()
    {
        QFETCH(QString, sig);
        QFETCH(bool, accepted);
        m_signedFeed.configure({{"sig", sig.toStdString()}});
        updater::Config config = configFor(m_signedFeed);
        // Setting the public key is what makes the updater demand a signature. It belongs to the
        // key that the signed feed was started with.
        config.publicKey = m_publicKey;
        updater::Updater updater(config);
        const updater::Release release = *updater.check();
        QCOMPARE(release.signatureUrl.isEmpty(), sig == "missing");
        QString failure;
        try {
            updater.download(release);
        } catch (const std::runtime_error& e) {
            failure = QString::fromUtf8(e.what());
        }
        const QString setup = updater.local_file("2.2.0");
        if (!accepted) {
            QCOMPARE(failure, QString::fromLatin1(updater::NOT_SIGNED));
            QVERIFY(!QFile::exists(setup));
            QVERIFY(!QFile::exists(m_updates + "/sonveyplayer-setup-2.2.0.part"));
            QVERIFY(!QFile::exists(m_updates + "/sonveyplayer-setup-2.2.0.json"));
            return;
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The signature is kept in the side file, so that a later updater with the key has it at
        // hand without the feed.
        QVERIFY(updater::read_side_file(m_updates + "/sonveyplayer-setup-2.2.0.json").contains("signature"));
        QVERIFY(updater.have(release));
        // apply() refuses to work in a build that is not packaged, so the flag is set and a new
        // updater is built from the changed settings.
        config.packaged = true;
        QVERIFY(updater::Updater(config).apply(setup, "2.2.0"));
        // The setup program is a process of its own and writes its record some time after apply()
        // returns, so the test has to wait for it.
        WAIT_UNTIL(runsRecorded() == 1, 10000);
    }

    // A download made without a key (or a side file written by someone else) vouches for nothing
    // once the build checks signatures.
    void signatureRequiredOfFilesAlreadyThere()
    {
        // This updater has no key, so its side file holds no signature. The keyed one below works
        // in the same folder and finds that pair.
        updater::Updater unsignedUpdater(configFor(m_feed));
        const updater::Release release = *unsignedUpdater.check();
        const QString setup = unsignedUpdater.download(release);
        updater::Config config = configFor(m_feed);
        config.publicKey = m_publicKey;
        config.packaged = true;
        const updater::Updater keyed(config);
        QVERIFY(!keyed.have(release));
        // pending() still names the file, because it does not look at signatures. The refusal
        // comes from apply(), so a caller must not take a pending update for a verified one.
        QVERIFY(keyed.pending());
        QVERIFY(!keyed.apply(setup, "2.2.0"));
        // A hand-over marks the file tried before it starts anything.
        QVERIFY(!updater::read_side_file(m_updates + "/sonveyplayer-setup-2.2.0.json").contains("tried"));
        QCOMPARE(runsRecorded(), 0);
    }

    // A pending update needs a newer version than the running one, a setup file of exactly the
    // recorded size, and no tried mark. The side files here hold no digest, which pending() does
    // not ask for.
    void pending_data()
    {
        QTest::addColumn<QString>(
            "sides"); // JSON list of {"name": base, "side": object or "raw": text, "setup": bytes}
        QTest::addColumn<QString>("expected");

        const QString waiting = "{'name': '2.2.0', 'setup': 10, 'side': {'version': '2.2.0', 'size': 10}}";
        QTest::newRow("waiting update") << "[" + waiting + "]"
                                        << "2.2.0";
        QTest::newRow("already tried") << "[{'name': '2.2.0', 'setup': 10, 'side': {'version': '2.2.0', "
                                          "'size': 10, 'tried': 1765800000.5}}]"
                                       << "";
        // Only a real mark counts: the key may be present with the value false, and the update
        // still waits.
        QTest::newRow("tried false is not tried")
            << "[{'name': '2.2.0', 'setup': 10, 'side': {'version': '2.2.0', 'size': 10, 'tried': false}}]"
            << "2.2.0";
        QTest::newRow("setup file one byte short")
            << "[{'name': '2.2.0', 'setup': 9, 'side': {'version': '2.2.0', 'size': 10}}]"
            << "";
        QTest::newRow("size missing") << "[{'name': '2.2.0', 'setup': 10, 'side': {'version': '2.2.0'}}]"
                                      << "";
        QTest::newRow("setup file gone") << "[{'name': '2.2.0', 'side': {'version': '2.2.0', 'size': 10}}]"
                                         << "";
        QTest::newRow("the running version")
            << "[{'name': '2.1.1', 'setup': 10, 'side': {'version': '2.1.1', 'size': 10}}]"
            << "";
        QTest::newRow("running and newer version")
            << "[{'name': '2.1.1', 'setup': 10, 'side': {'version': '2.1.1', 'size': 10}}, " + waiting + "]"
            << "2.2.0";
        QTest::newRow("unreadable side file") << "[{'name': '2.2.0', 'setup': 10, 'raw': '{ version'}]"
                                              << "";
        // The name is in upper case except for its extension, so the search for side files has to
        // ignore case.
        QTest::newRow("upper-case name")
            << "[{'name': '2.3.0', 'upper': true, 'setup': 10, 'side': {'version': '2.3.0', 'size': 10}}]"
            << "2.3.0";
        // The null entry makes placeSideFiles() return before it creates the folder, so pending()
        // meets a path that does not exist.
        QTest::newRow("no updates folder") << "null"
                                           << "";
    }
    void pending()
    {
        QFETCH(QString, sides);
        QFETCH(QString, expected);
        placeSideFiles(fromQuoted(sides));
        const std::optional<std::pair<QString, QString>> found =
            updater::Updater(configFor(m_feed)).pending();
        // No result is compared as an empty string, which equals the empty text in the rows.
        QCOMPARE(found ? found->second : QString(), expected);
        // The returned path has to open the actual file. On a case-sensitive file system the
        // upper-case row passes only if the file's own spelling is kept.
        if (found) QVERIFY(QFileInfo(found->first).isFile());
    }

    void cleanupRemovesVersionsNoLongerNewer()
    {
        // Version 2.1.1 is the running one and has all three files, 2.0.0 is older and has an
        // unreadable side file, and 2.2.0 is newer. Everything of the first two goes, while 2.2.0
        // keeps even its partial file.
        placeSideFiles(fromQuoted(
            "[{'name': '2.1.1', 'setup': 10, 'part': true, 'side': {'version': '2.1.1', 'size': 10}},"
            " {'name': '2.0.0', 'setup': 10, 'raw': 'not json'},"
            " {'name': '2.2.0', 'setup': 10, 'part': true, 'side': {'version': '2.2.0', 'size': 10}}]"));
        writeFile(m_updates + "/notes.txt", "kept");
        updater::Updater(configFor(m_feed)).cleanup();
        QCOMPARE(QDir(m_updates).entryList(QDir::Files, QDir::Name),
                 (QStringList{"notes.txt", "sonveyplayer-setup-2.2.0.exe", "sonveyplayer-setup-2.2.0.json",
                              "sonveyplayer-setup-2.2.0.part"}));
        QDir(m_updates).removeRecursively();
        updater::Updater(configFor(m_feed)).cleanup(); // a missing folder is nothing to clean
    }

    // Follows a whole update: download, pending, hand-over, and then the record written by the
    // started program.
    void applyHandsOverInUpdateMode()
    {
        updater::Config config = configFor(m_feed);
        config.packaged = true;
        config.now = [] { return 1765800123.5; };
        updater::Updater updater(config);
        const QString setup = updater.download(*updater.check());
        QCOMPARE(updater.pending(), (std::optional<std::pair<QString, QString>>{{setup, "2.2.0"}}));
        QVERIFY(updater.apply(setup, "2.2.0"));
        // The program writes its record line by line: its folder comes after the arguments.
        WAIT_UNTIL(readFile(runsFile()).contains("\ncwd="), 10000);
        QCOMPARE(runsRecorded(), 1);
        const QStringList lines = QString::fromUtf8(readFile(runsFile())).split('\n');
        const QStringList arguments = lines.filter(QRegularExpression("^arg="));
        // The program gets exactly two arguments, in this order: the update switch, then the
        // folder that holds the installed executable.
        QCOMPARE(arguments, (QStringList{"arg=--update", "arg=" + m_install}));
        // The started process reports its real working folder, so the expected path has its
        // symbolic links resolved before the two are compared.
        QVERIFY(lines.contains("cwd=" + QFileInfo(m_updates).canonicalFilePath()));
        QVERIFY(updater::read_side_file(m_updates + "/sonveyplayer-setup-2.2.0.json")["tried"] ==
                1765800123.5);
        // Handed over once: the next launch leaves it alone.
        QVERIFY(!updater.pending());
    }

    // A setup program that cannot be started is marked tried all the same: it is not tried again
    // at every launch.
    void setupThatCannotStart()
    {
        // This asset passes every check of the download, so the failure shows up only when apply()
        // tries to run it.
        m_feed.configure({{"asset", "not-runnable"}});
        updater::Config config = configFor(m_feed);
        config.packaged = true;
        updater::Updater updater(config);
        const QString setup = updater.download(*updater.check());
        // Has to come before the call that logs the warning. It also makes the test fail if the
        // warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^could not start the update: cannot run "));
        QVERIFY(!updater.apply(setup, "2.2.0"));
        QVERIFY(updater::read_side_file(m_updates + "/sonveyplayer-setup-2.2.0.json").contains("tried"));
        QVERIFY(!updater.pending());
    }

    void applyRefuses_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("development build") << "not packaged";
        QTest::newRow("no application executable beside this one") << "no executable";
        QTest::newRow("file tampered with between runs") << "tampered";
        QTest::newRow("side file without digest") << "no digest";
        QTest::newRow("setup file gone") << "gone";
    }
    // Each row breaks one condition that apply() checks, after or before a download that succeeds
    // in all of them, even in a development build.
    void applyRefuses()
    {
        QFETCH(QString, change);
        updater::Config config = configFor(m_feed);
        config.packaged = change != "not packaged";
        if (change == "no executable") QVERIFY(QFile::remove(m_install + "/sonveyplayer"));
        const QString setup = updater::Updater(config).download(*updater::Updater(config).check());
        const QString sidePath = m_updates + "/sonveyplayer-setup-2.2.0.json";
        if (change == "tampered") {
            QByteArray bytes = readFile(setup);
            // Flips the lowest bit of one byte. The size stays the same, so only the digest can
            // reveal the change.
            bytes[100] = bytes[100] ^ 1;
            writeFile(setup, bytes);
        } else if (change == "no digest") {
            Json side = updater::read_side_file(sidePath);
            // Without a recorded digest there is nothing to compare the file with, and apply() has
            // to refuse it, although pending() would still offer it.
            side.erase("sha256");
            QVERIFY(updater::write_side_file(sidePath, side).isEmpty());
        } else if (change == "gone") {
            QVERIFY(QFile::remove(setup));
        }
        // A later run of the player: what is on disk is all it has.
        const updater::Updater later(config);
        QVERIFY(!later.apply(setup, "2.2.0"));
        // Nothing was marked tried, which a hand-over does before it starts the setup program.
        QVERIFY(!updater::read_side_file(sidePath).contains("tried"));
        // A started program might record its run only later, so a count of zero at this moment
        // proves little by itself; the missing mark above is the stronger evidence.
        QCOMPARE(runsRecorded(), 0);
    }

private:
    // The failure's text; empty when the download succeeded.
    static QString downloadFailure(const updater::Updater& updater, const updater::Release& release)
    {
        try {
            updater.download(release);
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // Points an updater at the given feed and at the current row's folders. The key, the packaged
    // flag, the clock and the space query are not set here; a test that needs them sets them on
    // the returned copy before it builds an updater.
    updater::Config configFor(const FeedDouble& feed) const
    {
        updater::Config config;
        config.feedUrl = feed.feedUrl();
        config.updatesDir = m_updates;
        config.executablePath = m_install + "/sonveyplayer";
        config.installedExecutable = "sonveyplayer";
        config.checkTimeout = 5s;
        config.downloadConnectTimeout = 5s;
        // Kept short so that the stalled download fails quickly; it must stay below the 4 seconds
        // which that row makes the feed wait.
        config.downloadReadTimeout = 1s;
        return config;
    }

    // Fetches the setup file from the feed and hashes the bytes received, so the expected digest
    // does not come from the feed's own statement. toHex() gives lower case, the form check() has
    // to return.
    QString publishedDigest()
    {
        FeedDouble& feed = m_feed;
        const http::Result answer = http::Client().perform(
            http::Request::get(feed.url() + "/download/v2.2.0/sonveyplayer-setup.exe"));
        return QString::fromLatin1(
            QCryptographicHash::hash(answer.response.body, QCryptographicHash::Sha256).toHex());
    }

    // The record lies in the parent of the updates folder, so it does not show up when a test
    // lists that folder. Until a program has run the file is missing, and runsRecorded() then
    // counts zero.
    QString runsFile() const { return m_dir->filePath("data/setup-runs.txt"); }

    // How many starts the fixture setup program has recorded.
    int runsRecorded() const { return int(QString::fromUtf8(readFile(runsFile())).split('\n').count("run")); }

    // Builds the updates folder from a list of entries. "setup" gives the size of the setup file
    // in bytes, "part" adds a partial file whatever its value, and each entry needs either "raw"
    // text or a "side" object for the side file.
    void placeSideFiles(const Json& entries)
    {
        if (entries.is_null()) return;
        QVERIFY(QDir().mkpath(m_updates));
        for (const Json& entry : entries) {
            QString base = "sonveyplayer-setup-" + QString::fromStdString(entry["name"].get<std::string>());
            // Done before the extensions are added, so those stay in lower case.
            if (entry.value("upper", false)) base = base.toUpper();
            const QString path = m_updates + "/" + base;
            if (entry.contains("setup")) writeFile(path + ".exe", QByteArray(entry["setup"].get<int>(), 'x'));
            if (entry.contains("part")) writeFile(path + ".part", "partial");
            if (entry.contains("raw"))
                writeFile(path + ".json", QByteArray::fromStdString(entry["raw"].get<std::string>()));
            else
                QVERIFY(updater::write_side_file(path + ".json", entry["side"]).isEmpty());
        }
    }

    // Holds the key files for the whole run. It is declared before the feeds and is therefore
    // destroyed after them.
    QTemporaryDir m_keys;
    QString m_signingKey;
    QByteArray m_publicKey;
    FeedDouble m_feed;
    FeedDouble m_signedFeed;
    // Replaced by init() for every row; m_updates and m_install are paths inside it and are valid
    // only until the next replacement.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_updates;
    QString m_install;
};

// Runs the tests with a core application and no graphical one, so no display is needed. The moc
// file is included after it because the Q_OBJECT class is defined in this source file, not in a
// header.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"

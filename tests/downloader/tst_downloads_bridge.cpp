// The bridge's side of downloads, as the page sees it over the channel: the order of the reports,
// the library's entries, the files served back, removal, and the hand-overs to the desktop.

#include "audio_fixtures.h"
#include "bridge_channel.h"
#include "catalog_client.h"
#include "json_checks.h"
#include "library.h"
#include "lyrics_store.h"
#include "part_record.h"
#include "paths.h"
#include "service_double.h"
#include "song_details.h"
#include "song_record.h"
#include "test_files.h"
#include "url_catcher.h"
#include "wait.h"
#include "zk_scheme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <synchronizedlyricsframe.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>

namespace {

// Holds plain copies of what was found, so it outlives the TagLib file it came from. Whatever is
// absent from the file stays empty or zero, which lets a test check for "no lyrics" or "no cover"
// directly.
struct Id3Read
{
    QString title, albumArtist, lyrics;
    QByteArray cover;
    int timedLines = 0;
};

// Opens the finished download afresh from disk, so the tests judge what was really written and not
// what the bridge reports. A file without an ID3v2 tag gives the default Id3Read, and so does one
// that cannot be opened.
Id3Read readId3(const QString& path)
{
    Id3Read got;
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (!tag) return got;
    // Only the first frame of an id is read. to8Bit(true) asks for UTF-8, which is what
    // fromStdString expects; without the argument, text outside Latin-1 would be damaged.
    auto text = [tag](const char* id) {
        const auto& frames = tag->frameListMap()[id];
        return frames.isEmpty() ? QString() : QString::fromStdString(frames.front()->toString().to8Bit(true));
    };
    got.title = text("TIT2");
    got.albumArtist = text("TPE2");
    got.lyrics = text("USLT");
    // With several pictures the last one wins. The bytes are copied into the QByteArray, because
    // the frame belongs to the tag and goes away with the file at the end of the function.
    for (auto* frame : tag->frameListMap()["APIC"]) {
        const TagLib::ByteVector data = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)->picture();
        got.cover = QByteArray(data.data(), qsizetype(data.size()));
    }
    // Adds up the timed entries of every SYLT frame, so the result is a count of time stamps, not
    // of frames.
    for (auto* frame : tag->frameListMap()["SYLT"])
        got.timedLines +=
            int(static_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(frame)->synchedText().size());
    return got;
}

} // namespace

// Drives one Bridge through a ChannelClient, as the page would. The service double lives for the
// whole run, while init() builds the folder, catalog, library and bridge anew for each test and
// each data row.
class TestDownloadsBridge : public QObject
{
    Q_OBJECT

    ServiceDouble m_service;
    qint64 m_lyricSong = 0; // a song of the service whose detail has lyrics
    QByteArray m_remoteCover;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<catalog::Catalog> m_catalog;
    std::unique_ptr<LyricsStore> m_lyrics;
    std::unique_ptr<catalog::SongDetails> m_details;
    std::unique_ptr<Library> m_library;
    BridgeChannel m_page;
    // This and m_client point at objects reached through m_page. Each startBridge() sets both
    // again, so don't keep a copy of either across a restart.
    Bridge* m_bridge = nullptr;
    ChannelClient* m_client = nullptr;
    // One list for both signals, because the client's reports are fetched by name and so cannot
    // show which of two different ones came first.
    QStringList m_events; // "changed" and "done" in the order they were emitted
    // Answers for the folder and save dialogs, used up from the front. An empty list means the
    // user cancelled.
    QStringList m_picked;
    QStringList m_dialogs; // "caption|start" of every folder dialog

    QString music() const { return m_dir->filePath("Music"); }
    QString ui() const { return m_dir->filePath("ui"); }

    // Called by init(), and again by staleFilesAtStart() to play a restart of the program over the
    // same library and folders. The services are passed as raw pointers, so the objects behind
    // them must outlive the open page.
    void startBridge()
    {
        Bridge::Services services;
        services.window = m_window.get();
        services.catalog = m_catalog.get();
        services.details = m_details.get();
        services.library = m_library.get();
        services.lyrics = m_lyrics.get();
        services.uiDir = ui();
        m_bridge = &m_page.open(services, [this](Bridge& bridge) {
            bridge.setFolderPicker([this](QWidget*, const QString& caption, const QString& start) {
                m_dialogs << caption + "|" + start;
                // takeFirst() must not be called on an empty list, hence the check; the empty
                // string stands for a cancelled dialog.
                return m_picked.isEmpty() ? QString() : m_picked.takeFirst();
            });
            bridge.setSavePicker([this](QWidget*, const QString&, const QString& start, const QString& filter) {
                // Save dialogs go into the same log, but as "start|filter", since the caption is
                // ignored here.
                m_dialogs << start + "|" + filter;
                return m_picked.isEmpty() ? QString() : m_picked.takeFirst();
            });
            connect(&bridge, &Bridge::downloadsChanged, this, [this] { m_events << "changed"; });
            connect(&bridge, &Bridge::downloadDone, this, [this] { m_events << "done"; });
        });
        m_client = m_page.client.get();
    }

    // Starts a download and returns its first "downloadDone" report: [song id, path, succeeded,
    // error, size]. If no report comes, the array is empty and the caller's comparisons fail. An
    // empty localCover means the page offers no cover of its own.
    QJsonArray downloadOne(int songId, const QString& localCover = QString())
    {
        m_client->call("download", {songId, localCover});
        const QList<QJsonArray> done = m_client->waitFor("downloadDone");
        return done.isEmpty() ? QJsonArray() : done.first();
    }

    // Reads the entries from the library itself, so tests can hold them against what the channel
    // announced. A document without "downloads" counts as having no entries.
    Json downloads() const { return m_library->document().value("downloads", Json::object()); }

private slots:
    // Runs once. The media files written here are shared by all tests, so a test should shape the
    // service's behaviour through faults, which init() clears, and not by changing these files.
    void initTestCase()
    {
        QVERIFY(m_service.start(60));
        // The media host serves a short song, a longer file and a cover.
        const QDir media(QDir(m_service.dataDir()).filePath("media"));
        QVERIFY(media.mkpath("songs/dl") && media.mkpath("images/art"));
        QVERIFY(makeAudio(media.filePath("songs/dl/tone.mp3"), 0.5));
        // Big enough that a limited rate keeps the transfer running while a test sends a second
        // call, cancels it or closes the page. It is not real audio, so it suits only tests that
        // don't look at tags.
        QVERIFY(writeFile(media.filePath("songs/dl/big.mp3"), QByteArray(1000000, 'b')));
        // The length is 4 leading bytes plus the 12 characters of "remote cover". The local cover
        // in init() has other text, so a test can tell which of the two ended up in the tag.
        m_remoteCover = QByteArray("\xFF\xD8\xFF\xE0remote cover", 16);
        QVERIFY(writeFile(media.filePath("images/art/cover.jpg"), m_remoteCover));
        const Json rows =
            Json::parse(readFile(QDir(m_service.dataDir()).filePath("songs.json")).toStdString());
        // Takes the first song whose trimmed lyrics are longer than 20 characters and which is not
        // banned. The same catalog::banned is handed to the lyrics store in init(), so a banned
        // song would be a poor subject for the lyrics tests.
        for (const Json& row : rows) {
            const Json* lyrics = jsonutil::member(row, "lyrics");
            if (lyrics && lyrics->is_string() && QString::fromStdString(*lyrics).trimmed().size() > 20 &&
                !catalog::banned(row)) {
                m_lyricSong = row["id"].get<qint64>();
                break;
            }
        }
        // Zero means no row qualified. Failing here makes QtTest skip the remaining tests, which
        // would otherwise run with a song id that doesn't exist.
        QVERIFY(m_lyricSong > 0);
    }

    // Runs before every test and every data row. The order matters: environment, folders, cached
    // catalog, then the objects that read them, and the bridge last, because it takes pointers to
    // the others.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Both variables must be set before anything asks paths:: for a folder, so that the cache
        // and the library file land in the temporary folder and not in the user's own profile.
        qputenv("LOCALAPPDATA", m_dir->filePath("appdata").toUtf8());
        qputenv("USERPROFILE", m_dir->filePath("profile").toUtf8());
        QVERIFY(paths::createFolders().isEmpty());
        // The service outlives each test, so a drop or rate limit set by the previous one would
        // still apply.
        m_service.clearFaults();
        // Each song has its part: 101 has a cover and saved lyrics, 102 has characters unfit for a
        // file name and slashes around its path, 103 has no file on the host, the lyric song has
        // no saved lyrics, and 105 is the long transfer. Songs without an author are later
        // expected under "Zephra - ".
        const Json songs = Json::array({
            {{"id", 101},
             {"title", "Song"},
             {"author", "Zephra"},
             {"path", "dl/tone.mp3"},
             {"img", "art/cover.jpg"},
             {"era", "Glass Era"},
             {"lyr", true}},
            {{"id", 102},
             {"title", "AC/DC: live?"},
             {"author", "Mavi"},
             {"path", "/dl/tone.mp3/"},
             {"lyr", false}},
            {{"id", 103}, {"title", "Gone"}, {"path", "dl/missing.mp3"}},
            {{"id", m_lyricSong}, {"title", "Fetched"}, {"path", "dl/tone.mp3"}, {"lyr", true}},
            {{"id", 105}, {"title", "Slow"}, {"path", "dl/big.mp3"}},
        });
        // Writing the cache file first lets load_cache() fill the catalog with exactly these
        // songs, without a request to the service.
        QVERIFY(writeFile(
            QDir(paths::CACHE_DIR()).filePath("catalog.json"),
            QByteArray::fromStdString(jsonutil::spaced(Json{{"fetched", 1.7e9}, {"songs", songs}}))));
        m_catalog = std::make_unique<catalog::Catalog>(catalog::CatalogSettings{
            m_service.url(), ServiceDouble::KEY, m_service.mediaUrl(), paths::CACHE_DIR()});
        QVERIFY(m_catalog->load_cache());
        // Saved lyrics for song 101.
        QVERIFY(QDir().mkpath(m_dir->filePath("user")));
        // Two lines of two timed words each. The download test expects 2 timed entries in the tag,
        // one for each line, not 4 for the words.
        QVERIFY(
            writeFile(m_dir->filePath("user/101.json"),
                      R"({"lyrics":"first line\nsecond line","words":[[1.0,1.5,"first"],[1.5,2.0,"line"],)"
                      R"([3.0,3.5,"second"],[3.5,4.0,"line"]],"offsetMs":0,"id":101})"));
        m_lyrics = std::make_unique<LyricsStore>(m_dir->filePath("installed"), m_dir->filePath("user"),
                                                 catalog::banned);
        // Built from the catalog and the lyrics store, so both must exist by now. cleanup() drops
        // it, so the next init() can replace those two with nothing still built on the old ones.
        m_details = std::make_unique<catalog::SongDetails>(
            *m_catalog, QDir(paths::CACHE_DIR()).filePath("details"), *m_lyrics);
        // The ui folder with a cover of its own; a file beside it, and a link inside leading there.
        QVERIFY(QDir().mkpath(ui() + "/covers"));
        QVERIFY(writeFile(ui() + "/covers/local.jpg", QByteArray("\xFF\xD8\xFF\xE0local cover", 15)));
        QVERIFY(writeFile(m_dir->filePath("outside.jpg"), QByteArray("\xFF\xD8\xFF\xE0outside", 11)));
        // The link's own path lies inside the ui folder while its target lies outside, so
        // comparing path text alone would accept it.
        QVERIFY(QFile::link(m_dir->filePath("outside.jpg"), ui() + "/covers/link.jpg"));
        m_window = std::make_unique<QWidget>();
        // music() becomes the download folder through the default settings; the tests that need
        // another folder change the "downloadDir" setting.
        m_library = std::make_unique<Library>(paths::LIBRARY_FILE(), make_default_settings(music()));
        m_events.clear();
        m_dialogs.clear();
        startBridge();
    }

    // The page is closed first, because the bridge works with raw pointers to the window, the
    // details and the library. QtTest runs this after a failed test too. The temporary folder
    // stays until the next init() replaces it.
    void cleanup()
    {
        m_page.close();
        m_window.reset();
        m_details.reset();
        m_library.reset();
    }

    // Recorded, then reported done; tagged with the saved lyrics and the remote cover; served back.
    void downloadRecordsTagsAndServes()
    {
        const QJsonArray done = downloadOne(101);
        const QString path = QDir(music()).filePath("Zephra - Song.mp3");
        // Measured on the finished file, tags included. The progress report further down is
        // compared with the size of the host's file instead, as it counts transferred bytes.
        const int size = int(QFileInfo(path).size());
        QCOMPARE(done, (QJsonArray{101, path, true, "", size}));
        // The library entry is announced before the download is reported done, so a page reacting
        // to "done" already has the new map.
        QCOMPARE(m_events, (QStringList{"changed", "done"}));
        const Json entry = downloads()["101"];
        QCOMPARE(keysOf(entry), (QStringList{"path", "title", "author", "size", "at"}));
        QVERIFY(entry["path"] == Json(path.toStdString()) && entry["title"] == Json("Song"));
        QVERIFY(entry["author"] == Json("Zephra") && entry["size"] == Json(size));
        // "at" is in seconds since the epoch, hence the division by 1000; 30 seconds of slack
        // allow for a slow machine.
        QVERIFY(std::abs(entry["at"].get<double>() - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 30);
        // The map crosses the channel as JSON text, so it is parsed before the comparison with the
        // library's own.
        QVERIFY(parseText(m_client->take("downloadsChanged").last().at(0)) == downloads());
        const int served =
            int(QFileInfo(QDir(m_service.dataDir()).filePath("media/songs/dl/tone.mp3")).size());
        // The last progress report has received equal to total, so a progress bar ends full.
        QCOMPARE(m_client->take("downloadProgress").last(), (QJsonArray{101, served, served}));

        const Id3Read tags = readId3(path);
        QCOMPARE(tags.title, QStringLiteral("Song"));
        QCOMPARE(tags.albumArtist, QStringLiteral("Zephra"));
        QCOMPARE(tags.cover, m_remoteCover);
        QCOMPARE(tags.lyrics, QStringLiteral("first line\nsecond line"));
        QCOMPARE(tags.timedLines, 2);

        // A handler built by hand, with only the lookup of local files connected to the bridge.
        // The lambda turns the bridge's result into the handler's LocalFile and passes "no such
        // file" on as nullopt.
        ZkSchemeHandler handler(
            QString(), [] { return QByteArray(); }, nullptr,
            [this](qint64 key, bool art) -> std::optional<LocalFile> {
                const auto file = m_bridge->local_file(key, art);
                if (!file) return std::nullopt;
                return LocalFile{file->path, file->mime};
            });
        const SchemeReply reply = handler.resolve(QUrl("zk://app/__dl/101"));
        QCOMPARE(int(reply.status), int(SchemeReply::Ok));
        QCOMPARE(reply.mime, QByteArray("audio/mpeg"));
        QCOMPARE(reply.file->readAll(), readFile(path));

        // Another song: its safe name; no lyrics and no cover of its own.
        const QJsonArray other = downloadOne(102);
        // "AC/DC: live?" becomes "AC DC live": the slash turns into a space, the colon and the
        // question mark vanish. The same download also shows that the slashes around the catalog
        // path "/dl/tone.mp3/" do no harm.
        QCOMPARE(other.at(1).toString(), QDir(music()).filePath("Mavi - AC DC live.mp3"));
        QVERIFY(readId3(other.at(1).toString()).lyrics.isEmpty());
        QVERIFY(readId3(other.at(1).toString()).cover.isEmpty());
    }

    // The page's measurements are kept in the cache folder; a download of a measured song carries
    // them as ReplayGain, one of a song not measured carries none.
    void replayGainOfMeasuredSongs()
    {
        // ReplayGain aims at -18 LUFS, so a song at -12.5 needs -18 - (-12.5) = -5.50 dB. The peak
        // goes from decibels to a linear factor: 10^(-0.8/20) = 0.912011.
        m_client->call("saveLoudness", {QStringLiteral("{\"102\":{\"lufs\":-12.5,\"peak\":-0.8}}")});
        QCOMPARE(m_client->call("getLoudness").toString(),
                 QStringLiteral("{\"102\":{\"lufs\":-12.5,\"peak\":-0.8}}"));
        QVERIFY(QFile::exists(QDir(paths::CACHE_DIR()).filePath("loudness.json")));
        auto txxx = [](const QString& path, const char* key) {
            TagLib::MPEG::File file(QFile::encodeName(path).constData());
            auto* frame = file.ID3v2Tag()
                              ? TagLib::ID3v2::UserTextIdentificationFrame::find(file.ID3v2Tag(), key)
                              : nullptr;
            // A TXXX frame's field list holds the description first and the value second, so the
            // value is at index 1 and a list of one field has none.
            return frame && frame->fieldList().size() > 1
                       ? QString::fromStdString(frame->fieldList()[1].to8Bit(true))
                       : QString();
        };
        const QString measured = downloadOne(102).at(1).toString();
        QCOMPARE(txxx(measured, "REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-5.50 dB"));
        QCOMPARE(txxx(measured, "REPLAYGAIN_TRACK_PEAK"), QStringLiteral("0.912011"));
        const QString plain = downloadOne(101).at(1).toString();
        QVERIFY(txxx(plain, "REPLAYGAIN_TRACK_GAIN").isEmpty());
    }

    // A song the catalog lists with lyrics but without saved ones gets those of its detail record.
    void lyricsFromTheDetail()
    {
        const QJsonArray done = downloadOne(int(m_lyricSong));
        QCOMPARE(done.at(2).toBool(), true);
        QVERIFY(!readId3(done.at(1).toString()).lyrics.isEmpty());
        // The service down: the song is saved without lyrics.
        m_service.setFaults(Json::parse(R"([{"drop": true}])"));
        // The first download asked for this detail already. With the details folder left in place
        // the lyrics could come from disk, and the test would not show what happens without the
        // service.
        QDir(QDir(paths::CACHE_DIR()).filePath("details")).removeRecursively();
        const QJsonArray offline = downloadOne(int(m_lyricSong));
        QCOMPARE(offline.at(2).toBool(), true);
        QVERIFY(readId3(offline.at(1).toString()).lyrics.isEmpty());
    }

    void refusals_data()
    {
        QTest::addColumn<int>("songId");
        QTest::addColumn<QString>("folderIn"); // "" for the default; "file" under a plain file
        QTest::addColumn<QString>("error");
        QTest::newRow("song not in catalog") << 999 << ""
                                             << "song not in catalog";
        QTest::newRow("audio 404") << 103 << ""
                                   << "http 404 not found";
        // The text after the colon is the system's own error message, so this row depends on the
        // platform and its language.
        QTest::newRow("cannot create folder") << 101 << "file"
                                              << "cannot create folder: Not a directory";
    }

    // Reported once, nothing recorded.
    void refusals()
    {
        QFETCH(int, songId);
        QFETCH(QString, folderIn);
        QFETCH(QString, error);
        if (folderIn == "file") {
            // A plain file stands where a parent folder is needed, so creating "plain/Music" fails
            // whatever the user's rights are; a read-only folder would not stop root.
            QVERIFY(writeFile(m_dir->filePath("plain"), "x"));
            m_library->set_setting("downloadDir", m_dir->filePath("plain/Music").toStdString());
        }
        // Only the 404 row is expected to log a warning. QtTest also fails a test when an
        // announced message never comes, so this must not be set for the other rows.
        if (songId == 103)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^download failed for 103: "));
        QCOMPARE(downloadOne(songId), (QJsonArray{songId, "", false, error, 0}));
        // No "changed" here: a refused download leaves the library alone, so there is no new map
        // to announce.
        QCOMPARE(m_events, QStringList{"done"});
        QVERIFY(downloads().empty());
    }

    // An empty expected cover means that the local one is refused and the remote cover must be in
    // the tag.
    void localCover_data()
    {
        QTest::addColumn<QString>("localCover");
        QTest::addColumn<QByteArray>("cover");
        QTest::newRow("inside ui") << "covers/local.jpg" << QByteArray("\xFF\xD8\xFF\xE0local cover", 15);
        QTest::newRow("climbing out with ..") << "../outside.jpg" << QByteArray();
        QTest::newRow("a link leading out") << "covers/link.jpg" << QByteArray();
        QTest::newRow("missing inside") << "covers/none.jpg" << QByteArray();
        // This path passes a test for "within the ui folder" yet names no file, so the containment
        // check alone is not enough.
        QTest::newRow("the ui folder itself") << "." << QByteArray();
    }

    // A local cover only from inside the ui folder; otherwise the remote one.
    void localCover()
    {
        QFETCH(QString, localCover);
        QFETCH(QByteArray, cover);
        // A refused local cover is not an error: the download still succeeds in every row, and
        // only the picture differs.
        const QJsonArray done = downloadOne(101, localCover);
        QCOMPARE(done.at(2).toBool(), true);
        QCOMPARE(readId3(done.at(1).toString()).cover, cover.isEmpty() ? m_remoteCover : cover);
    }

    // A second download of a running song says nothing; the first reports as usual.
    void secondDownloadWhileRunning()
    {
        // The limited rate keeps the first transfer going while the second call arrives; at full
        // speed it might be over, and the second call would rightly start a new download.
        m_service.setFaults(Json::parse(R"([{"host": "media", "rate": 2000000}])"));
        m_service.forgetRequests();
        m_client->call("download", {105, ""});
        m_client->call("download", {105, ""});
        QCOMPARE(m_client->waitFor("downloadDone").size(), 1);
        // The second call asked the host for nothing; any report it had queued has come by now.
        QCoreApplication::processEvents();
        QCOMPARE(m_client->take("downloadDone").size(), 0);
        // Each matching request adds 1, as the comparison gives a bool. One fetch proves that the
        // second call was dropped before it reached the host, not merely kept quiet.
        int fetches = 0;
        for (const Json& request : m_service.requests())
            fetches += request.value("path", "").find("/dl/big.mp3") != std::string::npos;
        QCOMPARE(fetches, 1);
        QCOMPARE(m_events, (QStringList{"changed", "done"}));
        // The exact listing also shows that no ".part" file is left behind.
        QCOMPARE(QDir(music()).entryList(QDir::Files), QStringList{"Zephra - Slow.mp3"});
    }

    // A cancel ends a running transfer, or a download still waiting for its lyrics, with
    // "cancelled": no file, no entry, and the waiting one never starts.
    void cancelDownload()
    {
        m_service.setFaults(Json::parse(R"([{"host": "media", "rate": 200000}])"));
        m_client->call("download", {105, ""});
        // The first progress report proves that bytes are flowing, so the cancel meets a running
        // transfer and not one still being prepared.
        m_client->waitFor("downloadProgress");
        m_client->call("cancelDownload", {105});
        QCOMPARE(m_client->waitFor("downloadDone").last(), (QJsonArray{105, "", false, "cancelled", 0}));

        // Holds back the first answer for the song's detail, so the cancel arrives while the
        // download waits for lyrics and has not asked for any audio.
        m_service.setFaults(Json::parse(R"([{"host": "rest", "delay": 1.5, "times": 1}])"));
        m_service.forgetRequests();
        m_client->call("download", {int(m_lyricSong), ""});
        m_client->call("cancelDownload", {int(m_lyricSong)});
        QCOMPARE(m_client->waitFor("downloadDone").last(), (QJsonArray{int(m_lyricSong), "", false, "cancelled", 0}));
        // The detail's answer comes, and its completion starts nothing.
        QVERIFY(m_bridge->tasks().pool().waitForDone(10000));
        QCoreApplication::processEvents();
        QCOMPARE(m_client->take("downloadDone").size(), 0);
        for (const Json& request : m_service.requests()) QVERIFY(request.value("path", "").find("/dl/") == std::string::npos);
        QCOMPARE(QDir(music()).entryList(QDir::Files), QStringList());
        QVERIFY(downloads().empty());
    }

    void removeDownload_data()
    {
        QTest::addColumn<bool>("deleteFile");
        // "gone" creates nothing at the path. "undeletable" puts a folder with content there,
        // which removing a single file cannot delete.
        QTest::addColumn<QString>("file"); // "present", "gone" or "undeletable"
        QTest::addColumn<bool>("fileStays");
        QTest::addColumn<QString>("toast");
        QTest::newRow("keep the file") << false << "present" << true << "";
        QTest::newRow("delete the file") << true << "present" << false << "";
        QTest::newRow("file already gone") << true << "gone" << false << "";
        QTest::newRow("file cannot be deleted")
            << true << "undeletable" << true << "Could not delete file: Directory not empty";
    }

    // The entry goes in every case; a failed deletion is told, the file stays untracked.
    void removeDownload()
    {
        QFETCH(bool, deleteFile);
        QFETCH(QString, file);
        QFETCH(bool, fileStays);
        QFETCH(QString, toast);
        QString path = m_dir->filePath("song.mp3");
        if (file == "present") QVERIFY(writeFile(path, "audio"));
        if (file == "undeletable") {
            path = m_dir->filePath("folder.mp3");
            QVERIFY(QDir().mkpath(path + "/inside"));
        }
        // The second entry must survive, which shows that only the named song's entry goes.
        m_library->set_download(101, Json{{"path", path.toStdString()}, {"size", 5}});
        m_library->set_download(102, Json{{"path", "/elsewhere.mp3"}});
        m_client->call("removeDownload", {101, deleteFile});
        QCOMPARE(QFileInfo::exists(path), fileStays);
        const QList<QJsonArray> toasts = m_client->take("toast");
        QCOMPARE(toasts.size(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty()) QCOMPARE(toasts.first(), (QJsonArray{"error", toast}));
        const QList<QJsonArray> changed = m_client->take("downloadsChanged");
        // Announced once even when the deletion failed, because the entry is dropped either way.
        QCOMPARE(changed.size(), 1);
        QVERIFY(parseText(changed.first().at(0)) == Json({{"102", {{"path", "/elsewhere.mp3"}}}}));
        // An id without an entry still announces the map.
        m_client->call("removeDownload", {777, true});
        QCOMPARE(m_client->take("downloadsChanged").size(), 1);
    }

    // Folders and files go to the desktop's handler; nothing starts a real file manager here.
    void shellHandOvers()
    {
        UrlCatcher catcher;
        // From here on every file URL this process opens through QDesktopServices goes to the
        // catcher, which keeps them in order.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        const QString song = QDir(music()).filePath("a.mp3");
        m_client->call("openDownloads");
        // openDownloads must leave the folder in place, as the next step writes a file into it.
        QVERIFY(QFileInfo(music()).isDir());
        QVERIFY(writeFile(song, "x"));
        m_client->call("openPath", {song});
        m_client->call("openPath", {m_dir->filePath("missing.mp3")});
        m_client->call("revealFile", {song});
        m_client->call("revealFile", {QDir(music()).filePath("gone.mp3")});
        m_client->call("revealFile", {m_dir->filePath("no/such/folder.mp3")});
        m_client->call("revealFile", {""});
        // The catcher is a local object, so the handler is taken away before it goes out of scope.
        QDesktopServices::unsetUrlHandler("file");
        const QUrl folder = QUrl::fromLocalFile(music());
        // Seven calls give four URLs. openDownloads opens the folder, openPath the song, and
        // revealFile the folder twice: for the song and for the missing file whose folder exists.
        // The missing path, the missing folder and the empty string open nothing.
        QCOMPARE(catcher.opened, (QList<QUrl>{folder, QUrl::fromLocalFile(song), folder, folder}));
    }

    void chooseDownloadFolder()
    {
        // The letter outside ASCII shows that the path keeps its encoding through the dialog, the
        // settings and the channel.
        const QString chosen = m_dir->filePath("Chosen Ö");
        // A single answer for three calls: the second and third find the list empty and count as
        // cancelled.
        m_picked = {chosen};
        QCOMPARE(m_client->call("chooseDownloadFolder").toString(), chosen);
        QVERIFY(m_library->settings()["downloadDir"] == Json(chosen.toStdString()));
        const QList<QJsonArray> changed = m_client->take("settingChanged");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toString(), QStringLiteral("downloadDir"));
        QVERIFY(parseText(changed.first().at(1)) == Json(chosen.toStdString()));
        // Cancelled: nothing changes; the dialog started in the folder chosen before.
        QCOMPARE(m_client->call("chooseDownloadFolder").toString(), QString());
        QVERIFY(m_client->take("settingChanged").isEmpty());
        m_library->set_setting("downloadDir", "");
        m_client->call("chooseDownloadFolder");
        // Start folders in turn: the configured one, the one chosen in the first call, and the
        // Music folder in the home directory once the setting is empty.
        QCOMPARE(m_dialogs,
                 (QStringList{"Choose download folder|" + music(), "Choose download folder|" + chosen,
                              "Choose download folder|" + QDir::homePath() + "/Music"}));
        // Downloads now go to the default folder, as the setting is empty.
        QCOMPARE(downloadOne(102).at(1).toString(),
                 QDir(paths::default_music_dir()).filePath("Mavi - AC DC live.mp3"));
    }

    // "save lyrics as…": the chosen form in the chosen place, or a toast that says why not.
    void saveLyricsAs_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("target"); // relative to the test folder; "" cancels
        // The kind of toast expected: "ok", "err", or "" for none. "starts" is checked only for
        // "ok".
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("starts");
        QTest::newRow("word-timed lrc") << "words" << "out/a.lrc" << "ok" << "[id:";
        QTest::newRow("ttml") << "ttml" << "out/a.ttml" << "ok" << "<?xml";
        QTest::newRow("unwritable target") << "plain" << "no/such/folder/a.lrc" << "err" << "";
        QTest::newRow("cancelled") << "lines" << "" << "" << "";
        QTest::newRow("unknown form") << "mp3" << "out/a.mp3" << "err" << "";
    }
    void saveLyricsAs()
    {
        QFETCH(QString, form);
        QFETCH(QString, target);
        QFETCH(QString, toast);
        QFETCH(QString, starts);
        QDir().mkpath(m_dir->filePath("out"));
        const QString path = target.isEmpty() ? QString() : m_dir->filePath(target);
        m_picked = {path};
        // Drops toasts reported earlier, so the count below is about this call alone.
        m_client->take("toast");
        m_client->call("saveLyricsAs", {int(m_lyricSong), form});
        if (toast.isEmpty()) {
            // With no toast expected there is nothing to wait for, so the test waits until no task
            // is pending and delivers what is queued before it checks for silence.
            QTRY_VERIFY(m_bridge->tasks().pending() == 0);
            QCoreApplication::processEvents();
            QVERIFY(m_client->take("toast").isEmpty());
            return;
        }
        const QList<QJsonArray> toasts = m_client->waitFor("toast", 1);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), toast);
        if (toast == QLatin1String("err")) {
            // A refused save must not leave an empty or partial file at the chosen place.
            QVERIFY(!QFile::exists(path));
            return;
        }
        QVERIFY(toasts.first().at(1).toString().startsWith("lyrics saved · "));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(starts.toUtf8()));
    }

    // Two quick calls for a song whose lyrics come from its detail: one fetch, one job, one file.
    void secondDownloadWhileFetchingLyrics()
    {
        const QString detailQuery = "id=eq." + QString::number(m_lyricSong);
        // Whichever detail request comes first is held back, so without the guard the other one
        // would start a job that ends before the held one starts the second.
        m_service.setFaults(Json::array({{{"path", detailQuery.toStdString()}, {"delay", 1}, {"times", 1}}}));
        m_service.forgetRequests();
        m_client->call("download", {int(m_lyricSong), ""});
        m_client->call("download", {int(m_lyricSong), ""});
        const QList<QJsonArray> done = m_client->waitFor("downloadDone");
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(2).toBool(), true);
        // Any job the second call might have started must end before the reports and requests are
        // counted; otherwise a late duplicate would be missed.
        WAIT_UNTIL(m_bridge->tasks().pending() == 0, 10000);
        QCoreApplication::processEvents();
        QCOMPARE(m_client->take("downloadDone").size(), 0);
        int details = 0;
        int fetches = 0;
        for (const Json& request : m_service.requests()) {
            const QString path = QString::fromStdString(request.value("path", ""));
            details += path.contains(detailQuery);
            fetches += path.contains("/dl/tone.mp3");
        }
        QCOMPARE(details, 1);
        QCOMPARE(fetches, 1);
        // One download, with its timed lyrics beside it.
        QCOMPARE(QDir(music()).entryList(QDir::Files),
                 (QStringList{"Zephra - Fetched.lrc", "Zephra - Fetched.mp3", "Zephra - Fetched.ttml"}));
        QVERIFY(!readId3(done.first().at(1).toString()).lyrics.isEmpty());
    }

    // After a crash mid-download the next start removes that download's ".part" file and nothing
    // else: another program's partial file in the same folder stays.
    void staleFilesAtStart()
    {
        const QString record = downloads::PartRecord::default_path();
        const QString part = QDir(music()).filePath("Zephra - Slow.mp3.part");
        m_service.setFaults(Json::parse(R"([{"host": "media", "rate": 100000, "times": 1}])"));
        m_client->call("download", {105, ""});
        // Once the partial file exists the download is under way, and the record read next is the
        // one that belongs to it.
        WAIT_UNTIL(QFileInfo::exists(part), 10000);
        // What a crash would leave on disk: the record as written and the unfinished file.
        const QByteArray listed = readFile(record);
        // Closing the page breaks off the transfer, which logs this warning; it has to be
        // announced before close().
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^download failed for 105: "));
        m_page.close();
        // The file and the record are put back by hand after the orderly close, so the next start
        // finds the disk as a crash would leave it.
        QVERIFY(writeFile(part, "cut short"));
        QVERIFY(writeFile(record, listed));
        // "Song.mp3.part" looks just like a partial file of the player, so deleting by file ending
        // instead of by the record would be caught.
        for (const char* name : {"Song.mp3.part", "notes.part"})
            QVERIFY(writeFile(QDir(music()).filePath(name), "another program's"));
        startBridge();
        // QDir sorts names without regard to case by default, so "notes.part" comes before
        // "Song.mp3.part".
        QCOMPARE(QDir(music()).entryList(QDir::Files), (QStringList{"notes.part", "Song.mp3.part"}));
        QCOMPARE(readFile(QDir(music()).filePath("Song.mp3.part")), QByteArray("another program's"));
        // The record is spent: a file of that name now is not the player's.
        QVERIFY(writeFile(part, "someone else's"));
        // The path is the same as before, but the first restart has used up the record, so this
        // start must leave the file alone.
        startBridge();
        QVERIFY(QFileInfo::exists(part));
    }
};

int main(int argc, char** argv)
{
    // Without a session bus no file manager can be reached: reveals fall back to opening the folder.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The tests create a QWidget, which needs a QApplication rather than a QCoreApplication. It is
    // built after the variable is removed, so nothing in it can have reached the session bus
    // already.
    QApplication app(argc, argv);
    TestDownloadsBridge test;
    // qExec returns the number of failed tests, so the exit code is zero only when all of them
    // pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloads_bridge.moc"

#include "audio_fixtures.h"
#include "json_checks.h"
#include "local_music.h"
#include "local_scan.h"
#include "test_files.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

using namespace localfiles;
namespace fs = std::filesystem;

namespace {

QByteArray imageBytes(const char* format, Qt::GlobalColor colour)
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QStringLiteral("<null>");
}

const Json* byTitle(const Json& records, const QString& title)
{
    for (const Json& record : records)
        if (text(record["title"]) == title) return &record;
    return nullptr;
}

fs::path encoded(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// The names of the files (not folders) in one folder whose contents were read while it watched:
// a record kept from the last scan means the file's tags were not read.
class ReadWatch
{
public:
    explicit ReadWatch(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0) inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_ACCESS);
    }
    ~ReadWatch()
    {
        if (m_fd >= 0) close(m_fd);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

    // The kernel queues an event as the read happens, so every read so far is already queued.
    QStringList names() const
    {
        if (m_fd < 0) return {QStringLiteral("<no watch>")};
        QStringList names;
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t length; (length = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && !(event->mask & IN_ISDIR)) names << QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        names.removeDuplicates();
        names.sort();
        return names;
    }

private:
    int m_fd;
};

// A temporary folder removed with everything in it, the file whose name is not UTF-8 included:
// QTemporaryDir lists names as text and cannot name that one to remove it.
struct ScratchTree
{
    QTemporaryDir dir;
    ~ScratchTree()
    {
        std::error_code ignored;
        fs::remove_all(encoded(dir.path()), ignored);
    }
};

} // namespace

class TestLocalMusic : public QObject
{
    Q_OBJECT

    // The tree every scan test starts from, made once (the encoder is slow) and never changed: each
    // scan test works on a copy of its own with an empty cache, so none depends on another's files,
    // covers or index. Made in initTestCase: `-functions` ends the process before any destructor runs.
    std::unique_ptr<QTemporaryDir> m_pristine;
    std::unique_ptr<ScratchTree> m_work; // the running scan test's copy; removed in cleanup
    QString m_root;                      // the music tree
    QString m_cache;                     // the cache folder
    QByteArray m_png = imageBytes("PNG", Qt::red);
    QByteArray m_jpeg = imageBytes("JPG", Qt::blue);

    QString inRoot(const QString& name) const { return QDir(m_root).filePath(name); }

    // Each song of the tree with its tags; the encoders run side by side.
    void make(const QList<std::pair<QString, FixtureTags>>& songs)
    {
        QStringList paths;
        for (const auto& [name, tags] : songs) {
            paths << QDir(m_pristine->path()).filePath(name);
            QVERIFY(QDir().mkpath(QFileInfo(paths.last()).path()));
        }
        const QStringList failed = makeAudioFiles(paths);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(' ')));
        for (qsizetype i = 0; i < songs.size(); ++i)
            QVERIFY2(writeTags(paths[i], songs[i].second), qPrintable(songs[i].first));
    }

    // Tags written again with a title of the same length, and the time written put back as some
    // taggers do: size and time written are as before.
    bool retagKeepingSizeAndTime(const QString& song, const QString& title)
    {
        QFile file(song);
        const qint64 size = file.size();
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QDateTime written = file.fileTime(QFileDevice::FileModificationTime);
        file.close();
        if (!writeTags(song, {title, "Zephra", "Album", "10/10", {}}) || file.size() != size) return false;
        if (!file.open(QIODevice::ReadWrite)) return false;
        const bool reset = file.setFileTime(written, QFileDevice::FileModificationTime);
        file.close();
        return reset && QFileInfo(song).lastModified() == written;
    }

    // The running test's own copy of the tree, with a name that is not UTF-8 and a link back up it.
    bool freshTree()
    {
        m_work = std::make_unique<ScratchTree>();
        m_root = m_work->dir.filePath("music");
        m_cache = m_work->dir.filePath("cache");
        std::error_code error;
        fs::copy(encoded(m_pristine->path()), encoded(m_root), fs::copy_options::recursive, error);
        if (error) qWarning("cannot copy the music tree: %s", error.message().c_str());
        std::ofstream(encoded(m_root) / "bad\xff.mp3") << "x";
        return !error && m_work->dir.isValid() && QFile::exists(inRoot("Album/02.flac")) &&
               QFile::link(m_root, inRoot("Album/loop")) && fs::exists(encoded(m_root) / "bad\xff.mp3");
    }

private slots:
    void localIds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("id");
        QTest::newRow("windows path") << R"(C:\Users\me\Music\Album\01 Song.mp3)" << qint64(-301823187);
        QTest::newRow("other letter case") << R"(c:\USERS\ME\music\album\01 SONG.MP3)" << qint64(-301823187);
        QTest::newRow("non-ascii lower-cased before hashing")
            << QStringLiteral("/M\u00dcSIK/\u00c9t\u00e9.flac")
            << local_id(QStringLiteral("/m\u00fcsik/\u00e9t\u00e9.flac"));
    }

    void localIds()
    {
        QFETCH(QString, path);
        QFETCH(qint64, id);
        QCOMPARE(local_id(path), id);
        QVERIFY(id < 0 && id > -2000000000);
        QCOMPARE(art_path("/cache", id), QStringLiteral("/cache/localart/%1.jpg").arg(-id));
    }

    void trackNumbers_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<qint64>("track"); // -1: none
        QTest::newRow("of a total") << "3/12" << qint64(3);
        QTest::newRow("plain") << "10" << qint64(10);
        QTest::newRow("leading zero") << "07/12" << qint64(7);
        QTest::newRow("side and number") << "A1" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("only a total") << "/12" << qint64(-1);
        QTest::newRow("spaces") << " 3" << qint64(-1);
        QTest::newRow("too long for a number") << "99999999999999999999999" << qint64(-1);
    }

    void trackNumbers()
    {
        QFETCH(QString, tag);
        QFETCH(qint64, track);
        QCOMPARE(track_number(tag).value_or(-1), track);
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("mime");
        QTest::newRow("mp3") << "/a/b.mp3" << QByteArray("audio/mpeg");
        QTest::newRow("upper case") << "/a/B.FLAC" << QByteArray("audio/flac");
        QTest::newRow("opus") << "x.opus" << QByteArray("audio/ogg");
        QTest::newRow("aif") << "x.aif" << QByteArray("audio/aiff");
        QTest::newRow("dot in folder only") << "/a.mp3/readme" << QByteArray("application/octet-stream");
        QTest::newRow("unknown") << "x.mp4" << QByteArray("application/octet-stream");
    }

    void mimeTypes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, mime);
        QCOMPARE(mime_for(path), mime);
    }

    void sortOrder()
    {
        Json records = Json::array();
        auto add = [&records](const char* title, Json album, Json track) {
            records.push_back({{"title", title}, {"era", album}, {"track", track}});
        };
        add("ten", "Album", 10);
        add("two", "album", 2);
        add("side", "Album", nullptr);
        add("loose b", nullptr, nullptr);
        add("Loose a", nullptr, nullptr);
        add("twin", "B", 1);
        add("twin", "b", 1);
        records[5]["n"] = 1;
        records[6]["n"] = 2;
        std::vector<const Json*> refs;
        for (const Json& record : records)
            refs.push_back(&record);
        const std::vector<std::size_t> sorted = sorted_order(refs);
        QStringList order;
        for (const std::size_t i : sorted)
            order << text(records[i]["title"]);
        QCOMPARE(order, (QStringList{"Loose a", "loose b", "side", "two", "ten", "twin", "twin"}));
        QCOMPARE(records[sorted[5]]["n"].get<int>(), 1); // equal keys keep their scan order
    }

    // Times of many files are written with offsets kept per quarter hour; around zone changes, in
    // zones with half-hour rules and long before 1970 they must read as an exact conversion does.
    void localTimesMatchExactConversion_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("around");
        const auto utc = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
        };
        QTest::newRow("berlin, clocks forward") << QByteArray("Europe/Berlin") << utc(2026, 3, 29, 1, 0);
        QTest::newRow("berlin, clocks back") << QByteArray("Europe/Berlin") << utc(2026, 10, 25, 1, 0);
        QTest::newRow("lord howe, half-hour change")
            << QByteArray("Australia/Lord_Howe") << utc(2026, 4, 4, 15, 0);
        QTest::newRow("monrovia, odd offset until 1972")
            << QByteArray("Africa/Monrovia") << utc(1972, 1, 7, 0, 44).addSecs(30);
        QTest::newRow("new york, before 1970") << QByteArray("America/New_York") << utc(1965, 10, 31, 6, 0);
    }

    void localTimesMatchExactConversion()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, around);
        if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
            QSKIP("the zone database is not installed");
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        LocalTimes times;
        // Every second of the ten minutes around the change, in no particular order (as a scan meets
        // files), then across two hours.
        QStringList wrong;
        const auto check = [&](qint64 offset) {
            const QDateTime at = around.addSecs(offset);
            if (times.text(at) != created_text(at)) wrong << at.toString(Qt::ISODate);
        };
        for (int step = 0; step < 601; ++step)
            check(step * 257 % 601 - 300);
        for (int step = 0; step < 2 * 3600; step += 37)
            check(step - 3600);
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(' ')));
    }

    void loadIndex_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("count");
        QTest::newRow("missing") << QByteArray() << 0;
        QTest::newRow("not json") << QByteArray("[{\"id\": -1,") << 0;
        QTest::newRow("not a list") << QByteArray(R"({"id": -1})") << 0;
        QTest::newRow("entries without usable ids dropped")
            << QByteArray(R"([{"id": -1}, {"id": 5}, {"id": "-2"}, {"id": -3.5}, 7, {"id": -4}])") << 2;
    }

    void loadIndex()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, count);
        QTemporaryDir cache;
        if (!content.isEmpty()) QVERIFY(writeFile(cache.filePath("local.json"), content));
        QCOMPARE(int(load_index(cache.path()).size()), count);
    }

    void initTestCase()
    {
        m_pristine = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pristine->isValid());
        make({{"Album/01 Song.mp3", {"Second", "Zephra", "Album", "2/10", m_png, "image/png"}},
              {"Album/02.flac", {"Tenth", "Zephra", "Album", "10/10", m_jpeg}},
              {"Album/03.m4a", {"Side A", "Other", "album", "", m_jpeg}},
              {"Album/sub dir/deep one.ogg", {"Deep", "", "Album", "A1", {}}},
              {"demo.wav", {}},
              {"TRACK.MP3", {"", "", "", "", {}}},
              {"nul.opus", {QStringLiteral("abc") + QChar(0) + QStringLiteral("def"), "", "", "", {}}},
              {"long.flac", {"Long", QString(10000, QLatin1Char('x')), "", "", {}}}});
        if (QTest::currentTestFailed()) return;
        const QDir pristine(m_pristine->path());
        QVERIFY(QFile::copy(pristine.filePath("Album/02.flac"), pristine.filePath("clip.mp4")));
        QVERIFY(writeFile(pristine.filePath("cover.jpg"), m_jpeg));
        QVERIFY(writeFile(pristine.filePath("empty.flac"), {}));
        QVERIFY(writeFile(pristine.filePath("notes.ogg"), QByteArray("words, not sound\n").repeated(50)));
        QVERIFY(writeFile(pristine.filePath("truncated.flac"),
                          readFile(pristine.filePath("Album/02.flac")).left(300)));
    }

    void cleanup() { m_work.reset(); }

    void scanFindsEveryFileOnce()
    {
        QVERIFY(freshTree());
        const QStringList folders{m_root, inRoot("Album"), m_work->dir.filePath("missing"),
                                  inRoot("demo.wav")};
        const Json records = scan(folders, {m_cache, {}, {}, Json::array()});

        QStringList titles;
        for (const Json& record : records)
            titles << text(record["title"]);
        QCOMPARE(titles, (QStringList{"abc", "demo", "empty", "Long", "notes", "TRACK", "truncated", "Deep",
                                      "Side A", "Second", "Tenth"}));
        // The index file holds exactly what was returned, in the one-line layout.
        QCOMPARE(readFile(QDir(m_cache).filePath("local.json")), index_bytes(records));
        QVERIFY(!index_bytes(records).contains('\n'));

        const QStringList members{"id",       "local", "title", "author", "path",  "nativeUrl", "img",
                                  "localArt", "dur",   "len",   "cat",    "era",   "created",   "plays",
                                  "prod",     "eng",   "loc",   "rec",    "rel",   "prev",      "leaked",
                                  "leakType", "up",    "src",   "alt",    "disp",  "sub",       "lyr",
                                  "wt",       "est",   "size",  "track",  "folder"};
        for (const Json& record : records) {
            QCOMPARE(keysOf(record), members);
            const QString path = text(record["path"]);
            QCOMPARE(record["id"].get<qint64>(), local_id(path));
            QCOMPARE(text(record["folder"]), m_root); // found through the first folder listed
            QCOMPARE(record["size"].get<qint64>(), QFileInfo(path).size());
            QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                        .match(text(record["created"]))
                        .hasMatch());
            QCOMPARE(text(record["cat"]), QStringLiteral("local"));
        }

        const Json& second = *byTitle(records, "Second");
        QCOMPARE(text(second["author"]), QStringLiteral("Zephra"));
        QCOMPARE(text(second["era"]), QStringLiteral("Album"));
        QCOMPARE(second["track"].get<int>(), 2);
        QCOMPARE(second["dur"].get<int>(), 1);
        QCOMPARE(text(second["len"]), QStringLiteral("0:01"));
        QCOMPARE(text(second["nativeUrl"]),
                 QUrl::fromLocalFile(inRoot("Album/01 Song.mp3")).toString(QUrl::FullyEncoded));
        QVERIFY(text(second["nativeUrl"]).endsWith("01%20Song.mp3"));

        const Json& untagged = *byTitle(records, "demo");
        QCOMPARE(text(untagged["author"]), QStringLiteral("unknown artist"));
        QVERIFY(untagged["era"].is_null() && untagged["track"].is_null());
        QVERIFY(byTitle(records, "Side A")->at("track").is_null());
        QVERIFY(byTitle(records, "Deep")->at("track").is_null()); // "A1"
        QCOMPARE(byTitle(records, "Long")->at("author").get<std::string>().size(), size_t(10000));
        for (const char* broken : {"empty", "notes", "truncated"}) {
            const Json& record = *byTitle(records, broken);
            QCOMPARE(record["dur"].get<int>(), 0);
            QVERIFY(record["len"].is_null());
            QCOMPARE(text(record["author"]), QStringLiteral("unknown artist"));
        }

        // Covers: stored byte for byte under the id's name, whatever the picture's format.
        const QMap<QString, QByteArray> covers{{"Second", m_png}, {"Tenth", m_jpeg}, {"Side A", m_jpeg}};
        for (const Json& record : records) {
            const QString title = text(record["title"]);
            const QString cover = art_path(m_cache, record["id"].get<qint64>());
            QCOMPARE(record["localArt"].get<bool>(), covers.contains(title));
            QCOMPARE(QFile::exists(cover), covers.contains(title));
            if (covers.contains(title)) QCOMPARE(readFile(cover), covers.value(title));
        }
    }

    // Covers are written once per id: a rescan reuses them and does not pick up a changed picture.
    void rescanKeepsCoverFiles()
    {
        QVERIFY(freshTree());
        const QString song = inRoot("Album/02.flac");
        const QString cover = art_path(m_cache, local_id(song));
        scan({m_root}, {m_cache, {}, {}, Json::array()});
        QCOMPARE(readFile(cover), m_jpeg);
        QVERIFY(writeTags(song, {"Tenth", "Zephra", "Album", "10/10", m_png}));
        const Json records = scan({m_root}, {m_cache, {}, {}, Json::array()});
        QCOMPARE(readFile(cover), m_jpeg);
        QVERIFY(byTitle(records, "Tenth")->at("localArt").get<bool>());

        // A cover file that cannot be written leaves the song without one.
        QVERIFY(QFile::remove(cover));
        QVERIFY(QDir().mkpath(cover)); // a folder where the file would go
        const Json again = scan({m_root}, {m_cache, {}, {}, Json::array()});
        QVERIFY(!byTitle(again, "Tenth")->at("localArt").get<bool>());
        QVERIFY(QDir(cover).removeRecursively());
    }

    // Given the last index, a file with the same path, size, time written and change time keeps its
    // record with its tags unread; anything else about it is looked at again.
    void rescanKeepsRecordsOfUnchangedFiles()
    {
        QVERIFY(freshTree());
        const Json first = scan({m_root}, {m_cache, {}, {}, Json::array()});
        const QStringList album{"01 Song.mp3", "02.flac", "03.m4a"};
        Json kept;
        {
            ReadWatch reads(inRoot("Album"));
            kept = scan({inRoot("Album"), m_root}, {m_cache, {}, {}, first});
            QCOMPARE(reads.names(), QStringList());
            QCOMPARE(text(byTitle(kept, "Tenth")->at("folder")), inRoot("Album")); // renewed
        }

        // A same-length retag with the old time put back still changes the change time.
        QVERIFY(retagKeepingSizeAndTime(inRoot("Album/02.flac"), "Tanth"));
        {
            ReadWatch reads(inRoot("Album"));
            const Json again = scan({m_root}, {m_cache, {}, {}, kept});
            QCOMPARE(reads.names(), QStringList{"02.flac"});
            QVERIFY(byTitle(again, "Tanth") && !byTitle(again, "Tenth"));
        }
        // The stamps now vouch for the new record, so an older list cannot pass for current.
        const Json current = scan({m_root}, {m_cache, {}, {}, kept});
        QVERIFY(byTitle(current, "Tanth"));

        // Without the stamps nothing vouches for any record: every file is read again.
        QVERIFY(QFile::remove(QDir(m_cache).filePath("localstamps.json")));
        {
            ReadWatch reads(inRoot("Album"));
            scan({m_root}, {m_cache, {}, {}, current});
            QCOMPARE(reads.names(), album);
        }

        // A cover gone from the cache is taken from the file again.
        const QString cover = art_path(m_cache, local_id(inRoot("Album/01 Song.mp3")));
        QVERIFY(QFile::remove(cover));
        const Json again = scan({m_root}, {m_cache, {}, {}, current});
        QVERIFY(byTitle(again, "Second")->at("localArt").get<bool>());
        QCOMPARE(readFile(cover), m_png);
    }

    // Where the system keeps no change time (Windows), size and time written decide alone: the same
    // retag goes unnoticed, and no stamps are kept.
    void withoutChangeTimesSizeAndTimeDecide()
    {
        QVERIFY(freshTree());
        const auto none = [](const fs::path&) { return std::optional<std::int64_t>(); };
        const Json first = scan({m_root}, {m_cache, {}, {}, Json::array()});
        QVERIFY(QFile::exists(QDir(m_cache).filePath("localstamps.json")));
        QVERIFY(retagKeepingSizeAndTime(inRoot("Album/02.flac"), "Tanth"));
        const Json kept = scan({m_root}, {m_cache, {}, {}, first, {}, none});
        QVERIFY(byTitle(kept, "Tenth"));
        QVERIFY(!QFile::exists(QDir(m_cache).filePath("localstamps.json")));
    }

    void replacedScanDoesNotWriteTheIndex()
    {
        QVERIFY(freshTree());
        QTemporaryDir cache;
        QVERIFY(writeFile(cache.filePath("local.json"), "[]"));
        int reports = 0;
        const Json records = scan(
            {inRoot("Album")}, {cache.path(), [] { return false; }, [&](int) { ++reports; }, Json::array()});
        QCOMPARE(int(records.size()), 4);
        QCOMPARE(readFile(cache.filePath("local.json")), QByteArray("[]"));

        // Nothing found is still written: an empty list replaces the old one.
        scan({}, {cache.path(), {}, {}, Json::array()});
        QCOMPARE(readFile(cache.filePath("local.json")), QByteArray("[]"));
        QVERIFY(QFileInfo(cache.filePath("localart")).isDir());
    }

    // Gigabytes with nothing of their format at the start (sparse here: no disk used, and quick) are
    // listed by their name without TagLib hunting through them; so is a tag with no audio after it.
    void fileThatDoesNotStartAsItsFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("zeros as mp3") << "silence.mp3" << QByteArray();
        QTest::newRow("zeros as flac") << "silence.flac" << QByteArray();
        QTest::newRow("zeros as m4a") << "silence.m4a" << QByteArray();
        QTest::newRow("zeros as ogg") << "silence.ogg" << QByteArray();
        QTest::newRow("an id3 tag, then zeros")
            << "tagged silence.mp3" << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    }
    void fileThatDoesNotStartAsItsFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("music"));
        QFile file(dir.filePath("music/" + name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(head) == head.size());
        QVERIFY(file.resize(3LL << 30));
        file.close();
        const Json records = scan({dir.filePath("music")}, {dir.filePath("cache"), {}, {}, Json::array()});
        QCOMPARE(int(records.size()), 1);
        QCOMPARE(records[0]["title"].get<std::string>(), QFileInfo(name).completeBaseName().toStdString());
        QCOMPARE(records[0]["author"].get<std::string>(), "unknown artist");
        QCOMPARE(records[0]["dur"].get<int>(), 0);
        QCOMPARE(records[0]["size"].get<qint64>(), 3LL << 30);
    }
};

QTEST_GUILESS_MAIN(TestLocalMusic)
#include "tst_local_music.moc"

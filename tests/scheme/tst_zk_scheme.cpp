/*
 * Checks how the handler of zk: addresses turns a URL into a reply with a status, body or open
 * file, MIME type and error text. A fixture tree is built once; each test then creates a handler
 * on its ui folder, passes in small lambdas as data providers and calls resolve() directly, so no
 * web engine is involved. Three outcomes are kept apart: Ok, NotFound for things that are not
 * there or not allowed, and Failed for bad ids, throwing providers and promised files that cannot
 * be opened. The log test relies on logging having been set up in initTestCase.
 */
#include "logging.h"
#include "test_files.h"
#include "zk_scheme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <stdexcept>

namespace {

// A failed QVERIFY2 returns from this helper only: the test is marked as failed, but the caller
// goes on with its next line. The file is flushed and closed when the function ends.
void writeFixture(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

} // namespace

// The served folder is root/ui. Beside it lie outside.txt, song.flac and ui-private, which do
// exist, so a NotFound for a path leading there comes from the containment rule and not from a
// missing file.
class TestZkScheme : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    QTemporaryDir logDir;
    QString ui;
    QString songFile; // a downloaded or local song on disk, outside the ui folder

    QString inRoot(const QString& name) const { return root.filePath(name); }

private slots:
    // The folders must exist before the fixtures are written into them, and the ui path must be
    // set before the tests and their data functions use it.
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QVERIFY(logDir.isValid());
        ui = inRoot("ui");
        QDir top(root.path());
        QVERIFY(top.mkpath("ui/sub"));
        // The path root/ui-private starts with the same characters as root/ui, so a plain prefix
        // comparison without the separator would take it for a part of the served folder.
        QVERIFY(top.mkpath("ui-private"));
        writeFixture(ui + "/index.html", "<!doctype html><title>home</title>");
        writeFixture(ui + "/app.js", "console.log('app');");
        writeFixture(ui + "/style.css", "body{}");
        writeFixture(ui + "/cover.jpeg", "\xFF\xD8\xFF\xE0 jpeg");
        writeFixture(ui + "/clip.mp3", "ID3 mp3");
        writeFixture(ui + "/notes.zzqx", "unknown kind");
        writeFixture(ui + "/Logo.PNG", "\x89PNG");
        writeFixture(ui + "/empty.json", "");
        // This decoy differs from the script built into Qt, so webChannelScriptComesFromQtResource
        // can tell which of the two was served.
        writeFixture(ui + "/qwebchannel.js", "// a ui file that must never be served");
        writeFixture(ui + "/sub/page.html", "<p>sub</p>");
        writeFixture(inRoot("outside.txt"), "outside");
        writeFixture(inRoot("ui-private/secret.txt"), "secret");
        songFile = inRoot("song.flac");
        writeFixture(songFile, "fLaC song");
        // One link points to a file within ui and two lead out of it. A handler has to judge the
        // resolved target, since all three link paths themselves lie inside the folder.
        QVERIFY(QFile::link(ui + "/index.html", ui + "/alias.html"));
        QVERIFY(QFile::link(inRoot("outside.txt"), ui + "/escape.txt"));
        QVERIFY(QFile::link(root.path(), ui + "/escape-dir"));
        logging::setup_logging(false, logDir.path());
    }

    // Runs after the last test while logDir still exists, as the temporary folders are removed
    // only when the test object is destroyed.
    void cleanupTestCase() { logging::shutdownForTests(); }

    // The Ok rows name the file whose bytes must come back; the missing rows leave file and MIME
    // type empty. An address with no path or a single slash stands for index.html.
    void uiFiles_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("file"); // below the ui folder, for Ok rows
        QTest::addColumn<QByteArray>("mime");

        const int ok = SchemeReply::Ok;
        const int missing = SchemeReply::NotFound;
        const QByteArray html = "text/html; charset=utf-8";
        QTest::newRow("bare origin") << "zk://app" << ok << "index.html" << html;
        QTest::newRow("root slash") << "zk://app/" << ok << "index.html" << html;
        QTest::newRow("query and fragment ignored")
            << "zk://app/index.html?selftest=1#top" << ok << "index.html" << html;
        QTest::newRow("js") << "zk://app/app.js" << ok << "app.js"
                            << QByteArray("application/javascript; charset=utf-8");
        QTest::newRow("css") << "zk://app/style.css" << ok << "style.css"
                             << QByteArray("text/css; charset=utf-8");
        // The extension is looked up without regard to case, so PNG gives the same type as png.
        QTest::newRow("table extension in any case")
            << "zk://app/Logo.PNG" << ok << "Logo.PNG" << QByteArray("image/png");
        QTest::newRow("empty file is served")
            << "zk://app/empty.json" << ok << "empty.json" << QByteArray("application/json; charset=utf-8");
        QTest::newRow("jpeg from mime database")
            << "zk://app/cover.jpeg" << ok << "cover.jpeg" << QByteArray("image/jpeg");
        QTest::newRow("mp3 from mime database")
            << "zk://app/clip.mp3" << ok << "clip.mp3" << QByteArray("audio/mpeg");
        // An extension that nothing recognises is still served, with the generic binary type
        // instead of an error.
        QTest::newRow("unknown extension")
            << "zk://app/notes.zzqx" << ok << "notes.zzqx" << QByteArray("application/octet-stream");
        QTest::newRow("sub-folder") << "zk://app/sub/page.html" << ok << "sub/page.html" << html;
        QTest::newRow("dots that stay inside") << "zk://app/sub/../index.html" << ok << "index.html" << html;
        // The link resolves to index.html in the same folder, so the expected body is that of the
        // target.
        QTest::newRow("link that stays inside") << "zk://app/alias.html" << ok << "index.html" << html;
        QTest::newRow("doubled leading slash") << "zk://app//index.html" << ok << "index.html" << html;

        QTest::newRow("other host") << "zk://other/index.html" << missing << "" << QByteArray();
        QTest::newRow("missing file") << "zk://app/nothing.html" << missing << "" << QByteArray();
        QTest::newRow("folder") << "zk://app/sub" << missing << "" << QByteArray();
        QTest::newRow("folder with slash") << "zk://app/sub/" << missing << "" << QByteArray();
        // Unlike the single slash, a doubled one is not replaced by index.html. It names the ui
        // folder itself, and folders are not served.
        QTest::newRow("ui folder itself") << "zk://app//" << missing << "" << QByteArray();
        QTest::newRow("climb by dots") << "zk://app/../outside.txt" << missing << "" << QByteArray();
        QTest::newRow("climb by encoded dots")
            << "zk://app/%2e%2e/outside.txt" << missing << "" << QByteArray();
        // %2f is a slash only after decoding: sub/../../outside.txt climbs from ui/sub to root and
        // reaches an existing file. Containment therefore has to be checked on the decoded path.
        QTest::newRow("climb by encoded slashes")
            << "zk://app/sub/..%2f..%2foutside.txt" << missing << "" << QByteArray();
        QTest::newRow("climb into folder sharing the prefix")
            << "zk://app/..%2fui-private%2fsecret.txt" << missing << "" << QByteArray();
        QTest::newRow("link to a file outside") << "zk://app/escape.txt" << missing << "" << QByteArray();
        QTest::newRow("link to a folder outside")
            << "zk://app/escape-dir/outside.txt" << missing << "" << QByteArray();
        // %00 decodes to a NUL character. Passed on as a C string, the path would end there and
        // open the existing index.html, so the whole request must be refused.
        QTest::newRow("nul in path") << "zk://app/index.html%00.png" << missing << "" << QByteArray();
    }

    void uiFiles()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QString, file);
        QFETCH(QByteArray, mime);
        // The catalog provider is a required argument but plays no part for plain files, so an
        // empty one will do.
        ZkSchemeHandler handler(ui, [] { return QByteArray(); });
        const SchemeReply reply = handler.resolve(QUrl(url));
        QCOMPARE(int(reply.status), status);
        QCOMPARE(reply.mime, mime);
        // Only Ok rows have a file to compare with; for the others the file column is empty and
        // the path would name the folder.
        if (status == SchemeReply::Ok) QCOMPARE(reply.body, readFile(ui + "/" + file));
    }

    // Without its folder the handler must not fall back to serving paths from the file system root.
    void missingUiFolderServesNothing()
    {
        ZkSchemeHandler handler(inRoot("no-such-ui"), [] { return QByteArray(); });
        // inRoot() returns an absolute path, so the second address has a doubled slash followed by
        // the full path of a file that exists. Its absence therefore cannot be the reason for
        // NotFound.
        for (const QString& url : {QString("zk://app/"), "zk://app/" + inRoot("outside.txt")})
            QCOMPARE(int(handler.resolve(QUrl(url)).status), int(SchemeReply::NotFound));
    }

    void webChannelScriptComesFromQtResource()
    {
        // The leading colon makes QFile read from the resources compiled into the program or its
        // libraries, not from disk.
        QFile resource(":/qtwebchannel/qwebchannel.js");
        QVERIFY2(resource.open(QIODevice::ReadOnly), "the Qt WebChannel resource is not available");
        const QByteArray script = resource.readAll();
        QVERIFY(script.contains("QWebChannel"));

        ZkSchemeHandler handler(ui, [] { return QByteArray(); });
        const SchemeReply reply = handler.resolve(QUrl("zk://app/qwebchannel.js"));
        QCOMPARE(int(reply.status), int(SchemeReply::Ok));
        QCOMPARE(reply.body, script);
        QCOMPARE(reply.mime, QByteArray("application/javascript; charset=utf-8"));
    }

    void catalogFollowsProviderWithoutCopy()
    {
        QByteArray served;
        // The lambda captures served by reference, so later assignments reach the handler without
        // building a new one.
        ZkSchemeHandler handler(ui, [&served] { return served; });
        const QUrl url("zk://app/__data/catalog.json");
        // An empty catalog counts as not available yet. The lyrics index differs: without a
        // provider it answers Ok with an empty object.
        QCOMPARE(int(handler.resolve(url).status), int(SchemeReply::NotFound));

        served = R"({"version":1,"songs":[]})";
        SchemeReply reply = handler.resolve(url);
        QCOMPARE(int(reply.status), int(SchemeReply::Ok));
        QCOMPARE(reply.mime, QByteArray("application/json; charset=utf-8"));
        QCOMPARE(reply.body, served);
        // QByteArray shares its buffer between copies until one is modified, so equal pointers
        // prove that the bytes were passed through. constData() is needed on served, because a
        // non-const data() would detach it and change the address.
        QVERIFY2(reply.body.constData() == served.constData(), "catalog bytes were copied");

        // The second request must show the new content, so the provider has to be asked again each
        // time and its result not cached.
        served = R"({"version":2,"songs":[{"id":1}]})";
        reply = handler.resolve(url);
        QCOMPARE(reply.body, served);
    }

    void lyricsIndex()
    {
        const QUrl url("zk://app/__data/lyrics_index.json");
        ZkSchemeHandler without(ui, [] { return QByteArray(); });
        SchemeReply reply = without.resolve(url);
        QCOMPARE(int(reply.status), int(SchemeReply::Ok));
        QCOMPARE(reply.body, QByteArray(R"({"songs":{}})"));
        QCOMPARE(reply.mime, QByteArray("application/json; charset=utf-8"));

        const QByteArray index = R"({"songs":{"7":{"v":1}}})";
        // The providers are told apart by position: catalog second, files fourth, lyrics index
        // fifth. The empty braces leave the file provider unset.
        ZkSchemeHandler with(
            ui, [] { return QByteArray(); }, nullptr, {}, [&index] { return index; });
        reply = with.resolve(url);
        QCOMPARE(int(reply.status), int(SchemeReply::Ok));
        QCOMPARE(reply.body, index);
    }

    // The route alone decides the sign of the key, and a minus in the address is ignored: 42 and
    // -42 both give 42 under __dl and -42 under __local. The art flag is set only for __localart.
    void fileRoutes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("key");
        QTest::addColumn<bool>("art");

        QTest::newRow("download with extension") << "zk://app/__dl/42.mp3" << qint64(42) << false;
        QTest::newRow("download bare id") << "zk://app/__dl/42" << qint64(42) << false;
        QTest::newRow("download negative id") << "zk://app/__dl/-42" << qint64(42) << false;
        QTest::newRow("download id up to first dot") << "zk://app/__dl/42.tar.gz" << qint64(42) << false;
        QTest::newRow("local positive id") << "zk://app/__local/42" << qint64(-42) << false;
        QTest::newRow("local negative id") << "zk://app/__local/-42.flac" << qint64(-42) << false;
        QTest::newRow("local art") << "zk://app/__localart/-7.jpg" << qint64(-7) << true;
        // This magnitude, 2^63 - 1, is the largest that fits in a qint64 both as a positive and as
        // a negative key.
        QTest::newRow("largest id") << "zk://app/__dl/-9223372036854775807" << qint64(9223372036854775807LL)
                                    << false;
    }

    void fileRoutes()
    {
        QFETCH(QString, url);
        QFETCH(qint64, key);
        QFETCH(bool, art);
        QList<std::pair<qint64, bool>> asked;
        auto provider = [&](qint64 k, bool a) -> std::optional<LocalFile> {
            asked.append({k, a});
            // The same FLAC file is returned for each route, so the MIME type must come from the
            // provider: 42.mp3 is still answered as audio/flac.
            return LocalFile{songFile, "audio/flac"};
        };
        ZkSchemeHandler handler(
            ui, [] { return QByteArray(); }, nullptr, provider);
        const SchemeReply reply = handler.resolve(QUrl(url));
        QCOMPARE(int(reply.status), int(SchemeReply::Ok));
        // Files are handed over open, never read into the reply.
        QVERIFY(reply.body.isEmpty());
        QVERIFY(reply.file && reply.file->isOpen());
        // Reading the full content also shows that the file is handed over positioned at its
        // start.
        QCOMPARE(reply.file->readAll(), QByteArray("fLaC song"));
        QCOMPARE(reply.mime, QByteArray("audio/flac"));
        // Comparing the whole list checks that the provider was called exactly once and with the
        // right pair. The extra parentheses keep the commas from splitting the macro's arguments.
        QCOMPARE(asked, (QList<std::pair<qint64, bool>>{{key, art}}));
    }

    // The text between the route and the first dot must be a number as a whole, so .mp3 leaves an
    // empty id and 4a2 is not cut down to 4.
    void badIdsFail_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("not a number") << "zk://app/__local/abc";
        QTest::newRow("empty id") << "zk://app/__dl/";
        QTest::newRow("only an extension") << "zk://app/__dl/.mp3";
        QTest::newRow("digits then letters") << "zk://app/__dl/4a2";
        // %20 decodes to a space. Qt's own number parsing skips surrounding whitespace, so relying
        // on it alone would accept this id as 42.
        QTest::newRow("space") << "zk://app/__dl/%2042";
        QTest::newRow("too large") << "zk://app/__dl/99999999999999999999";
        // The value itself fits in a qint64, but its magnitude, 2^63, is one more than the maximum
        // and cannot be stored as a positive number.
        QTest::newRow("magnitude beyond the key range") << "zk://app/__localart/-9223372036854775808";
    }

    void badIdsFail()
    {
        QFETCH(QString, url);
        bool asked = false;
        ZkSchemeHandler handler(
            ui, [] { return QByteArray(); }, nullptr,
            [&](qint64, bool) {
                asked = true;
                // An empty result from the provider would lead to NotFound, so the Failed status
                // expected below can only come from the id check.
                return std::optional<LocalFile>();
            });
        const SchemeReply reply = handler.resolve(QUrl(url));
        QCOMPARE(int(reply.status), int(SchemeReply::Failed));
        QVERIFY(!reply.error.isEmpty());
        QVERIFY(!asked);
    }

    void fileRouteOutcomes()
    {
        const QUrl url("zk://app/__dl/5");
        // Having no file provider and having one that knows no such file give the same answer,
        // NotFound, and neither is treated as an error.
        ZkSchemeHandler noProvider(ui, [] { return QByteArray(); });
        QCOMPARE(int(noProvider.resolve(url).status), int(SchemeReply::NotFound));

        ZkSchemeHandler nothing(
            ui, [] { return QByteArray(); }, nullptr,
            [](qint64, bool) { return std::optional<LocalFile>(); });
        QCOMPARE(int(nothing.resolve(url).status), int(SchemeReply::NotFound));

        // The provider vouched for the file, so a file gone since then is a failure, not a miss.
        ZkSchemeHandler gone(
            ui, [] { return QByteArray(); }, nullptr,
            [this](qint64, bool) {
                return std::optional<LocalFile>({inRoot("gone.mp3"), "audio/mpeg"});
            });
        const SchemeReply reply = gone.resolve(url);
        QCOMPARE(int(reply.status), int(SchemeReply::Failed));
        QVERIFY2(reply.error.contains("gone.mp3"), qPrintable(reply.error));
    }

    void providerFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("catalog") << "zk://app/__data/catalog.json";
        QTest::newRow("lyrics index") << "zk://app/__data/lyrics_index.json";
        QTest::newRow("local file") << "zk://app/__local/3";
    }

    void providerFailures()
    {
        QFETCH(QString, url);
        // The two kinds of exception differ on purpose of coverage: this one derives from
        // std::exception, while the file provider throws a plain int, which only a catch-all
        // handler stops.
        auto boom = []() -> QByteArray { throw std::runtime_error("provider boom"); };
        ZkSchemeHandler handler(
            ui, boom, nullptr, [](qint64, bool) -> std::optional<LocalFile> { throw 7; }, boom);
        const SchemeReply reply = handler.resolve(QUrl(url));
        QCOMPARE(int(reply.status), int(SchemeReply::Failed));
        QVERIFY2(reply.error.contains("provider failed"), qPrintable(reply.error));
    }

    void failuresAreLoggedNotFoundIsNot()
    {
        const QString logPath = logDir.filePath("app.log");
        // Earlier tests have already written failures to the same log, so only the bytes after
        // this size belong to the requests below.
        const qsizetype before = readFile(logPath).size();
        ZkSchemeHandler handler(
            ui, [] { return QByteArray(); }, nullptr,
            [](qint64, bool) { return std::optional<LocalFile>(); });
        // Only the first address fails, by its bad id. The others are misses: a wrong host, an
        // absent file, an empty catalog and an id the provider does not know.
        for (const char* url : {"zk://app/__local/abc", "zk://other/index.html", "zk://app/nothing.html",
                                "zk://app/__data/catalog.json", "zk://app/__local/4"})
            handler.resolve(QUrl(url));

        QByteArrayList written;
        // Splitting at newlines leaves an empty piece after the last one, which must not be
        // counted as an entry.
        for (const QByteArray& line : readFile(logPath).mid(before).split('\n'))
            if (!line.isEmpty()) written.append(line);
        // The log is read straight after the requests, so the entry has to be in the file by the
        // time resolve() returns.
        QCOMPARE(written.size(), 1);
        QVERIFY2(
            written.first().contains(" ERROR   sonveyplayer.scheme: scheme error for zk://app/__local/abc: "),
            written.first().constData());
        QVERIFY(written.first().contains("abc"));
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestZkScheme)
#include "tst_zk_scheme.moc"

/*
 * Serves a small page, a JSON catalog and a silent WAV through ZkSchemeHandler and checks what
 * scripts in a real QWebEnginePage get back. main registers the scheme before the application
 * object exists; initTestCase then writes the files, installs the handler on a profile and loads
 * the page. The tests share that one loaded page and query it through evaluate, which turns an
 * asynchronous script result into a blocking call. The handler reads the catalog and the song
 * through callbacks into the test object, so a changed member shows up in the next request.
 */
#include "zk_scheme.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {

// 16-bit stereo PCM at 44.1 kHz of silence: about 10 MB a minute, written in one go.
void writeSilentWav(const QString& path, int seconds)
{
    // A frame is two channels of two bytes, so 300 seconds make 300 * 44100 * 4 = 52,920,000
    // bytes, well within the 32-bit size field.
    const quint32 dataSize = quint32(seconds) * 44100 * 4;
    QByteArray header;
    auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36.
    u32(36 + dataSize);
    header.append("WAVEfmt ");
    // The format block is 16 bytes: PCM, two channels, sample rate, bytes per second, bytes per
    // frame, bits per sample.
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    header.append("data");
    u32(dataSize);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(header);
    // Growing the file fills it with zeros, which are silence in signed 16-bit samples, so no
    // sample buffer is needed.
    QVERIFY(file.resize(header.size() + dataSize));
}

} // namespace

// The handler under a real page: registration, job replies and failures as the page's scripts see them.
class TestZkSchemePage : public QObject
{
    Q_OBJECT

    QTemporaryDir ui;
    // The non-ASCII letter shows whether the bytes reach the page as UTF-8.
    QByteArray catalog = R"({"version":3,"songs":[{"id":1,"title":"é"}]})";
    QString longSong; // a WAV of several minutes, served as a local song
    int songRequests = 0;
    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* page = nullptr;

    // Runs the event loop until the script's callback arrives. After 10 seconds it returns the
    // text "timed out", so the caller's comparison fails with a readable value.
    QVariant evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000)) return QStringLiteral("timed out");
        return result;
    }

    // Synchronous XHR keeps the check in one round trip; fetch() of the scheme is unavailable on Qt 6.4.
    QString get(const QString& path)
    {
        // A failed request makes send() throw and gives "error"; an answered one gives status,
        // content type and body, separated by spaces.
        return evaluate(QStringLiteral("(() => { const x = new XMLHttpRequest(); x.open('GET', '%1', false);"
                                       " try { x.send(); } catch (e) { return 'error'; }"
                                       " return x.status + ' ' + x.getResponseHeader('content-type') + ' '"
                                       " + x.responseText; })()")
                            .arg(path))
            .toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ui.isValid());
        QFile index(ui.filePath("index.html"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("<!doctype html><meta charset=utf-8><title>fixture</title>"
                    "<script src=\"qwebchannel.js\"></script>");
        index.close();

        longSong = ui.filePath("long.wav");
        writeSilentWav(longSong, 300);

        profile = new QWebEngineProfile(this);
        // The page's /__local/5.wav arrives here as key -5. Other keys and requests for art get no
        // file.
        auto localFile = [this](qint64 key, bool art) -> std::optional<LocalFile> {
            if (key != -5 || art) return std::nullopt;
            ++songRequests;
            return LocalFile{longSong, "audio/wav"};
        };
        profile->installUrlSchemeHandler(SCHEME,
                                         new ZkSchemeHandler(
                                             ui.path(), [this] { return catalog; }, profile, localFile));
        page = new QWebEnginePage(profile, profile);
        // Without this, play() called from a script with no click before it could be rejected, and
        // the seek test with it.
        page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        // The spy exists before load() so that the signal cannot be missed.
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->load(QUrl("zk://app/index.html?selftest=1"));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), true);
    }

    void pageLoadsWithItsScripts()
    {
        QCOMPARE(page->title(), QStringLiteral("fixture"));
        QCOMPARE(evaluate("typeof QWebChannel").toString(), QStringLiteral("function"));
    }

    void catalogBytesReachThePage()
    {
        QCOMPARE(get("/__data/catalog.json"),
                 "200 application/json; charset=utf-8 " + QString::fromUtf8(catalog));
        // The new bytes must show without a reload, and the full URL must reach the same resource
        // as the bare path did.
        catalog = R"({"version":4,"songs":[]})";
        QCOMPARE(get("zk://app/__data/catalog.json"),
                 "200 application/json; charset=utf-8 " + QString::fromUtf8(catalog));
    }

    void unansweredRequestsFailInThePage()
    {
        QCOMPARE(get("/nothing.html"), QStringLiteral("error"));
        QCOMPARE(get("/__local/abc"), QStringLiteral("error"));
    }

    // The page's player reads a long local file as it goes and can jump far ahead in it.
    void longLocalFileSeeks()
    {
        // The steps chain through events: metadata, jump to 280, play, then a look at the position
        // 700 ms later. The result goes into window.seekResult because runJavaScript does not wait
        // for a promise; the closing 0 gives it a plain value to return.
        const QString script = QStringLiteral(
            "window.seekResult = ''; new Promise(done => { const a = new Audio(); a.muted = true;"
            " a.onerror = () => done('error ' + (a.error && a.error.code));"
            " a.onloadedmetadata = () => { a.currentTime = 280; };"
            " a.onseeked = () => a.play().then(() => setTimeout(() => done('seeked ' + Math.round(a.duration)"
            "   + ' ' + (a.currentTime >= 280 ? 'ahead' : 'behind ' + a.currentTime)), 700),"
            "   e => done('play failed ' + e));"
            " a.src = '/__local/5.wav'; }).then(r => { window.seekResult = r; }); 0");
        evaluate(script);
        QString result;
        (void)QTest::qWaitFor([&] { return !(result = evaluate("window.seekResult").toString()).isEmpty(); },
                              20000);
        QCOMPARE(result, QStringLiteral("seeked 300 ahead"));
        // The engine may split its reading into several requests, so just a lower bound is
        // checked.
        QVERIFY(songRequests >= 1);
    }

    void cleanupTestCase()
    {
        // The page has to go before its profile, which lives on as a child of the test object.
        delete page;
        page = nullptr;
    }
};

int main(int argc, char** argv)
{
    // Qt WebEngine wants custom schemes registered, and the context sharing attribute set, before
    // the application object is created.
    register_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestZkSchemePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zk_scheme_page.moc"

/*
 * Runs the built player as a child process and judges it from outside, by exit code, output
 * streams, log and the files it leaves. Before each case `init` lays out a fresh temporary folder
 * with a copy of the executable and a fixture page. `start` launches that copy with its data
 * folder redirected into the same temporary folder, waits for it to end and returns a `Run`. A
 * case that needs another page, a manifest or older data must write it before it calls `start`,
 * and reads the results through `data()` and `logLines()` afterwards.
 */
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A page that opens the web channel, logs a line and reports its self-test verdict.
QByteArray selftestPage(const QByteArray& verdictScript)
{
    // The script is pasted unchanged into the channel callback, so it runs only once the web
    // channel is up. With an empty script the page loads and logs but never sets a result. The
    // markup holds no line break, which is why its console messages are located at `index.html:1`.
    return "<!doctype html><html><head><title>fixture</title>"
           "<style>html,body{margin:0;height:100%;background:#3a6ea5;color:#fff}</style>"
           "<script src=\"qwebchannel.js\"></script></head><body><h1>fixture page</h1><script>"
           "console.log('fixture says hello');"
           "new QWebChannel(qt.webChannelTransport, function () {" +
           verdictScript + "});</script></body></html>";
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each case and each data row, so no row sees the log or files of
    // the one before. If a check fails here, the case itself is not run.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // Also creates `bin`, which has to exist before the copy because `QFile::copy` makes no
        // folders.
        QVERIFY(QDir().mkpath(bin() + "/ui"));
        QVERIFY(QFile::copy(testsupport::runPath("/sonveyplayer"), bin() + "/sonveyplayer"));
        QFile::setPermissions(bin() + "/sonveyplayer",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writePage(selftestPage("window.__selftestResult = {ok: true, checks: ['channel']};"));
    }

    void helpPrintsUsageAndStartsTheLog()
    {
        const Run run = start({"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith("usage: sonveyplayer [-h]"));
        QVERIFY(run.out.contains("JavaScript to run after load (dev)"));
        const QStringList log = logLines();
        QVERIFY(!log.isEmpty());
        // The pieces join into one pattern anchored at both ends, so an extra, missing or
        // reordered flag fails. It is matched against the first log line, so nothing may be logged
        // earlier.
        QVERIFY2(QRegularExpression(
                     R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO    sonveyplayer: chromium flags: )"
                     R"(--autoplay-policy=no-user-gesture-required )"
                     R"(--disable-features=TranslateUI,HardwareMediaKeyHandling --js-flags=--expose-gc )"
                     R"(--enable-gpu-rasterization$)")
                     .match(log.first())
                     .hasMatch(),
                 qPrintable(log.first()));
        QVERIFY(QFile::exists(data() + "/logs/crash.log"));
        QVERIFY(QDir(data() + "/cache/details").exists());
    }

    // One build: the install layout alone makes a copy the release flavour, which keeps its log off
    // the console and reports the version its release was stamped with.
    void releaseFlavourFromTheInstallLayout_data()
    {
        QTest::addColumn<bool>("manifest");
        QTest::addColumn<QByteArray>("stamp");
        QTest::addColumn<bool>("consoleLog");
        QTest::addColumn<QString>("version");
        QTest::newRow("run tree") << false << QByteArray() << true << "2.1.1";
        // A version stamp counts only beside a manifest; alone it changes neither the version nor
        // the console log.
        QTest::newRow("run tree ignores a stamp") << false << QByteArray("2.2.0\n") << true << "2.1.1";
        QTest::newRow("installed copy") << true << QByteArray() << false << "2.1.1";
        QTest::newRow("installed release") << true << QByteArray("2.2.0\n") << false << "2.2.0";
        // The stamp begins like a version, but the text after it disqualifies the whole, and the
        // built-in 2.1.1 is reported instead.
        QTest::newRow("stamp that is no version") << true << QByteArray("2.2.0; rm -rf") << false << "2.1.1";
    }

    void releaseFlavourFromTheInstallLayout()
    {
        QFETCH(bool, manifest);
        QFETCH(QByteArray, stamp);
        QFETCH(bool, consoleLog);
        QFETCH(QString, version);
        if (manifest)
            writeFile(bin() + "/sonveyplayer.manifest", "# sonvey player install manifest 1\nsonveyplayer\n");
        // An empty stamp means no `version.txt` at all, not an empty one.
        if (!stamp.isEmpty()) writeFile(bin() + "/version.txt", stamp);
        const Run run = start({"--help"});
        QCOMPARE(run.exitCode, 0);
        // The line breaks on both sides demand a whole line, so `2.2.0` followed by more text
        // would not match.
        QVERIFY2(run.out.contains("\nsonvey player " + version.toUtf8() + "\n"), run.out.constData());
        QCOMPARE(run.err.contains("INFO    sonveyplayer: chromium flags: "), consoleLog);
        QVERIFY(!logLines().isEmpty());
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("non-integer delay")
            << QStringList{"--delay", "x"}
            << QByteArray("sonveyplayer: error: argument --delay DELAY: invalid int value: 'x'");
        QTest::newRow("unknown option")
            << QStringList{"--nope"} << QByteArray("sonveyplayer: error: unrecognized arguments: --nope");
    }

    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, error);
        const Run run = start(arguments);
        QCOMPARE(run.exitCode, 2);
        // Log lines may come before the usage text on stderr, so it may start the output or any
        // later line; the error must still come last.
        QVERIFY(run.err.contains("\nusage: sonveyplayer") || run.err.startsWith("usage: sonveyplayer"));
        QVERIFY2(run.err.trimmed().endsWith(error), run.err.constData());
    }

    // The uninstall window takes over before any start-up step: no data folder appears.
    void uninstallHandsOverToItsWindow()
    {
        const QString shot = m_dir->filePath("uninstall.png");
        const Run run = start({"--uninstall", "--uninstall-preview", "--shot", shot});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // An image that is missing or cannot be read has size 0 x 0, so this also proves that the
        // picture was written.
        QCOMPARE(QImage(shot).size(), QSize(812, 532));
        // `start` only passes this path on and creates nothing, so the folder would exist only if
        // the player had made it.
        QVERIFY(!QFileInfo::exists(appData()));
    }

    void previousProductIsAdoptedAndItsGpuChoiceHonoured()
    {
        QVERIFY(QDir().mkpath(appData() + "/ZephraKorrin"));
        QFile old(appData() + "/ZephraKorrin/library.json");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(R"({"settings": {"gpuOff": true}, "likes": [7]})");
        // Closing flushes the file to disk before the player looks for it.
        old.close();
        const Run run = start({"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(appData() + "/ZephraKorrin"));
        QVERIFY(QFile::exists(data() + "/library.json"));
        // The flags can only reflect `gpuOff` if the old library was adopted before they were put
        // together.
        QVERIFY(logLines().first().endsWith("--disable-gpu --disable-gpu-compositing"));
    }

    void presetChromiumFlagsAreKept()
    {
        const Run run = start({"--help"}, {{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --single-process"}});
        QCOMPARE(run.exitCode, 0);
        // Matching from the label to the end of the line shows that the preset replaces the
        // player's own flags rather than being added to them.
        QVERIFY(logLines().first().endsWith("chromium flags: --no-sandbox --single-process"));
    }

    void selftestVerdicts_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("member");
        QTest::newRow("ok") << QByteArray("window.__selftestResult = {ok: true, checks: ['channel']};") << 0
                            << "checks";
        QTest::newRow("ok false") << QByteArray("window.__selftestResult = {ok: false};") << 2 << "ok";
        // A result without `ok` counts as a failure, yet its other members must still reach the
        // report.
        QTest::newRow("no ok member")
            << QByteArray("window.__selftestResult = {checks: []};") << 2 << "checks";
        QTest::newRow("late result, still taken")
            << QByteArray("setTimeout(function () { window.__selftestResult = {ok: true, late: 1}; }, 2500);")
            << 0 << "late";
    }

    void selftestVerdicts()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, exitCode);
        QFETCH(QString, member);
        writePage(selftestPage(script));
        const Run run = start({"--selftest", "--no-gpu"});
        QCOMPARE(run.exitCode, exitCode);
        QFile report(data() + "/logs/selftest.json");
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        QVERIFY2(run.out.contains(text.trimmed()), run.out.constData());
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        QVERIFY(object.contains(member));
        QVERIFY(object.value("console_tail")
                    .toArray()
                    .contains(QStringLiteral("js[debug] fixture says hello (index.html:1)")));
        // One space of indentation, where Qt's own indented JSON uses four.
        QVERIFY(text.startsWith("{\n \""));
        QVERIFY(logLines().filter(QRegularExpression("INFO    sonveyplayer: ui loaded ok=True$")).size() ==
                1);
    }

    void screenshotIsNotBlank()
    {
        const QString shot = m_dir->filePath("shot.png");
        const Run run = start({"--screenshot", shot, "--delay", "1500", "--exit-after", "--no-gpu"});
        QCOMPARE(run.exitCode, 0);
        const QImage image(shot);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 1140 && image.height() >= 680);
        // The fixture's blue background must be in the picture.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // The fixture's #3a6ea5 is red 58 and blue 165, so it passes both limits, while a white
        // page fails on red 255 and a black one on blue 0.
        QVERIFY2(centre.blue() > 120 && centre.red() < 100, qPrintable(centre.name()));
        QVERIFY(
            logLines()
                .filter(QRegularExpression("sonveyplayer: screenshot saved -> .*shot.png \\(\\d+x\\d+\\)$"))
                .size() == 1);
    }

    // A page that never answers ends the run after a minute; runs only when SONVEY_SLOW_TESTS is set.
    void selftestTimesOut()
    {
        if (qEnvironmentVariableIsEmpty("SONVEY_SLOW_TESTS"))
            QSKIP("set SONVEY_SLOW_TESTS=1 to run the 60 s case");
        writePage(selftestPage(""));
        // The limit must exceed the player's own minute; otherwise `start` would kill it and
        // return -1 instead of 3.
        const Run run = start({"--selftest", "--no-gpu"}, {}, 120000);
        QCOMPARE(run.exitCode, 3);
        // All of stdout is parsed, so any text around the verdict would leave the object empty.
        const QJsonObject verdict = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(verdict.value("error").toString(), QStringLiteral("selftest timeout"));
        QVERIFY(!QFile::exists(data() + "/logs/selftest.json"));
    }

private:
    QString bin() const { return m_dir->filePath("bin"); }
    QString appData() const { return m_dir->filePath("appdata"); }
    QString data() const { return appData() + "/sonveyplayer"; }

    // A failed check here marks the case as failed but returns only from this helper. The file is
    // closed on return, so its content is on disk before `start`.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    void writePage(const QByteArray& html)
    {
        QFile page(bin() + "/ui/index.html");
        QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
        page.write(html);
    }

    QStringList logLines() const
    {
        QFile file(data() + "/logs/app.log");
        // A log that was never created reads as an empty list.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    Run start(const QStringList& arguments, const QList<QPair<QString, QString>>& extraEnv = {},
              int timeoutMs = 60000)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", appData());
        env.insert("USERPROFILE", m_dir->filePath("home"));
        // Removed before the extra variables go in, so a value from the developer's shell cannot
        // alter the expected flags while a case can still set its own.
        env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
        for (const auto& [name, value] : extraEnv)
            env.insert(name, value);
        process.setProcessEnvironment(env);
        process.start(bin() + "/sonveyplayer", arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            // Waits again so that the killed process has ended before its status and output are
            // read.
            process.waitForFinished();
        }
        // A crashed or killed run gives -1, which no case expects.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Replacing or destroying the object deletes the folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// No GUI application is needed here, since the windows belong to the child process and `QImage`
// works without one.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"

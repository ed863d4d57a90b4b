/*
 * Writes through the logging functions into a temporary folder and reads the log files back to
 * check layout, levels and rotation. Logging is set up once for the whole run, so the tests share
 * one log, and the thread test has to accept what the test before it wrote.
 */
#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// The level is padded to seven characters, followed by one space; CRITICAL has eight and runs
// over. A category adds one dotted word to the logger name.
const QRegularExpression kLine(QStringLiteral(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} (DEBUG  |INFO   |WARNING|ERROR  |CRITICAL) sonveyplayer(\.\w+)?: .*$)"));

// The newline ending the file leaves an empty last piece after the split, which is dropped so that
// counts mean real lines. An unreadable file gives an empty list.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        logging::setup_logging(false, m_dir.path());
    }

    // Runs after the last test, while m_dir and its folder still exist.
    void cleanupTestCase() { logging::shutdownForTests(); }

    void lineLayout_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        // 67 milliseconds must appear as 067, which checks the zero padding.
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5, 67));
        QTest::newRow("info padded") << int(logging::Level::Info)
                                     << "2026-01-02 03:04:05,067 INFO    sonveyplayer: hi";
        QTest::newRow("warning fills")
            << int(logging::Level::Warning) << "2026-01-02 03:04:05,067 WARNING sonveyplayer: hi";
        QTest::newRow("critical not cut")
            << int(logging::Level::Critical) << "2026-01-02 03:04:05,067 CRITICAL sonveyplayer: hi";
    }

    void lineLayout()
    {
        QFETCH(int, level);
        QFETCH(QString, expected);
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5, 67));
        QCOMPARE(logging::formatLine(at, logging::Level(level), "sonveyplayer", "hi"), expected);
    }

    void categoriesAndErrorLevelReachTheFile()
    {
        qCInfo(lcCatalog, "refreshed %d songs", 3);
        qCWarning(lcScheme, "careful");
        logging::error(lcBridge(), "failed: %s", "why");
        // The exception must not escape: it becomes a CRITICAL record, with its text on a line of
        // its own below.
        logging::runGuarded("worker 7", [] { throw std::runtime_error("boom"); });
        const QStringList lines = readLines(logFile());
        // Four records plus the "boom" line make five, and "boom" has no header to match kLine.
        // Lower bounds leave room for further lines.
        QVERIFY(lines.size() >= 5);
        QVERIFY(lines.filter(kLine).size() >= 4);
        QVERIFY(lines.filter(QRegularExpression("INFO    sonveyplayer.catalog: refreshed 3 songs$")).size() ==
                1);
        QVERIFY(lines.filter(QRegularExpression("WARNING sonveyplayer.scheme: careful$")).size() == 1);
        QVERIFY(lines.filter(QRegularExpression("ERROR   sonveyplayer.bridge: failed: why$")).size() == 1);
        // Searching a string list with a pattern needs the whole line to match, hence the leading
        // ".*".
        const int at = lines.indexOf(
            QRegularExpression(".*CRITICAL sonveyplayer: unhandled thread exception in worker 7$"));
        QVERIFY(at >= 0);
        QCOMPARE(lines.value(at + 1), QStringLiteral("boom"));
    }

    // Many threads at once: every line arrives whole, and rotation keeps at most three files under the cap.
    void threadsRotateWithoutInterleaving()
    {
        const QString payload(900, 'x');
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&payload, t] {
                // Debug records have to reach the file too, or none of the payload lines counted
                // below would exist.
                for (int i = 0; i < 1500; ++i)
                    qCDebug(lcLocal, "t%d %d %s", t, i, qPrintable(payload));
            });
        // The threads hold a reference to payload, and reading starts only once all of them have
        // ended.
        for (auto& thread : threads)
            thread.join();

        QVERIFY(!QFile::exists(logFile() + ".3"));
        int whole = 0;
        for (const QString& name : {logFile(), logFile() + ".1", logFile() + ".2"}) {
            QVERIFY2(QFile::exists(name), qPrintable(name));
            QVERIFY(QFileInfo(name).size() < logging::MAX_BYTES);
            for (const QString& line : readLines(name)) {
                // "boom" comes from the earlier test and is the one line allowed without a header.
                QVERIFY2(kLine.match(line).hasMatch() || line == QLatin1String("boom"),
                         qPrintable(line.left(80)));
                // Only unbroken records of this test end in the full payload; of the 6,000
                // written, more than 2,000 must survive.
                if (line.endsWith(payload)) ++whole;
            }
        }
        // 5.4 MB were written; the three files keep the newest part of it.
        QVERIFY(whole > 2000);
    }

private:
    QString logFile() const { return QDir(m_dir.path()).filePath("app.log"); }
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"

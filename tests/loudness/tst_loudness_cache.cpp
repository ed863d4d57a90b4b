/*
 * Checks a loudness cache that keeps one JSON object on disk, from song id to its lufs and peak
 * figures, oldest first. The tests build a LoudnessCache on a path in one temporary folder, feed
 * it JSON through add(), then compare text(), size() or the bytes on disk. add() answers with a
 * problem text, so an empty answer means the figures were taken and saved. The folder is shared by
 * the tests, which is why init() has to empty it before each of them.
 */
#include "loudness_cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

namespace {

// JSON written with single quotes, which read better in a C++ string.
QByteArray j(const char* text)
{
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class TestLoudnessCache : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(u"loudness.json"_s); }
    // QVERIFY expands to a plain return, so a failure here leaves only this helper: it is
    // recorded, but the calling test runs on.
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Gives bare file names, so a caller has to join them with the folder before opening one.
    QStringList setAside() const { return QDir(m_dir.path()).entryList({u"loudness.corrupt-*.json"_s}); }

private slots:
    // Qt Test calls this before each data row too, so a file saved by one row can't be loaded by
    // the next.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void keepsWhatItIsGiven_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("one song") << j("{'12':{'lufs':-9.5,'peak':-0.3}}")
                                  << j("{'12':{'lufs':-9.5,'peak':-0.3}}");
        QTest::newRow("local song, silence")
            << j("{'-4':{'lufs':null,'peak':null}}") << j("{'-4':{'lufs':null,'peak':null}}");
        QTest::newRow("two songs") << j("{'1':{'lufs':-10.0,'peak':-1.0},'2':{'lufs':-11.0,'peak':-2.0}}")
                                   << j("{'1':{'lufs':-10.0,'peak':-1.0},'2':{'lufs':-11.0,'peak':-2.0}}");
        // Ids must be nonzero whole numbers in their plain form, which rules out '0', 'x' and
        // '007'. Then a text for lufs, a figure of -900, a list and a missing peak each cost their
        // own entry only. '9' stays, without its extra member.
        QTest::newRow("bad entries skipped")
            << j("{'0':{'lufs':-9.0,'peak':0.0},'x':{'lufs':-9.0,'peak':0.0},'007':{'lufs':-9.0,'peak':0.0},"
                 "'5':{'lufs':'loud','peak':0.0},'6':{'lufs':-900.0,'peak':0.0},'7':[1,2],'8':{'lufs':-8.0},"
                 "'9':{'lufs':-9.0,'peak':-1.0,'extra':1}}")
            << j("{'9':{'lufs':-9.0,'peak':-1.0}}");
        QTest::newRow("not an object") << j("[1,2,3]") << j("{}");
    }

    void keepsWhatItIsGiven()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, kept);
        LoudnessCache cache(path());
        QVERIFY(cache.add(given.toStdString()).isEmpty());
        // Compared byte for byte, so the order of the songs and the way numbers are printed
        // (-10.0, not -10) count as well.
        QCOMPARE(QByteArray::fromStdString(cache.text()), kept);
        // What was saved is what a later run reads.
        QCOMPARE(QByteArray::fromStdString(LoudnessCache(path()).text()), kept);
    }

    void measuredAgainMovesToTheNewestPlace()
    {
        LoudnessCache cache(path());
        cache.add(j("{'1':{'lufs':-10.0,'peak':-1.0},'2':{'lufs':-11.0,'peak':-2.0}}").toStdString());
        cache.add(j("{'1':{'lufs':-12.0,'peak':-3.0}}").toStdString());
        QCOMPARE(QByteArray::fromStdString(cache.text()),
                 j("{'2':{'lufs':-11.0,'peak':-2.0},'1':{'lufs':-12.0,'peak':-3.0}}"));
    }

    void oldestGiveWayPastTheBound()
    {
        std::string many = "{";
        // Five songs too many: loading has to drop ids 1 to 5 and begin with 6.
        for (std::size_t id = 1; id <= LoudnessCache::MAX_SONGS + 5; ++id)
            many += (id > 1 ? "," : "") + ("\"" + std::to_string(id) + "\":{\"lufs\":-10.0,\"peak\":-1.0}");
        many += "}";
        write(path(), QByteArray::fromStdString(many));
        LoudnessCache cache(path());
        QCOMPARE(cache.size(), LoudnessCache::MAX_SONGS);
        // The quotes and the colon belong to the search text; a bare 5 would also be found in 15
        // or 50.
        QVERIFY(cache.text().find("\"5\":") == std::string::npos);
        QVERIFY(cache.text().find("\"6\":") != std::string::npos);
        // The cache is full here, so one new song pushes out exactly one, now the oldest: 6.
        QVERIFY(cache.add(j("{'999999':{'lufs':-8.0,'peak':-2.0}}").toStdString()).isEmpty());
        QCOMPARE(cache.size(), LoudnessCache::MAX_SONGS);
        QVERIFY(cache.text().find("\"6\":") == std::string::npos);
        QVERIFY(cache.text().ends_with(j("'999999':{'lufs':-8.0,'peak':-2.0}}").toStdString()));
    }

    void damagedFileSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut short") << j("{'1':{'lufs':-10.0,'pe");
        QTest::newRow("a list") << j("[{'1':2}]");
        QTest::newRow("huge") << QByteArray(int(LoudnessCache::MAX_FILE_BYTES) + 1, ' ');
    }

    void damagedFileSetAside()
    {
        QFETCH(QByteArray, bytes);
        write(path(), bytes);
        LoudnessCache cache(path());
        QCOMPARE(cache.size(), std::size_t(0));
        QVERIFY(!QFile::exists(path()));
        QCOMPARE(setAside().size(), 1);
        // Only the length is compared, enough to show that the damaged bytes were moved and not
        // cut or emptied.
        QCOMPARE(read(m_dir.filePath(setAside().first())).size(), bytes.size());
        QVERIFY(cache.add(j("{'3':{'lufs':-10.0,'peak':-1.0}}").toStdString()).isEmpty());
        QCOMPARE(read(path()), j("{'3':{'lufs':-10.0,'peak':-1.0}}"));
    }

    void unwritableKeepsFiguresInMemory()
    {
        // A file where the folder should be: nothing can be written below it.
        write(m_dir.filePath(u"blocked"_s), "x");
        // The parent of this path is a plain file, so saving fails while the cache itself can
        // still be built and filled.
        LoudnessCache cache(m_dir.filePath(u"blocked/loudness.json"_s));
        QVERIFY(!cache.add(j("{'3':{'lufs':-10.0,'peak':-1.0}}").toStdString()).isEmpty());
        QCOMPARE(QByteArray::fromStdString(cache.text()), j("{'3':{'lufs':-10.0,'peak':-1.0}}"));
    }
};

QTEST_GUILESS_MAIN(TestLoudnessCache)
#include "tst_loudness_cache.moc"

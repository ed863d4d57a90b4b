/*
 * Checks how a song's lyrics become LRC and TTML text, and how the two files are written next to
 * its audio file. SONG and WORDS feed the text tests and the file test alike, so changing either
 * shifts expected strings in several places. The offset is taken off each time before it is
 * printed, LRC to hundredths of a second and TTML to thousandths. The file test follows the pair
 * through writing, rewriting, removal and refusal.
 */
#include "lyrics_beside.h"
#include "lyrics_export.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stops the whole run on a bad literal. The constants below are built before main(), where no test
// could report the mistake.
Json json(const char* text)
{
    const auto parsed = jsonutil::parse(std::string_view(text));
    if (!parsed) qFatal("bad JSON in test: %s", text);
    return *parsed;
}

// The title holds & and < so that escaping shows in TTML and its absence in LRC; 185 seconds must
// print as 03:05.
const Json SONG = json(R"({"id":12,"title":"Rock & <Roll>","author":"Zephra","era":"Glass","dur":185})");
// Words a second apart from 10.25 s; the offset of 250 ms takes them to whole seconds.
const Json WORDS = json(R"({"lyrics":"Hello <dear> world\n\nit's me","words":[[10.25,10.75,"Hello"],[11.25,11.755,"<dear>"],[12.25,null,"world"],[20.25,20.5,"it's"],[21.25,21.5,"me"]],"offsetMs":250})");

// A missing file and an empty one both read as no bytes, so tests that care check for existence
// separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestLyricsExport : public QObject
{
    Q_OBJECT

private slots:
    void times_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("lrc");
        QTest::addColumn<QString>("ttml");
        QTest::newRow("zero") << 0.0 << u"00:00.00"_s << u"00:00:00.000"_s;
        QTest::newRow("rounds to hundredths") << 62.346 << u"01:02.35"_s << u"00:01:02.346"_s;
        // Rounding has to come before the split into minutes and seconds: 59.996 becomes 60.00 and
        // carries over to 01:00.00, where a late rounding would print 00:60.00. TTML keeps the
        // third decimal and needs no carry.
        QTest::newRow("rounds up into the next second") << 59.996 << u"01:00.00"_s << u"00:00:59.996"_s;
        // LRC has no hours, so its minutes grow to three digits, while TTML turns the same 100
        // minutes into 1 hour 40.
        QTest::newRow("minutes over 99") << 6000.5 << u"100:00.50"_s << u"01:40:00.500"_s;
        QTest::newRow("before the start is 0") << -0.4 << u"00:00.00"_s << u"00:00:00.000"_s;
    }
    void times()
    {
        QFETCH(double, seconds);
        QFETCH(QString, lrc);
        QFETCH(QString, ttml);
        QCOMPARE(lyrics::lrc_time(seconds), lrc);
        QCOMPARE(lyrics::ttml_time(seconds), ttml);
    }

    void escaping()
    {
        QCOMPARE(lyrics::xml_escape(u"a<b>&\"c\" 'd' 夜"_s), u"a&lt;b&gt;&amp;&quot;c&quot; &apos;d&apos; 夜"_s);
    }

    void lrcForms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("body");
        // A line ends with the end time of its last word. "world" has none, so it lasts until the
        // next word starts, 20.25 - 0.25 = 20.00, across the empty line; "me" ends at 21.5 - 0.25
        // = 21.25.
        QTest::newRow("word-timed")
            << int(lyrics::LrcForm::Words)
            << u"[00:10.00]<00:10.00>Hello <00:11.00><dear> <00:12.00>world <00:20.00>\n\n[00:20.00]<00:20.00>it's <00:21.00>me <00:21.25>\n"_s;
        QTest::newRow("line-timed") << int(lyrics::LrcForm::Lines) << u"[00:10.00]Hello <dear> world\n\n[00:20.00]it's me\n"_s;
        QTest::newRow("plain") << int(lyrics::LrcForm::Plain) << u"Hello <dear> world\n\nit's me\n"_s;
    }
    void lrcForms()
    {
        QFETCH(int, form);
        QFETCH(QString, body);
        const QString head = u"[id:12]\n[ti:Rock & <Roll>]\n[ar:Zephra]\n[al:Glass]\n[length:03:05]\n[re:sonvey player]\n\n"_s;
        QCOMPARE(lyrics::timed_lrc_text(SONG, WORDS, lyrics::LrcForm(form)), head + body);
    }

    void lrcOfLineTimedText()
    {
        // Lyrics that carry LRC tags themselves: their times, the offset taken off; asked for words, lines.
        const Json tagged = json(R"({"lyrics":"[00:05.00]first\n[01:40.10]second","words":null,"offsetMs":-1000})");
        // Taking off -1000 ms adds a second, so 00:05.00 becomes 00:06.00. Without word timings
        // the word form falls back to line times. This song has an id only: the title tag stays
        // but is empty, the artist gets a default, and album and length are left out.
        QCOMPARE(lyrics::timed_lrc_text(json(R"({"id":3})"), tagged, lyrics::LrcForm::Words),
                 u"[id:3]\n[ti:]\n[ar:Zephra]\n[re:sonvey player]\n\n[00:06.00]first\n[01:41.10]second\n"_s);
    }

    void ttml()
    {
        const QString text = lyrics::ttml_text(SONG, WORDS);
        QVERIFY(text.startsWith(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\""_s));
        QVERIFY(text.contains(u"<ttm:title>Rock &amp; &lt;Roll&gt;</ttm:title>"_s));
        QVERIFY(text.contains(u"<body dur=\"00:03:05.000\">"_s));
        // The paragraph spans from its first word's start to its last word's end. The milliseconds
        // survive here: 11.755 - 0.25 gives 11.505.
        QVERIFY(text.contains(
            u"<p begin=\"00:00:10.000\" end=\"00:00:20.000\"><span begin=\"00:00:10.000\" end=\"00:00:10.500\">Hello</span> "
            "<span begin=\"00:00:11.000\" end=\"00:00:11.505\">&lt;dear&gt;</span> "
            "<span begin=\"00:00:12.000\" end=\"00:00:20.000\">world</span></p>"_s));
        QVERIFY(text.contains(u"<span begin=\"00:00:20.000\" end=\"00:00:20.250\">it&apos;s</span>"_s));
        // Ownership is tied to the song id, so a file made for song 12 doesn't pass as ours for
        // song 13.
        QVERIFY(lyrics::is_our_ttml(text.toUtf8(), 12));
        QVERIFY(!lyrics::is_our_ttml(text.toUtf8(), 13));
    }

    void beside()
    {
        QTemporaryDir dir;
        // The dot in "v1.0" is deliberate: only the last suffix may be replaced, or the lyrics
        // would land beside a name that no audio file has.
        const QString audio = dir.filePath("Zephra - Song v1.0.mp3");
        write(audio, "ID3");
        const lyrics::BesideResult result = lyrics::write_beside(audio, SONG, WORDS);
        QVERIFY(result.written);
        const QString lrc = dir.filePath("Zephra - Song v1.0.lrc");
        const QString ttml = dir.filePath("Zephra - Song v1.0.ttml");
        QVERIFY(lyrics::is_our_lrc(readAll(lrc), 12));
        QVERIFY(lyrics::is_our_ttml(readAll(ttml), 12));
        // Written again over our own files; removed, both go.
        QVERIFY(lyrics::write_beside(audio, SONG, WORDS).written);
        lyrics::remove_beside(audio, 12);
        QVERIFY(!QFile::exists(lrc));
        QVERIFY(!QFile::exists(ttml));

        // A listener's own .lrc of that name: nothing is written, and removing leaves it.
        write(lrc, "[00:01.00]my own words\n");
        const lyrics::BesideResult refused = lyrics::write_beside(audio, SONG, WORDS);
        QVERIFY(!refused.written);
        QVERIFY(refused.problem.contains(u"is not ours"_s));
        // The pair is refused as a whole; no .ttml appears although that name was free.
        QVERIFY(!QFile::exists(ttml));
        lyrics::remove_beside(audio, 12);
        QCOMPARE(readAll(lrc), QByteArray("[00:01.00]my own words\n"));

        // No lyrics: no files.
        QVERIFY(!lyrics::write_beside(dir.filePath("other.mp3"), SONG, json(R"({"lyrics":"  "})")).written);
        // Lyrics of nothing but spaces count as none.
        QVERIFY(!QFile::exists(dir.filePath("other.lrc")));
    }

    void unwritableTarget()
    {
        QTemporaryDir dir;
        // The missing folders aren't created; the failure comes back as a text.
        const QString error = lyrics::write_whole_file(dir.filePath("missing/folder/x.lrc"), "x");
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLyricsExport)
#include "tst_lyrics_export.moc"

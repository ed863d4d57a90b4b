/*
 * Checks the lyrics search from the folding of single words up to the finder that reads folders.
 * Words are folded to keys, a query is parsed into groups of such keys, and a LyricsIndex built
 * from (id, lyrics) pairs answers with hits that name a line, a span of words in it and a start
 * time. Most search tests share one small index of three songs and compare hits through
 * describe(), so its compact format is the notation of the expected values. The last test puts
 * files into three folders and checks which of them the finder uses.
 */
#include "lyrics_files.h"
#include "lyrics_finder.h"
#include "lyrics_fold.h"
#include "lyrics_search.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using lyrics::LyricsIndex;
using lyrics::LyricsSource;
using lyrics::SearchHit;

namespace {

// A typing mistake in a literal ends the run at once with the text in the message, instead of
// showing up later as a puzzling search result.
Json json(const char* text)
{
    const auto parsed = jsonutil::parse(std::string_view(text));
    if (!parsed) qFatal("bad JSON in test: %s", text);
    return *parsed;
}

// Word timings for a text, one word every second from `from`, each lasting 0.5 s.
Json timedWords(const QString& text, double from)
{
    Json words = Json::array();
    double at = from;
    // Line breaks are whitespace too, so the clock runs on from line to line and an empty line
    // takes no time. With a start of 10, the first song's lines begin at 10, 15 and 22 seconds.
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        words.push_back(Json::array({at, at + 0.5, word.toStdString()}));
        at += 1.0;
    }
    return words;
}

// Passing nullptr for the words gives a JSON null, the form of a song without timings; an empty
// list is a separate case, tested in timingFaults.
lyrics::LyricsInput record(const QString& text, Json words, int offsetMs = 0)
{
    return lyrics::lyrics_input(Json{{"lyrics", text.toStdString()}, {"words", std::move(words)},
                                     {"offsetMs", offsetMs}, {"estimated", false}, {"startSec", nullptr}});
}

// Song 1 word-timed with an offset, song 2 without timings, song 3 in other scripts.
std::vector<LyricsSource> fixtureSongs()
{
    // The empty line, the apostrophe and the accent are all relied on by rows further down. Adding
    // or removing a word here moves each later start by a second.
    const QString one = QStringLiteral("Hello darkness, my old friend\nI've come to talk with you again\n\nCafé au lait");
    const QString two = QStringLiteral("My friend hello\nStraße der Nacht");
    const QString three = QStringLiteral("夜に駆ける 夜空\nשלום עולם 🎶");
    return {{1, record(one, timedWords(one, 10.0), 250)},
            {2, record(two, nullptr)},
            {3, record(three, timedWords(three, 2.0))}};
}

const LyricsIndex& fixtureIndex()
{
    // Built at the first call and then shared by the tests, which is fine because they only read
    // it.
    static const LyricsIndex index = LyricsIndex::build(fixtureSongs());
    return index;
}

// Writes a hit as id:line[first-last]@start, with lines and words counted from 0, both word
// numbers inclusive, and - for a missing start. The hits keep their order, so a comparison checks
// the ranking too.
QString describe(const std::vector<SearchHit>& hits)
{
    QStringList parts;
    for (const SearchHit& hit : hits)
        parts << QStringLiteral("%1:%2[%3-%4]@%5")
                     .arg(hit.id)
                     .arg(hit.line)
                     .arg(hit.first)
                     .arg(hit.last)
                     .arg(hit.start ? QString::number(*hit.start) : QStringLiteral("-"));
    return parts.join(u' ');
}

} // namespace

class TestLyricsSearch : public QObject
{
    Q_OBJECT

private slots:
    void folding_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("key");
        QTest::newRow("case and accents") << u"ÉCHOS"_s << u"echos"_s;
        QTest::newRow("sharp s") << u"Straße"_s << u"strasse"_s;
        QTest::newRow("ligature") << u"Æon"_s << u"aeon"_s;
        // Punctuation vanishes inside the word as well, so "don't" typed with either kind of
        // apostrophe meets the same key.
        QTest::newRow("punctuation inside and around") << u"“Don’t,”"_s << u"dont"_s;
        QTest::newRow("punctuation only") << u"…!"_s << u""_s;
        // An empty key means there is no word to look for, which is why a search for an emoji
        // alone finds nothing.
        QTest::newRow("emoji is no word") << u"🎶"_s << u""_s;
        QTest::newRow("han kept") << u"夜に"_s << u"夜に"_s;
        QTest::newRow("hebrew kept") << u"עולם,"_s << u"עולם"_s;
    }
    void folding()
    {
        QFETCH(QString, word);
        QFETCH(QString, key);
        QCOMPARE(lyrics::fold_word(word), key);
    }

    void queries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("parsed"); // groups joined by |, a phrase in quotes, * a prefix
        // The last word may still be being typed, so it matches as a prefix; a space or a closing
        // quote after it marks it as finished.
        QTest::newRow("last word a prefix") << u"Hello wor"_s << u"hello|wor*"_s;
        QTest::newRow("trailing space: whole words") << u"hello world "_s << u"hello|world"_s;
        QTest::newRow("closed phrase") << u"\"old friend\" hel"_s << u"\"old friend\"|hel*"_s;
        QTest::newRow("phrase at the end is whole") << u"say \"old friend\""_s << u"say|\"old friend\""_s;
        // An open quote is read as a phrase up to the end of the query, and its last word stays a
        // prefix.
        QTest::newRow("quote never closed") << u"say \"old fri"_s << u"say|\"old fri*\""_s;
        QTest::newRow("typographic quotes") << u"“old friend”"_s << u"\"old friend\""_s;
        QTest::newRow("empty quotes and punctuation") << u"\"\" ... !"_s << u""_s;
        QTest::newRow("one letter") << u"a"_s << u"a*"_s;
    }
    void queries()
    {
        QFETCH(QString, query);
        QFETCH(QString, parsed);
        QStringList groups;
        for (const lyrics::QueryGroup& group : lyrics::parse_query(query).groups) {
            QStringList terms;
            // The star and the quotes are added here only to make the parsed query readable as one
            // string; a term's key holds neither.
            for (const lyrics::QueryTerm& term : group.terms)
                terms << term.key + (term.prefix ? u"*"_s : QString());
            groups << (group.phrase ? u"\""_s + terms.join(u' ') + u"\""_s : terms.join(u' '));
        }
        QCOMPARE(groups.join(u'|'), parsed);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("hits"); // id:line[first-last]@start, best first
        // Song 1's words start at 10 s, one a second; its offset of 250 ms comes off.
        QTest::newRow("two words in order") << u"darkness my"_s << u"1:0[1-2]@10.75"_s;
        // "darkness" is word 1 of its line, so it starts at 10 + 1 - 0.25 = 10.75.
        QTest::newRow("folded") << u"DARKNÉSS"_s << u"1:0[1-1]@10.75"_s;
        // Song 2 has the two words side by side (1 to 2), song 1 has them five words apart end to
        // end (0 to 4), so song 2 leads although it has no times and the higher id. The start is
        // that of the first word in the span, 10 - 0.25 = 9.75.
        QTest::newRow("tighter span first, any order")
            << u"hello friend"_s << u"2:0[1-2]@- 1:0[0-4]@9.75"_s;
        QTest::newRow("phrase in order only") << u"\"friend hello\""_s << u"2:0[1-2]@-"_s;
        QTest::newRow("phrase in the wrong order") << u"\"hello friend\""_s << u""_s;
        QTest::newRow("words in one line only") << u"darkness again"_s << u""_s;
        QTest::newRow("empty lines count as lines") << u"cafe"_s << u"1:3[0-0]@21.75"_s;
        QTest::newRow("no timings") << u"strasse"_s << u"2:1[0-0]@-"_s;
        // "wi" stands for "with" only while it is unfinished; the next row adds a space and loses
        // the hit.
        QTest::newRow("prefix of the last word") << u"talk wi"_s << u"1:1[3-4]@17.75"_s;
        QTest::newRow("a finished word is whole") << u"talk wi "_s << u""_s;
        QTest::newRow("whole word before prefix") << u"my"_s << u"1:0[2-2]@11.75 2:0[0-0]@-"_s;
        // Han text is written without spaces, so a match may begin in the middle of a word; the
        // hit still names the whole word.
        QTest::newRow("han inside a word") << u"駆け"_s << u"3:0[0-0]@2"_s;
        // Words are numbered in reading order, not by their place on the screen: this is the
        // second of its line and the fourth of the song, 2 + 3 = 5 seconds.
        QTest::newRow("right to left") << u"עולם"_s << u"3:1[1-1]@5"_s;
        QTest::newRow("emoji alone finds nothing") << u"🎶"_s << u""_s;
        QTest::newRow("quote never closed") << u"\"old fr"_s << u"1:0[3-4]@12.75"_s;
        QTest::newRow("nothing") << u"zebra"_s << u""_s;
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QString, hits);
        QCOMPARE(describe(fixtureIndex().search(query)), hits);
    }

    void timingFaults_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("hits");
        // 1.0 - 5.0 would be -4, and a start is never given as less than 0.
        QTest::newRow("offset moves the first word before 0")
            << QByteArray(R"({"lyrics":"early bird","words":[[1.0,1.5,"early"],[2.0,2.5,"bird"]],"offsetMs":5000})")
            << u"9:0[0-1]@0"_s;
        QTest::newRow("no words") << QByteArray(R"({"lyrics":"early bird","words":[],"offsetMs":0})") << u"9:0[0-1]@-"_s;
        // The start belongs to the first word of the span, 3.0, even though the second word begins
        // earlier at 2.5.
        QTest::newRow("words without ends, overlapping")
            << QByteArray(R"({"lyrics":"early bird","words":[[3.0,null,"early"],[2.5,9.0,"bird"]],"offsetMs":0})")
            << u"9:0[0-1]@3"_s;
        // The word still counts in the span; only its time is unusable, so the start comes from
        // the next word that has one.
        QTest::newRow("a start that is no number is skipped")
            << QByteArray(R"({"lyrics":"early bird","words":[["soon",1,"early"],[4.0,4.5,"bird"]],"offsetMs":0})")
            << u"9:0[0-1]@4"_s;
        // With no lyrics text the line is put together from the words themselves.
        QTest::newRow("words without text")
            << QByteArray(R"({"lyrics":"","words":[[1.0,1.2,"early"],[1.3,1.5,"bird"]],"offsetMs":0})")
            << u"9:0[0-1]@1"_s;
    }
    void timingFaults()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, hits);
        // The local name record hides the helper of that name, so the lyrics input is made
        // directly from the parsed row.
        const LyricsIndex index = LyricsIndex::build({{9, lyrics::lyrics_input(json(record.constData()))}});
        QCOMPARE(describe(index.search(u"early bird")), hits);
    }

    void fileReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Carries members the index has no use for, some of them nested, which the direct reader
        // has to step over without losing its place.
        QTest::newRow("lyrics file") << QByteArray(R"({"lyrics":"a b","words":[[1,2,"a"],[2.5,null,"b"]],"offsetMs":-250,"estimated":false,"startSec":1.0,"lyricsSource":{"x":[1]},"layoutSource":null,"id":7,"title":"T","author":"Zephra"})");
        QTest::newRow("odd word entries") << QByteArray(R"({"lyrics":"a","words":[{"start":1},[["x"],1,"a"],"b",[3],[]],"offsetMs":"12"})");
        // Only members at the top level count; the lyrics inside "nested" must not be picked up.
        QTest::newRow("no lyrics members") << QByteArray(R"({"id":1,"nested":{"lyrics":"not these","words":[[1,2,"x"]]}})");
    }
    void fileReader()
    {
        // Reading a file's bytes straight gives what the parsed record gives.
        QFETCH(QByteArray, bytes);
        const auto streamed = lyrics::parse_lyrics_input(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        QVERIFY(streamed);
        const lyrics::LyricsInput parsed = lyrics::lyrics_input(json(bytes.constData()));
        // This comparison is followed by one of the titles, which are checked on their own.
        QVERIFY(streamed->sameLyrics(parsed));
        QCOMPARE(streamed->title, parsed.title);
        // Valid JSON that isn't an object and text that breaks off both give an empty result, not
        // a half-filled one.
        QVERIFY(!lyrics::parse_lyrics_input("[1,2]"));
        QVERIFY(!lyrics::parse_lyrics_input("{\"lyrics\":\"cut"));
    }

    void longInputs()
    {
        // A line of 2,000 characters, and a query of 500.
        QStringList words;
        // Stops at the first length of 2,000 or more, which is 2,001 characters with "word263" as
        // the last word. No other word begins with that, so the prefix search below has a single
        // match.
        for (int i = 0; words.join(u' ').size() < 2000; ++i)
            words << QStringLiteral("word%1").arg(i);
        const QString line = words.join(u' ');
        const LyricsIndex index = LyricsIndex::build({{4, record(line, timedWords(line, 0.0))}});
        const std::vector<SearchHit> hits = index.search(words.last());
        QCOMPARE(hits.size(), std::size_t(1));
        QCOMPARE(hits[0].first, int(words.size() - 1));
        QCOMPARE(hits[0].text, line);
        // The first 500 characters are the 73 words word0 to word72, and all of them have to be
        // found in the one line.
        QVERIFY(index.search(line.left(500)).size() == 1);
        QVERIFY(index.search(QString(500, u'x')).empty());
    }

    void repeatsAndLimits()
    {
        // A chorus sung five times shows once; a word in 200 songs gives 50 hits, 3 per song at most.
        std::vector<LyricsSource> songs{{1, record(u"la la land\nla la land\nla la land"_s, nullptr)}};
        for (int id = 2; id <= 200; ++id)
            songs.push_back({id, record(QStringLiteral("love one\nlove two\nlove three\nlove four"), nullptr)});
        const LyricsIndex index = LyricsIndex::build(songs);
        // Three equal lines give one hit, and it names the first of them.
        QCOMPARE(describe(index.search(u"land")), u"1:0[2-2]@-"_s);
        const std::vector<SearchHit> hits = index.search(u"love");
        QCOMPARE(hits.size(), lyrics::MAX_HITS);
        // Song 2 has four matching lines but only hits 0 to 2; the fourth hit already belongs to
        // song 3. Equal matches therefore come in order of id.
        QCOMPARE(hits[2].id, 2);
        QCOMPARE(hits[3].id, 3);
        // One letter is a prefix of very many words here and still has to give an answer.
        QVERIFY(!index.search(u"l").empty());
    }

    void manySongs()
    {
        std::vector<LyricsSource> songs;
        songs.reserve(40000);
        for (int id = 1; id <= 40000; ++id)
            songs.push_back({id, record(QStringLiteral("night number %1\nsong %1 ends").arg(id), nullptr)});
        const LyricsIndex index = LyricsIndex::build(songs);
        QCOMPARE(index.songCount(), std::size_t(40000));
        QCOMPARE(describe(index.search(u"number 39999")), u"39999:0[1-2]@-"_s);
    }

    void hitsJson()
    {
        const std::vector<SearchHit> hits = fixtureIndex().search(u"darkness my");
        // The text is the original line with its capitals and comma, not the folded keys, and the
        // two numbers under "words" are the first and last word to mark.
        QCOMPARE(QString::fromStdString(jsonutil::spaced(lyrics::hits_json(hits))),
                 QString::fromUtf8(R"([{"id": 1, "line": 0, "text": "Hello darkness, my old friend", "start": 10.75, "words": [1, 2]}])"));
        // A song without timings keeps the "start" member, as null.
        QCOMPARE(QString::fromStdString(jsonutil::spaced(lyrics::hits_json(fixtureIndex().search(u"strasse")))),
                 QString::fromUtf8(R"([{"id": 2, "line": 1, "text": "Straße der Nacht", "start": null, "words": [0, 0]}])"));
    }

    void finderSources()
    {
        QTemporaryDir root;
        const QString installed = root.filePath("installed");
        const QString user = root.filePath("user");
        const QString details = root.filePath("details");
        for (const QString& dir : {installed, user, details})
            QDir().mkpath(dir);
        // Opening for writing empties an existing file, so the same call later replaces the broken
        // song 2.
        auto put = [](const QString& dir, const char* name, const QByteArray& bytes) {
            QFile file(QDir(dir).filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // Song 1 lies in all three folders with different words, so the hit tells which copy was
        // used.
        put(installed, "1.json", R"({"lyrics":"installed words","title":"One"})");
        put(user, "1.json", R"({"lyrics":"user words","title":"One"})");
        put(installed, "2.json", "{\"lyrics\":\"broken wo");
        put(user, "3.json", R"({"lyrics":"qorvel words","title":"Qorvel freestyle"})");
        put(details, "4.json", R"({"id":4,"title":"Four","lyrics":"detail words","words":null})");
        put(details, "1.json", R"({"id":1,"title":"One","lyrics":"stale detail words"})");
        put(details, "5.json", R"({"id":5,"title":"Five","lyrics":null})");

        // Decides by title whether a record is banned; it gets the whole record, and a missing
        // title reads as empty.
        lyrics::LyricsFinder finder({installed, user, details}, [](const Json& record) {
            return QString::fromStdString(record.value("title", "")).contains(u"qorvel"_s, Qt::CaseInsensitive);
        });
        // The user's copy of song 1 wins over the installed and the detail one. Song 2 can't be
        // parsed, song 3 is banned and song 5 has no lyrics, so none of them shows, while song 4
        // is found from its detail alone.
        QCOMPARE(describe(finder.search(u"words")), u"1:0[1-1]@- 4:0[1-1]@-"_s);
        QCOMPARE(describe(finder.search(u"user")), u"1:0[0-0]@-"_s);

        // A detail that brings lyrics the index lacks renews it; the same lyrics again don't.
        const Json fresh = json(R"({"id":5,"title":"Five","lyrics":"fresh words","words":[[1,2,"fresh"]],"offsetMs":0})");
        // The answer says whether the index changed. Song 5 had null lyrics in its file, so the
        // first call changes it and the second, with equal lyrics, doesn't.
        QVERIFY(finder.update_song(5, fresh));
        QVERIFY(!finder.update_song(5, fresh));
        QCOMPARE(describe(finder.search(u"fresh")), u"5:0[0-0]@1"_s);

        // A rebuild reads the folders again: the repaired file is found.
        put(installed, "2.json", R"({"lyrics":"repaired words","title":"Two"})");
        finder.rebuild();
        QCOMPARE(describe(finder.search(u"repaired")), u"2:0[0-0]@-"_s);
    }
};

QTEST_GUILESS_MAIN(TestLyricsSearch)
#include "tst_lyrics_search.moc"

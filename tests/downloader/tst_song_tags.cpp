// Tags written into downloaded files, read back with TagLib and, once, with ffprobe as another
// player would read them.

#include "audio_fixtures.h"
#include "song_tags.h"
#include "test_files.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <synchronizedlyricsframe.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>
#include <xiphcomment.h>

namespace {

// What readTags() found in a file, in one shape for every format, so the tests can compare without
// knowing the container. A field the file lacks stays empty, which is also what a file that could
// not be opened gives.
struct ReadBack
{
    QString title, artist, album, albumArtist, lyrics;
    QByteArray cover;
    QString coverMime;
    // Counts each picture while cover and coverMime keep the last one, so a second picture left
    // behind shows as 2 instead of being hidden.
    int covers = 0;
    // Filled from SYLT frames only, so it stays empty for anything but mp3.
    QList<downloads::TimedLine> timed;
};

// to8Bit(true) yields UTF-8, which fromStdString() expects; without the argument TagLib gives
// Latin-1 and the "ö" and "✓" of the test data would be lost.
QString qt(const TagLib::String& text)
{
    return QString::fromStdString(text.to8Bit(true));
}

// A key that is absent and a key with an empty list both give a null string; front() on an empty
// list would be undefined.
QString first(const TagLib::PropertyMap& map, const char* key)
{
    const auto found = map.find(key);
    return found == map.end() || found->second.isEmpty() ? QString() : qt(found->second.front());
}

// Copies the data: the frames and pictures belong to the TagLib file object, which is gone once
// readTags() returns.
QByteArray bytes(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), qsizetype(data.size()));
}

// The suffix of the path picks the reader, so a file must have its final name back before it is
// read. Mp3, flac and m4a are opened with their own classes, because pictures, frame encodings and
// timed lines are looked at there; ogg, opus and wav go through the generic reader at the end.
ReadBack readTags(const QString& path)
{
    ReadBack got;
    const QByteArray name = QFile::encodeName(path);
    const QString ext = QFileInfo(path).suffix();
    if (ext == "mp3") {
        TagLib::MPEG::File file(name.constData());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        // Without an ID3v2 tag the pointer is null, and the empty result makes the comparison of
        // the title fail rather than crash.
        if (!tag) return got;
        auto frameText = [tag](const char* id) {
            const auto& frames = tag->frameListMap()[id];
            if (frames.isEmpty()) return QString();
            // Text frames are written as UTF-8.
            auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front());
            // A frame of another class or encoding comes back as a marker text, so the caller's
            // comparison fails and the output says why.
            if (!text || text->textEncoding() != TagLib::String::UTF8) return QStringLiteral("(not utf-8)");
            return qt(frames.front()->toString());
        };
        got.title = frameText("TIT2");
        got.artist = frameText("TPE1");
        got.album = frameText("TALB");
        got.albumArtist = frameText("TPE2");
        // Goes over all APIC frames instead of taking the first, so that leftover covers are
        // counted.
        for (auto* frame : tag->frameListMap()["APIC"]) {
            auto* picture = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
            ++got.covers;
            got.cover = bytes(picture->picture());
            got.coverMime = qt(picture->mimeType());
            // A wrong picture type or description is appended to the MIME type, so a test that
            // compares coverMime checks both without fields of their own.
            if (picture->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover ||
                qt(picture->description()) != "Cover")
                got.coverMime += " (wrong type or description)";
        }
        for (auto* frame : tag->frameListMap()["USLT"]) {
            auto* plain = static_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame);
            got.lyrics = qt(plain->text());
            // Same trick as for the cover: the remark in the text makes the comparison of the
            // lyrics fail.
            if (bytes(plain->language()) != "eng" || plain->textEncoding() != TagLib::String::UTF8)
                got.lyrics += " (wrong language or encoding)";
        }
        using Synced = TagLib::ID3v2::SynchronizedLyricsFrame;
        for (auto* frame : tag->frameListMap()["SYLT"]) {
            auto* synced = static_cast<Synced*>(frame);
            // SYLT can also count in MPEG frames or carry other content than lyrics. Such a frame
            // is skipped, so the times that reach got.timed are milliseconds, and a wrongly marked
            // frame shows as missing lines.
            if (synced->timestampFormat() != Synced::AbsoluteMilliseconds || synced->type() != Synced::Lyrics)
                continue;
            for (const Synced::SynchedText& line : synced->synchedText())
                got.timed.append({line.time, qt(line.text)});
        }
        return got;
    }
    if (ext == "flac") {
        TagLib::FLAC::File file(name.constData());
        // The text fields come from the property map, which names them alike for different tag
        // formats.
        const TagLib::PropertyMap map = file.properties();
        got.title = first(map, "TITLE");
        got.artist = first(map, "ARTIST");
        got.album = first(map, "ALBUM");
        got.albumArtist = first(map, "ALBUMARTIST");
        got.lyrics = first(map, "LYRICS");
        // Pictures are blocks of their own in a FLAC file, outside the property map, so they are
        // read from the picture list.
        for (TagLib::FLAC::Picture* picture : file.pictureList()) {
            ++got.covers;
            got.cover = bytes(picture->data());
            got.coverMime = qt(picture->mimeType());
        }
        return got;
    }
    if (ext == "m4a") {
        TagLib::MP4::File file(name.constData());
        TagLib::MP4::Tag* tag = file.tag();
        // A missing atom gives an empty string list and thus a null string, so absent fields need
        // no check by the caller.
        auto item = [tag](const char* key) {
            const TagLib::StringList values = tag->item(key).toStringList();
            return values.isEmpty() ? QString() : qt(values.front());
        };
        got.title = item("\251nam");
        got.artist = item("\251ART");
        got.album = item("\251alb");
        got.albumArtist = item("aART");
        got.lyrics = item("\251lyr");
        for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
            ++got.covers;
            got.cover = bytes(art.data());
            // The format is the one declared in the atom, not one told from the bytes; it is
            // turned into a MIME type so that the same expectation serves mp3, flac and m4a.
            got.coverMime = art.format() == TagLib::MP4::CoverArt::JPEG  ? "image/jpeg"
                            : art.format() == TagLib::MP4::CoverArt::PNG ? "image/png"
                                                                         : "other";
        }
        return got;
    }
    // FileRef finds the fitting class itself and is null when it cannot open the file. Pictures
    // are not looked at on this path, so covers stays 0 here.
    TagLib::FileRef file(name.constData());
    if (file.isNull()) return got;
    const TagLib::PropertyMap map = file.file()->properties();
    got.title = first(map, "TITLE");
    got.artist = first(map, "ARTIST");
    got.album = first(map, "ALBUM");
    got.albumArtist = first(map, "ALBUMARTIST");
    got.lyrics = first(map, "LYRICS");
    return got;
}

// Encodes a small one-coloured picture in memory. The result of save() is not checked: a missing
// image plugin leaves the array empty, which initTestCase() catches for JPEG.
QByteArray image(const char* format)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 90));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return data;
}

// Expected in the tags as title, artist (from "author") and album (from "era"). The umlauts and
// the sharp s reveal a wrong text encoding.
const Json SONG = {
    {"id", 7}, {"title", "Größe (Live)"}, {"author", "Zephra feat. Mavi"}, {"era", "Glass Era"}};
// The words carry the times but lack the "✓" that only the plain text has, so the timed lines
// expected below can come out right only if the text is taken from "lyrics" and the times from
// "words".
const Json LYRICS = Json::parse(R"({"lyrics": "first line\nsecond line ✓",
    "words": [[1.0, 1.5, "first"], [1.5, 2.0, "line"], [2.5, 3.0, "second"], [3.0, 3.5, "line"]], "offsetMs": 0})");

} // namespace

// Each test makes a real audio file with audio(), has downloads::tag_file() tag it and compares
// what readTags() finds. The files share one temporary directory that lives as long as the test
// object.
class TestSongTags : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase() and then only read; tests compare the stored cover with it byte
    // for byte.
    QByteArray m_jpeg;

    // Gives a fresh, untagged file, removing one left by an earlier test or row of the same name.
    // A failing ffmpeg only warns here; the calling test then fails at its own checks.
    QString audio(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        if (!makeAudio(path, 0.3)) qWarning("ffmpeg failed for %s", qPrintable(name));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_jpeg = image("JPEG");
        // The first bytes of a JPEG file. They are missing when Qt has no JPEG writer, and the
        // cover checks would otherwise compare empty data.
        QVERIFY(m_jpeg.startsWith("\xFF\xD8\xFF"));
    }

    // The booleans say what each format is expected to hold: a cover in mp3, flac and m4a, plain
    // lyrics in all but wav, timed lines and an album artist in mp3 alone.
    void everyFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("albumArtist");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<bool>("lyrics");
        QTest::addColumn<bool>("timed");
        QTest::newRow("mp3: ID3v2, APIC, USLT and SYLT") << "a.mp3"
                                                         << "Zephra" << true << true << true;
        QTest::newRow("flac: Vorbis comments and a picture") << "a.flac"
                                                             << "" << true << true << false;
        QTest::newRow("m4a: MP4 atoms with covr") << "a.m4a"
                                                  << "" << true << true << false;
        QTest::newRow("ogg: by content") << "a.ogg"
                                         << "" << false << true << false;
        QTest::newRow("opus: by content") << "a.opus"
                                          << "" << false << true << false;
        QTest::newRow("wav: by content, no lyrics") << "a.wav"
                                                    << "" << false << false << false;
    }

    void everyFormat()
    {
        QFETCH(QString, name);
        QFETCH(QString, albumArtist);
        QFETCH(bool, cover);
        QFETCH(bool, lyrics);
        QFETCH(bool, timed);
        // As a download is tagged: under its ".part" name, the final name picking the format.
        const QString path = audio(name);
        const QString part = path + ".part";
        // QFile::rename() does not overwrite, so a leftover target would make it fail.
        QFile::remove(part);
        QVERIFY(QFile::rename(path, part));
        // The suffix of the first path is "part" and says nothing about the format, hence the
        // final path as the last argument.
        downloads::tag_file(part, SONG, m_jpeg, LYRICS, path);
        QVERIFY(QFile::rename(part, path));
        const ReadBack got = readTags(path);
        QCOMPARE(got.title, QStringLiteral("Größe (Live)"));
        QCOMPARE(got.artist, QStringLiteral("Zephra feat. Mavi"));
        QCOMPARE(got.album, QStringLiteral("Glass Era"));
        QCOMPARE(got.albumArtist, albumArtist);
        QCOMPARE(got.covers, cover ? 1 : 0);
        if (cover) {
            // The very bytes handed in: the cover must not be encoded anew.
            QCOMPARE(got.cover, m_jpeg);
            QCOMPARE(got.coverMime, QStringLiteral("image/jpeg"));
        }
        QCOMPARE(got.lyrics, lyrics ? QStringLiteral("first line\nsecond line ✓") : QString());
        // A line starts with its first word: "first" at 1.0 s gives 1000 ms, "second" at 2.5 s
        // gives 2500 ms.
        const QList<downloads::TimedLine> lines{{1000, "first line"}, {2500, "second line ✓"}};
        QCOMPARE(got.timed, timed ? lines : QList<downloads::TimedLine>{});
    }

    void replayGainOfMeasuredSongs_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"rg.mp3", "rg.flac", "rg.m4a", "rg.ogg", "rg.opus"})
            QTest::newRow(name) << name;
    }

    // Written into the partial file before its rename, read back as other players read them.
    void replayGainOfMeasuredSongs()
    {
        QFETCH(QString, name);
        const QString path = audio(name);
        const QString part = path + ".part";
        QFile::remove(part);
        QVERIFY(QFile::rename(path, part));
        // No cover and an empty lyrics object, so the gain is the only extra. The two figures are
        // the loudness and the peak in decibels.
        downloads::tag_file(part, SONG, std::nullopt, Json(), path, downloads::replay_gain(-9.8, -0.5));
        QVERIFY(QFile::rename(part, path));
        // Reads one field from the finished file, opened anew on each call. Only m4a needs a path
        // of its own; the other formats offer the field under the same key in the property map.
        auto field = [&path](const char* key) {
            if (path.endsWith(".m4a")) {
                // Freeform atoms, as iTunes and foobar2000 name them.
                TagLib::MP4::File mp4(QFile::encodeName(path).constData());
                const TagLib::StringList values =
                    mp4.tag()->item(TagLib::String("----:com.apple.iTunes:") + key).toStringList();
                return values.isEmpty() ? QString() : qt(values.front());
            }
            TagLib::FileRef file(QFile::encodeName(path).constData());
            return file.isNull() ? QString() : first(file.file()->properties(), key);
        };
        // The gain lifts or lowers the song to -18: -18 - (-9.8) = -8.2, written with two
        // decimals.
        QCOMPARE(field("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-8.20 dB"));
        // The peak goes from decibels to a linear factor: 10^(-0.5 / 20) = 0.944061.
        QCOMPARE(field("REPLAYGAIN_TRACK_PEAK"), QStringLiteral("0.944061"));
        QCOMPARE(readTags(path).title, QStringLiteral("Größe (Live)"));
    }

    void replayGainFigures()
    {
        // Without a finite loudness there is no gain to work out. Minus infinity is the level of
        // pure silence, and a gain from it would be infinite.
        QVERIFY(!downloads::replay_gain(std::nullopt, -1.0));
        QVERIFY(!downloads::replay_gain(-std::numeric_limits<double>::infinity(), -1.0));
        // -18 + 18.001 = 0.001, which rounds to 0.00. The arrow needs a value, so a loudness
        // without a peak must still give a result.
        QCOMPARE(downloads::replay_gain_text(downloads::replay_gain(-18.001, std::nullopt)->gainDb),
                 QStringLiteral("0.00 dB"));
        // -18 + 23 = 5: a quiet song gets a positive gain, written without a plus sign.
        QCOMPARE(downloads::replay_gain_text(downloads::replay_gain(-23.0, std::nullopt)->gainDb),
                 QStringLiteral("5.00 dB"));
        // An unknown peak becomes 0, not an absent result.
        QCOMPARE(downloads::replay_peak_text(downloads::replay_gain(-10.0, std::nullopt)->peak),
                 QStringLiteral("0.000000"));
    }

    // Fallbacks for empty fields; the album artist stays "Zephra" for another artist's song.
    void emptyFieldsAndNoExtras()
    {
        const QString path = audio("empty.mp3");
        // Three ways to have no value: an empty title, a null author and no "era" at all. With no
        // final path given, the file's own name picks the format.
        downloads::tag_file(path, Json{{"id", 8}, {"title", ""}, {"author", nullptr}}, std::nullopt);
        const ReadBack got = readTags(path);
        QCOMPARE(got.title, QStringLiteral("Untitled"));
        QCOMPARE(got.artist, QStringLiteral("Zephra"));
        QCOMPARE(got.album, QStringLiteral("sonvey player"));
        QCOMPARE(got.albumArtist, QStringLiteral("Zephra"));
        QCOMPARE(got.covers, 0);
        QVERIFY(got.lyrics.isEmpty());
    }

    // A tagged file keeps its other frames; its covers are replaced by the one cover.
    void existingTagUpdated()
    {
        const QString path = audio("tagged.mp3");
        // The old cover is a PNG and the new one a JPEG, so a kept picture shows in the count and
        // a wrong one in the bytes.
        QVERIFY(writeTags(path, {"Old", "Someone", "Old Album", "3", image("PNG"), "image/png"}));
        downloads::tag_file(path, SONG, m_jpeg);
        const ReadBack got = readTags(path);
        QCOMPARE(got.title, QStringLiteral("Größe (Live)"));
        QCOMPARE(got.covers, 1);
        QCOMPARE(got.cover, m_jpeg);
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // SONG has no track number, so the "3" can only come from the tag that was there before.
        QCOMPARE(qt(file.ID3v2Tag()->frameListMap()["TRCK"].front()->toString()), QStringLiteral("3"));
    }

    void coverKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("cover");
        QTest::addColumn<QString>("mime"); // "" for no cover in the file
        // The length is given because the header contains zero bytes, at which a plain C string
        // would end. Only the signature is real; no picture could be decoded from the filler after
        // it.
        const QByteArray webp = QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(16, '\1');
        QTest::newRow("webp in mp4 is left out") << "w.m4a" << webp << "";
        QTest::newRow("webp in mp3") << "w.mp3" << webp << "image/webp";
        QTest::newRow("png marked as png") << "p.mp3" << image("PNG") << "image/png";
        QTest::newRow("png in mp4") << "p.m4a" << image("PNG") << "image/png";
        QTest::newRow("an error page is no cover") << "e.mp3" << QByteArray("<html>not found</html>") << "";
        QTest::newRow("empty body is no cover") << "e.flac" << QByteArray() << "";
    }

    void coverKinds()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, cover);
        QFETCH(QString, mime);
        const QString path = audio(name);
        downloads::tag_file(path, SONG, cover);
        const ReadBack got = readTags(path);
        // A refused cover must not keep the text fields from being written.
        QCOMPARE(got.title, QStringLiteral("Größe (Live)"));
        QCOMPARE(got.covers, mime.isEmpty() ? 0 : 1);
        if (!mime.isEmpty()) {
            QCOMPARE(got.coverMime, mime);
            QCOMPARE(got.cover, cover);
        }
    }

    // Nothing escapes; the file stays as it was.
    void unreadableFiles()
    {
        const QByteArray junk(4096, 'j');
        const QString flac = m_dir.filePath("junk.flac");
        QVERIFY(writeFile(flac, junk));
        // Has to be set before the call that logs. It also demands the message: the test fails if
        // it never comes.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^tagging skipped for junk\\.flac: "));
        downloads::tag_file(flac, SONG, m_jpeg, LYRICS);
        QCOMPARE(readFile(flac), junk);
        // A directory with a song's name exists but cannot be opened as an audio file.
        QVERIFY(QDir(m_dir.path()).mkpath("folder.mp3"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^tagging skipped for folder\\.mp3: "));
        downloads::tag_file(m_dir.filePath("folder.mp3"), SONG, m_jpeg);
        // A format the tag library does not know is left alone without a word.
        const QString aac = m_dir.filePath("junk.aac");
        QVERIFY(writeFile(aac, junk));
        downloads::tag_file(aac, SONG, m_jpeg, LYRICS);
        QCOMPARE(readFile(aac), junk);
        // Nothing to compare for a missing file: the check is that the call returns without an
        // exception.
        downloads::tag_file(m_dir.filePath("missing.flac"), SONG, m_jpeg);
    }

    // Another reader: what ffmpeg-based players see.
    void ffprobeReadsThem()
    {
        for (const char* name : {"probe.mp3", "probe.flac", "probe.m4a", "probe.ogg"}) {
            const QString path = audio(name);
            downloads::tag_file(path, SONG, m_jpeg, LYRICS);
            QProcess probe;
            probe.start("ffprobe",
                        {"-v", "error", "-show_entries",
                         "format_tags:stream_tags:stream=codec_type:stream_disposition=attached_pic", "-of",
                         "json", path});
            // Also false when ffprobe could not be started, so a missing tool fails here and not
            // at the tags.
            QVERIFY(probe.waitForFinished(30000));
            const QByteArray output = probe.readAllStandardOutput();
            const QJsonObject result = QJsonDocument::fromJson(output).object();
            // Ogg keeps its comments with the audio stream, the others with the container; a
            // picture stream has a title of its own, so the first one found counts.
            QJsonObject tags;
            // The container's tags come first and therefore win over those of the streams.
            QJsonArray sources{result["format"].toObject()["tags"]};
            for (const QJsonValue stream : result["streams"].toArray())
                sources.append(stream.toObject()["tags"]);
            for (const QJsonValue source : sources) {
                const QJsonObject raw = source.toObject();
                // Keys are lowered because Vorbis comments are commonly upper case while other
                // formats give lower case; the first value seen for a key stays.
                for (auto it = raw.begin(); it != raw.end(); ++it)
                    if (!tags.contains(it.key().toLower())) tags.insert(it.key().toLower(), it.value());
            }
            QVERIFY2(tags["title"].toString() == QStringLiteral("Größe (Live)"), output.constData());
            QCOMPARE(tags["artist"].toString(), QStringLiteral("Zephra feat. Mavi"));
            QCOMPARE(tags["album"].toString(), QStringLiteral("Glass Era"));
            // ffmpeg adds the language to the key of an ID3v2 lyrics frame, hence "lyrics-eng" for
            // the mp3.
            const QString lyrics =
                tags.contains("lyrics") ? tags["lyrics"].toString() : tags["lyrics-eng"].toString();
            QVERIFY2(lyrics.startsWith("first line"), name);
            bool picture = false;
            // ffmpeg shows a cover as a video stream marked attached_pic, so the mark tells it
            // from real video.
            for (const QJsonValue stream : result["streams"].toArray())
                picture = picture || stream.toObject()["disposition"].toObject()["attached_pic"].toInt() == 1;
            // Wrapped in QByteArray because comparing two char pointers would compare addresses,
            // not text.
            QCOMPARE(picture, QByteArray(name) != "probe.ogg");
            if (QByteArray(name) == "probe.mp3")
                QCOMPARE(tags["album_artist"].toString(), QStringLiteral("Zephra"));
        }
    }
};

// Runs without a GUI application; QImage needs none to paint and encode a picture.
QTEST_GUILESS_MAIN(TestSongTags)
#include "tst_song_tags.moc"

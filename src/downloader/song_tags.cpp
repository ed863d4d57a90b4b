/*
 * Turns a song's JSON, cover bytes, lyrics and loudness into tags inside an audio file, using
 * TagLib. tag_file first reduces its input to plain values through textOr, cover_image and
 * file_lyrics, then opens the file under its shown name and lets the extension choose one writer.
 * Each writer edits the tag in memory, saves it and reports trouble through its failure argument,
 * which tag_file logs at the end. Covers go into mp3, flac and mp4 files; the writer for other
 * formats is not given one.
 */
#include "logging.h"
#include "song_tags.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <attachedpictureframe.h>
#include <cmath>
#include <exception>
#include <fileref.h>
#include <filesystem>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2tag.h>
#include <limits>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <synchronizedlyricsframe.h>
#include <textidentificationframe.h>
#include <tfilestream.h>
#include <tpropertymap.h>
#include <unsynchronizedlyricsframe.h>
#include <xiphcomment.h>

namespace downloads {

namespace {

// The encoding is named because TagLib would otherwise read the bytes as Latin-1.
TagLib::String text(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return TagLib::String(std::string(bytes.constData(), size_t(bytes.size())), TagLib::String::UTF8);
}

TagLib::ByteVector bytesOf(const QByteArray& bytes)
{
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

// A missing or empty value gives the fallback; a value that is not a string, such as the number 7,
// is written as its JSON text.
QString textOr(const Json& song, const char* key, const char* fallback)
{
    const Json* value = jsonutil::member(song, key);
    if (jsonutil::isEmpty(value)) return QString::fromUtf8(fallback);
    return value->is_string() ? jsonutil::toQString(value->get<std::string>())
                              : jsonutil::toQString(jsonutil::compact(*value));
}

struct SongText
{
    QString title;
    QString artist;
    QString album;
};

// A timed word is an array whose first element is its start in seconds; any other shape, or a
// start that is not finite, gives nothing.
std::optional<double> startOf(const Json& word)
{
    if (!word.is_array() || word.empty() || !word[0].is_number()) return std::nullopt;
    const double start = word[0].get<double>();
    return std::isfinite(start) ? std::optional<double>(start) : std::nullopt;
}

// A missing offset, or one that does not convert to an integer, counts as 0.
qint64 offsetOf(const Json& lyrics)
{
    const Json* offset = jsonutil::member(lyrics, "offsetMs");
    return offset ? jsonutil::toInt(*offset).value_or(0) : 0;
}

constexpr char GAIN_KEY[] = "REPLAYGAIN_TRACK_GAIN";
constexpr char PEAK_KEY[] = "REPLAYGAIN_TRACK_PEAK";

// Saves twice: the text frames first, the cover in a second pass, so that trouble with the picture
// does not cost the title and lyrics already written.
void writeId3(TagLib::MPEG::File& file, const SongText& song, const std::optional<CoverImage>& cover,
              const FileLyrics& lyrics, const std::optional<ReplayGain>& gain, QString& failure)
{
    // The argument true creates an ID3v2 tag when the file has none, so the pointer can be used
    // unchecked; the file object owns it.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (gain) {
        for (const auto& [key, value] : {std::pair{GAIN_KEY, replay_gain_text(gain->gainDb)},
                                         std::pair{PEAK_KEY, replay_peak_text(gain->peak)}}) {
            // find returns one matching frame at a time, so the loop is needed to clear duplicates
            // before the new value goes in.
            while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, key))
                tag->removeFrame(old);
            auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription(key);
            frame->setText(text(value));
            // The tag takes ownership of an added frame, which is why no frame here is deleted.
            tag->addFrame(frame);
        }
    }
    auto setFrame = [tag](const char* id, const QString& value) {
        // addFrame only appends; without this removal an old title would stay beside the new one.
        tag->removeFrames(id);
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(text(value));
        tag->addFrame(frame);
    };
    setFrame("TIT2", song.title);
    setFrame("TPE1", song.artist);
    setFrame("TALB", song.album);
    setFrame("TPE2", QString::fromLatin1(ALBUM_ARTIST));
    // Without new lyrics the file keeps the lyric frames it has. With them both kinds go, even if
    // no line is timed, so that old timings cannot remain beside a new text.
    if (!lyrics.text.isEmpty()) {
        tag->removeFrames("USLT");
        tag->removeFrames("SYLT");
        auto* plain = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        plain->setLanguage("eng");
        plain->setText(text(lyrics.text));
        tag->addFrame(plain);
        if (!lyrics.lines.isEmpty()) {
            using Synced = TagLib::ID3v2::SynchronizedLyricsFrame;
            auto* timed = new Synced(TagLib::String::UTF8);
            timed->setLanguage("eng");
            timed->setTimestampFormat(Synced::AbsoluteMilliseconds);
            timed->setType(Synced::Lyrics);
            Synced::SynchedTextList entries;
            for (const TimedLine& line : lyrics.lines)
                entries.append(Synced::SynchedText(line.ms, text(line.text)));
            timed->setSynchedText(entries);
            tag->addFrame(timed);
        }
    }
    // Other tags the file carries (ID3v1, APE) stay as they are.
    auto save = [&file] {
        // DoNotDuplicate keeps TagLib from copying values between the ID3v1 and ID3v2 tags during
        // the save.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                         TagLib::File::DoNotDuplicate);
    };
    if (!save()) {
        failure = QStringLiteral("cannot write the tags");
        return;
    }
    // Leaving before the removal below keeps a picture already in the file when there is no new
    // cover.
    if (!cover) return;
    tag->removeFrames("APIC");
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setTextEncoding(TagLib::String::UTF8);
    picture->setMimeType(text(cover->mime));
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setDescription("Cover");
    picture->setPicture(bytesOf(cover->bytes));
    tag->addFrame(picture);
    if (!save()) failure = QStringLiteral("cannot write the cover");
}

// Collects every change, picture included, and saves once. The argument true of addField replaces
// the values already under that key instead of adding another.
void writeFlac(TagLib::FLAC::File& file, const SongText& song, const std::optional<CoverImage>& cover,
               const FileLyrics& lyrics, const std::optional<ReplayGain>& gain, QString& failure)
{
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    if (gain) {
        comment->addField(GAIN_KEY, text(replay_gain_text(gain->gainDb)), true);
        comment->addField(PEAK_KEY, text(replay_peak_text(gain->peak)), true);
    }
    comment->addField("TITLE", text(song.title), true);
    comment->addField("ARTIST", text(song.artist), true);
    comment->addField("ALBUM", text(song.album), true);
    if (!lyrics.text.isEmpty()) comment->addField("LYRICS", text(lyrics.text), true);
    if (cover) {
        // Old pictures go only when a recognised cover takes their place; the file then owns the
        // new picture.
        file.removePictures();
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType(text(cover->mime));
        picture->setData(bytesOf(cover->bytes));
        file.addPicture(picture);
    }
    if (!file.save()) failure = QStringLiteral("cannot write the tags");
}

// Whatever is not named here falls through to JPEG; WebP has to be kept out by the caller, as
// writeMp4 does.
TagLib::MP4::CoverArt::Format mp4Format(const QString& mime)
{
    if (mime == QLatin1String("image/png")) return TagLib::MP4::CoverArt::PNG;
    if (mime == QLatin1String("image/gif")) return TagLib::MP4::CoverArt::GIF;
    if (mime == QLatin1String("image/bmp")) return TagLib::MP4::CoverArt::BMP;
    return TagLib::MP4::CoverArt::JPEG;
}

void writeMp4(TagLib::MP4::File& file, const SongText& song, const std::optional<CoverImage>& cover,
              const FileLyrics& lyrics, const std::optional<ReplayGain>& gain, QString& failure)
{
    TagLib::MP4::Tag* tag = file.tag();
    if (gain) {
        // "----" marks a freeform atom, followed by its namespace and its name, since MP4 has no
        // fixed atom for these figures.
        tag->setItem(TagLib::String("----:com.apple.iTunes:") + GAIN_KEY,
                     TagLib::StringList(text(replay_gain_text(gain->gainDb))));
        tag->setItem(TagLib::String("----:com.apple.iTunes:") + PEAK_KEY,
                     TagLib::StringList(text(replay_peak_text(gain->peak))));
    }
    // \251 is octal for the byte A9 that begins these atom names. A hexadecimal escape would
    // swallow the "a" of "alb" as a further digit, while an octal one ends after three.
    tag->setItem("\251nam", TagLib::StringList(text(song.title)));
    tag->setItem("\251ART", TagLib::StringList(text(song.artist)));
    tag->setItem("\251alb", TagLib::StringList(text(song.album)));
    if (!lyrics.text.isEmpty()) tag->setItem("\251lyr", TagLib::StringList(text(lyrics.text)));
    // MP4 cover atoms know no WebP.
    if (cover && !cover->isWebp()) {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(mp4Format(cover->mime), bytesOf(cover->bytes)));
        tag->setItem("covr", covers);
    }
    if (!file.save()) failure = QStringLiteral("cannot write the tags");
}

// The file under another name: a partial download is tagged before it takes its final name, and the
// tag library picks a format by the name's extension.
class NamedFileStream : public TagLib::FileStream
{
public:
    // The base class opens the real file; only name() answers with the other path.
    NamedFileStream(const std::filesystem::path& file, std::filesystem::path shownName)
        : TagLib::FileStream(file.c_str()), m_name(std::move(shownName))
    {}
    // The result points into m_name, so it is valid only as long as the stream.
    TagLib::FileName name() const override { return m_name.c_str(); }

private:
    std::filesystem::path m_name;
};

// Every other format through the tag library's own detection, by simple keys; a format it does not
// know stays untagged without a word.
void writeByContent(NamedFileStream& stream, const QString& ext, const SongText& song,
                    const FileLyrics& lyrics, const std::optional<ReplayGain>& gain, QString& failure)
{
    // The argument false skips reading the audio properties, which tagging does not need.
    TagLib::FileRef file(&stream, false);
    if (file.isNull()) return;
    // setProperties replaces the whole set, so the edit starts from the existing fields; an empty
    // map would drop those not named here.
    TagLib::PropertyMap properties = file.file()->properties();
    properties.replace("TITLE", TagLib::StringList(text(song.title)));
    properties.replace("ARTIST", TagLib::StringList(text(song.artist)));
    properties.replace("ALBUM", TagLib::StringList(text(song.album)));
    // Ogg Vorbis and Opus carry Vorbis comments, where "LYRICS" is the common field.
    const bool vorbisComments = ext == QLatin1String(".ogg") || ext == QLatin1String(".opus");
    if (vorbisComments && !lyrics.text.isEmpty())
        properties.replace("LYRICS", TagLib::StringList(text(lyrics.text)));
    if (gain) {
        properties.replace(GAIN_KEY, TagLib::StringList(text(replay_gain_text(gain->gainDb))));
        properties.replace(PEAK_KEY, TagLib::StringList(text(replay_peak_text(gain->peak))));
    }
    file.file()->setProperties(properties);
    if (!file.save()) failure = QStringLiteral("cannot write the tags");
}

} // namespace

// Lays timed words on lyric words by counting. For the lines "a b" and "c d", word starts of 1.0,
// 1.5, 2.0 and 2.5 seconds and an offset of 200, the first line takes word 0 and gets 1000 - 200 =
// 800 ms; next then moves on by 2, and the second line takes word 2 and gets 1800 ms.
FileLyrics file_lyrics(const Json& lyrics)
{
    FileLyrics result;
    const Json* value = jsonutil::member(lyrics, "lyrics");
    if (!value || !value->is_string()) return result;
    QString plain = jsonutil::toQString(value->get<std::string>());
    // The pair must be replaced before the single CR, or each CRLF would turn into two line ends.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    result.text = plain.trimmed();
    if (result.text.isEmpty()) return result;

    const Json* words = jsonutil::member(lyrics, "words");
    if (!words || !words->is_array()) return result;
    const qint64 offset = offsetOf(lyrics);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    std::size_t next = 0; // the timed word laid on the next lyric word
    for (const QString& raw : result.text.split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype count = line.split(spaces, Qt::SkipEmptyParts).size();
        if (count == 0) continue;
        if (next < words->size()) {
            if (const std::optional<double> start = startOf((*words)[next])) {
                // The subtraction is done in double so that a negative result survives until the
                // clamp: a start of 0.1 s with an offset of 500 gives -400, stored as 0.
                const double ms = std::llround(*start * 1000.0) - double(offset);
                const double clamped = std::clamp(ms, 0.0, double(std::numeric_limits<quint32>::max()));
                result.lines.append({quint32(clamped), line});
            }
        }
        // Advances even when the line got no time, or every later line would take the wrong word.
        next += std::size_t(count);
    }
    return result;
}

std::optional<CoverImage> cover_image(const QByteArray& bytes)
{
    // The length is tested first because sliced requires the range to lie inside the data; short
    // or empty input simply fails to match.
    auto startsWith = [&bytes](qsizetype at, QByteArrayView signature) {
        return bytes.size() >= at + signature.size() &&
               QByteArrayView(bytes).sliced(at, signature.size()) == signature;
    };
    QString mime;
    // RIFF is a container used for other content too, such as WAV audio, so the type at byte 8 has
    // to match as well.
    if (startsWith(0, "RIFF") && startsWith(8, "WEBP"))
        mime = QStringLiteral("image/webp");
    else if (startsWith(0, "\xFF\xD8\xFF"))
        mime = QStringLiteral("image/jpeg");
    else if (startsWith(0, "\x89PNG\r\n\x1A\n"))
        mime = QStringLiteral("image/png");
    else if (startsWith(0, "GIF87a") || startsWith(0, "GIF89a"))
        mime = QStringLiteral("image/gif");
    else if (startsWith(0, "BM"))
        mime = QStringLiteral("image/bmp");
    else
        return std::nullopt;
    return CoverImage{bytes, mime};
}

// A loudness of -13.8 LUFS gives a gain of -18 + 13.8 = -4.2 dB, and a peak of -1 dBFS gives
// 10^(-1/20) = 0.891251. A missing or non-finite peak becomes 0 without costing the gain.
std::optional<ReplayGain> replay_gain(std::optional<double> lufs, std::optional<double> peakDb)
{
    if (!lufs || !std::isfinite(*lufs)) return std::nullopt;
    const double peak = peakDb && std::isfinite(*peakDb) ? std::pow(10.0, *peakDb / 20.0) : 0.0;
    return ReplayGain{REPLAYGAIN_REFERENCE - *lufs, peak};
}

QString replay_gain_text(double gainDb)
{
    // Never "-0.00 dB".
    const double rounded = std::round(gainDb * 100.0) / 100.0;
    // Negative zero compares equal to 0.0, so -0.004, which rounds to it, is replaced by a plain
    // zero and reads "0.00 dB".
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 2) + QStringLiteral(" dB");
}

QString replay_peak_text(double peak)
{
    // QString::number ignores the system locale, so the decimal sign is a point everywhere.
    return QString::number(peak, 'f', 6);
}

void tag_file(const QString& path, const Json& song, const std::optional<QByteArray>& cover,
              const Json& lyrics, const QString& finalPath, const std::optional<ReplayGain>& gain)
{
    const QString named = finalPath.isEmpty() ? path : finalPath;
    const QString fileName = QFileInfo(named).fileName();
    QString failure;
    // The conversions and the TagLib calls run inside the try block, so a standard exception ends
    // in the log line below and not in the caller.
    try {
        const SongText values{textOr(song, "title", "Untitled"), textOr(song, "author", "Zephra"),
                              textOr(song, "era", "sonvey player")};
        // Bytes that are no known image count as no cover, which leaves the file's own pictures in
        // place.
        const std::optional<CoverImage> image = cover ? cover_image(*cover) : std::nullopt;
        const FileLyrics words = file_lyrics(lyrics);
        // Declared before the format objects below, which work through its address and must be
        // destroyed first.
        NamedFileStream stream(std::filesystem::path(path.toStdU16String()),
                               std::filesystem::path(named.toStdU16String()));
        if (!stream.isOpen()) {
            failure = QStringLiteral("cannot open the file");
        } else if (const QString ext = QLatin1Char('.') + QFileInfo(named).suffix().toLower();
                   ext == QLatin1String(".mp3")) {
            TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (mpeg.isValid())
                writeId3(mpeg, values, image, words, gain, failure);
            else
                failure = QStringLiteral("not a readable mp3 file");
        } else if (ext == QLatin1String(".flac")) {
            TagLib::FLAC::File flac(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (flac.isValid())
                writeFlac(flac, values, image, words, gain, failure);
            else
                failure = QStringLiteral("not a readable flac file");
        } else if (ext == QLatin1String(".m4a") || ext == QLatin1String(".mp4")) {
            TagLib::MP4::File mp4(&stream, false);
            if (mp4.isValid())
                writeMp4(mp4, values, image, words, gain, failure);
            else
                failure = QStringLiteral("not a readable mp4 file");
        } else {
            writeByContent(stream, ext, values, words, gain, failure);
        }
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (!failure.isEmpty())
        qCInfo(lcDownloader, "tagging skipped for %s: %s", qUtf8Printable(fileName), qUtf8Printable(failure));
}

} // namespace downloads

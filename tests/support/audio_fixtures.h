#pragma once

// Real audio files for tests and benchmarks: ffmpeg makes the sound, TagLib writes the tags and the
// cover the way other taggers do.

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2tag.h>
#include <memory>
#include <mp4file.h>
#include <mpegfile.h>
#include <tpropertymap.h>
#include <vector>

struct FixtureTags
{
    QString title;
    QString artist;
    QString album;
    QString track;
    QByteArray cover; // picture bytes as they go into the tag; empty for none
    QString coverMime = QStringLiteral("image/jpeg");
};

// ffmpeg's arguments for a sine tone of `seconds` in the format the file's extension names; empty
// for an extension it has no codec for here.
inline QStringList audioArguments(const QString& path, double seconds)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    QStringList codec;
    if (extension == "mp3")
        codec = {"-c:a", "libmp3lame"};
    else if (extension == "flac")
        codec = {"-c:a", "flac"};
    else if (extension == "m4a")
        codec = {"-c:a", "aac", "-f", "mp4"};
    else if (extension == "ogg")
        codec = {"-c:a", "libvorbis", "-f", "ogg"};
    else if (extension == "opus")
        codec = {"-c:a", "libopus", "-f", "ogg"};
    else if (extension == "wav")
        codec = {"-c:a", "pcm_s16le", "-f", "wav"};
    else
        return {};
    QStringList arguments{"-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                          "-ar",
                          "48000",
                          "-ac",
                          "1"};
    arguments << codec << path;
    return arguments;
}

// A second of a sine tone in the format the file's extension names. False when ffmpeg failed.
inline bool makeAudio(const QString& path, double seconds = 1.0)
{
    const QStringList arguments = audioArguments(path, seconds);
    return !arguments.isEmpty() && QProcess::execute("ffmpeg", arguments) == 0;
}

// `makeAudio` for many files, the encoders running side by side. The files that could not be made.
inline QStringList makeAudioFiles(const QStringList& paths, double seconds = 1.0)
{
    QStringList failed;
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> encoders;
    for (const QString& path : paths) {
        const QStringList arguments = audioArguments(path, seconds);
        if (arguments.isEmpty()) {
            failed << path;
            continue;
        }
        auto encoder = std::make_unique<QProcess>();
        encoder->setProcessChannelMode(QProcess::ForwardedChannels);
        encoder->start("ffmpeg", arguments);
        encoders.emplace_back(path, std::move(encoder));
    }
    for (const auto& [path, encoder] : encoders) {
        encoder->waitForFinished(60000);
        const bool made = encoder->error() == QProcess::UnknownError &&
                          encoder->state() == QProcess::NotRunning &&
                          encoder->exitStatus() == QProcess::NormalExit && encoder->exitCode() == 0;
        if (!made) failed << path;
    }
    return failed;
}

inline TagLib::String fixtureText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return TagLib::String(std::string(bytes.constData(), size_t(bytes.size())), TagLib::String::UTF8);
}

// Writes the tags (and cover, for MP3, FLAC and M4A) into an existing file. False when TagLib failed.
inline bool writeTags(const QString& path, const FixtureTags& tags)
{
    const QByteArray name = QFile::encodeName(path);
    const QString extension = QFileInfo(path).suffix().toLower();
    const TagLib::ByteVector picture(tags.cover.constData(), unsigned(tags.cover.size()));
    auto setText = [&tags](TagLib::File& file) {
        TagLib::PropertyMap properties = file.properties();
        auto put = [&properties](const char* key, const QString& value) {
            if (!value.isEmpty()) properties.replace(key, TagLib::StringList(fixtureText(value)));
        };
        put("TITLE", tags.title);
        put("ARTIST", tags.artist);
        put("ALBUM", tags.album);
        put("TRACKNUMBER", tags.track);
        file.setProperties(properties);
    };
    if (extension == "mp3") {
        TagLib::MPEG::File file(name.constData());
        if (!file.isValid()) return false;
        setText(file);
        if (!tags.cover.isEmpty()) {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType(fixtureText(tags.coverMime));
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(picture);
            file.ID3v2Tag(true)->addFrame(frame);
        }
        return file.save(TagLib::MPEG::File::ID3v2);
    }
    if (extension == "flac") {
        TagLib::FLAC::File file(name.constData());
        if (!file.isValid()) return false;
        setText(file);
        if (!tags.cover.isEmpty()) {
            auto* block = new TagLib::FLAC::Picture;
            block->setType(TagLib::FLAC::Picture::FrontCover);
            block->setMimeType(fixtureText(tags.coverMime));
            block->setData(picture);
            file.addPicture(block);
        }
        return file.save();
    }
    if (extension == "m4a") {
        TagLib::MP4::File file(name.constData());
        if (!file.isValid()) return false;
        setText(file);
        if (!tags.cover.isEmpty()) {
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(tags.coverMime.endsWith("png") ? TagLib::MP4::CoverArt::PNG
                                                                               : TagLib::MP4::CoverArt::JPEG,
                                                picture));
            file.tag()->setItem("covr", covers);
        }
        return file.save();
    }
    TagLib::FileRef file(name.constData());
    if (file.isNull()) return false;
    setText(*file.file());
    return file.save();
}

#include "tag_reader.h"

#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2tag.h>
#include <memory>
#include <mp4file.h>
#include <mpegfile.h>
#include <tpropertymap.h>

namespace localfiles {

namespace {

std::optional<QString> firstValue(const TagLib::PropertyMap& properties, const char* key)
{
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.isEmpty()) return std::nullopt;
    // A NUL separates values in some tag formats; whatever follows one is not part of this value.
    const std::string text = found->second.front().to8Bit(true);
    QString value = QString::fromUtf8(text.c_str());
    if (value.isEmpty()) return std::nullopt;
    return value;
}

QByteArray bytesOf(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), qsizetype(data.size()));
}

QByteArray mp3Cover(TagLib::MPEG::File& file)
{
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (!tag) return {};
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        if (!frame->frameID().startsWith("APIC")) continue;
        const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && !picture->picture().isEmpty()) return bytesOf(picture->picture());
    }
    return {};
}

QByteArray mp4Cover(TagLib::MP4::File& file)
{
    TagLib::MP4::Tag* tag = file.tag();
    if (!tag || !tag->contains("covr")) return {};
    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    return covers.isEmpty() ? QByteArray() : bytesOf(covers.front().data());
}

QByteArray flacCover(TagLib::FLAC::File& file)
{
    const TagLib::List<TagLib::FLAC::Picture*> pictures = file.pictureList();
    return pictures.isEmpty() ? QByteArray() : bytesOf(pictures.front()->data());
}

} // namespace

TagRead read_tags(const std::filesystem::path& path, bool wantCover)
{
    const TagLib::FileName name(path.c_str());
    const std::string extension = path_text(path.extension()).value_or(QString()).toLower().toStdString();
    constexpr auto style = TagLib::AudioProperties::Average;

    // The formats with a cover are opened as themselves, so the one parse gives tags and picture.
    std::unique_ptr<TagLib::File> owned;
    TagLib::FileRef ref;
    TagLib::File* file = nullptr;
    QByteArray (*cover)(TagLib::File&) = nullptr;
    if (extension == ".mp3") {
        owned = std::make_unique<TagLib::MPEG::File>(name, true, style);
        cover = [](TagLib::File& f) { return mp3Cover(static_cast<TagLib::MPEG::File&>(f)); };
    } else if (extension == ".m4a") {
        owned = std::make_unique<TagLib::MP4::File>(name, true, style);
        cover = [](TagLib::File& f) { return mp4Cover(static_cast<TagLib::MP4::File&>(f)); };
    } else if (extension == ".flac") {
        owned = std::make_unique<TagLib::FLAC::File>(name, true, style);
        cover = [](TagLib::File& f) { return flacCover(static_cast<TagLib::FLAC::File&>(f)); };
    } else {
        ref = TagLib::FileRef(name, true, style);
    }
    file = owned ? owned.get() : ref.file();

    TagRead result;
    if (!file || !file->isValid()) {
        result.failure =
            file ? QStringLiteral("not a readable audio file") : QStringLiteral("unknown format");
        return result;
    }
    const TagLib::PropertyMap properties = file->properties();
    result.tags.title = firstValue(properties, "TITLE");
    result.tags.artist = firstValue(properties, "ARTIST");
    result.tags.album = firstValue(properties, "ALBUM");
    result.tags.trackNumber = firstValue(properties, "TRACKNUMBER");
    if (const TagLib::AudioProperties* audio = file->audioProperties())
        result.tags.durationSeconds = int(jsonutil::roundHalfEven(audio->lengthInMilliseconds() / 1000.0));
    if (wantCover && cover) result.cover = cover(*file);
    return result;
}

} // namespace localfiles

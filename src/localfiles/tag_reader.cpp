#include "tag_reader.h"

#include <QFile>

#include <algorithm>
#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2tag.h>
#include <memory>
#include <mp4file.h>
#include <mpegfile.h>
#include <tiostream.h>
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

// The windows are kept per thread and filled again for the next file: a fresh 80 KiB per file costs
// more in page faults than the reads themselves. Bytes still shared with an earlier parse are copied
// away before a window is refilled (TagLib's vectors copy on write).
thread_local TagLib::ByteVector headWindow;
thread_local TagLib::ByteVector tailWindow;

// A read-only stream that fetches the start and the end of the file once. Tag parsers jump about
// in those two regions in small reads; served from memory, a file costs a handful of system calls
// instead of dozens. Reads elsewhere (large pictures, long tags) go to the file.
class WindowedStream : public TagLib::IOStream
{
public:
    static constexpr long HEAD = 64 * 1024;
    static constexpr long TAIL = 16 * 1024;

    // Reads the file the caller opened (unbuffered: every read here is already large) and whose
    // size it looked up, so a small file costs one read and no seeks.
    WindowedStream(QFile& file, const std::filesystem::path& path, qint64 knownSize)
        : fileName(path.c_str()), file(file)
    {
        if (!file.isOpen()) return;
        size = long(std::max<qint64>(0, knownSize));
        head.swap(headWindow);
        tail.swap(tailWindow);
        fill(head, 0, std::min(size, HEAD));
        tailStart = std::max(long(head.size()), size - TAIL);
        fill(tail, tailStart, size - tailStart);
    }

    ~WindowedStream() override
    {
        headWindow.swap(head);
        tailWindow.swap(tail);
    }

    // The file's first bytes, as far as the head window reaches.
    const TagLib::ByteVector& headBytes() const { return head; }

    TagLib::FileName name() const override { return fileName; }
    bool readOnly() const override { return true; }
    bool isOpen() const override { return file.isOpen(); }
    long tell() const override { return position; }
    long length() override { return size; }

    void seek(long offset, Position from) override
    {
        const long base = from == Beginning ? 0 : from == Current ? position : size;
        position = std::max(0L, base + offset);
    }

    TagLib::ByteVector readBlock(unsigned long wanted) override
    {
        const long start = std::min(position, size);
        const long count = long(std::min<unsigned long>(wanted, static_cast<unsigned long>(size - start)));
        TagLib::ByteVector data;
        if (start + count <= long(head.size()))
            data = head.mid(unsigned(start), unsigned(count));
        else if (start >= tailStart && !tail.isEmpty())
            data = tail.mid(unsigned(start - tailStart), unsigned(count));
        else
            data = fetch(start, count);
        position = start + long(data.size());
        return data;
    }

    // Nothing is ever written through this stream.
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}

private:
    void fill(TagLib::ByteVector& window, long start, long count)
    {
        window.resize(unsigned(std::max(0L, count)));
        if (count <= 0) return;
        window.resize(unsigned(read(window.data(), start, count)));
    }

    // Reads at `start`, seeking only when the file is not already there.
    long read(char* into, long start, long count)
    {
        if (start != long(file.pos()) && !file.seek(start)) return 0;
        return long(std::max<qint64>(0, file.read(into, count)));
    }

    TagLib::ByteVector fetch(long start, long count)
    {
        if (count <= 0) return {};
        TagLib::ByteVector data(unsigned(count), 0);
        data.resize(unsigned(read(data.data(), start, count)));
        return data;
    }

    TagLib::FileName fileName;
    QFile& file;
    long size = 0;
    long position = 0;
    long tailStart = 0;
    TagLib::ByteVector head;
    TagLib::ByteVector tail;
};

// Where the audio starts after the ID3v2 tags at `offset` (a few files carry more than one).
long afterId3v2(WindowedStream& stream, long offset)
{
    for (int tags = 0; tags < 4; ++tags) {
        stream.seek(offset, TagLib::IOStream::Beginning);
        const TagLib::ByteVector header = stream.readBlock(10);
        if (header.size() < 10 || !header.startsWith("ID3")) break;
        long size = 0;
        for (unsigned i = 6; i < 10; ++i)
            size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7f);
        const bool footer = static_cast<unsigned char>(header[5]) & 0x10;
        offset += 10 + size + (footer ? 10 : 0);
    }
    return offset;
}

bool isMpegFrame(unsigned char b1, unsigned char b2, unsigned char b3)
{
    return b1 == 0xff && (b2 & 0xe0) == 0xe0 && ((b2 >> 3) & 3) != 1 && ((b2 >> 1) & 3) != 0 &&
           (b3 >> 4) != 0xf && ((b3 >> 2) & 3) != 3;
}

bool isAdtsFrame(unsigned char b1, unsigned char b2, unsigned char)
{
    return b1 == 0xff && (b2 & 0xf6) == 0xf0;
}

// A frame header within the first 64 KiB after `offset`.
bool frameNear(WindowedStream& stream, long offset,
               bool (*isFrame)(unsigned char, unsigned char, unsigned char))
{
    stream.seek(offset, TagLib::IOStream::Beginning);
    const TagLib::ByteVector bytes = stream.readBlock(64 * 1024);
    for (unsigned i = 0; i + 2 < bytes.size(); ++i)
        if (isFrame(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1]),
                    static_cast<unsigned char>(bytes[i + 2])))
            return true;
    return false;
}

// Whether the file starts as its format does. TagLib hunts through the whole file for a header it
// does not find at the start (about 100 ms a megabyte), so a large file that is no audio at all
// (a zero-filled one, say) would hold the scan for minutes; such a file is listed by its name.
bool startsAsItsFormat(const std::string& extension, WindowedStream& stream)
{
    const TagLib::ByteVector& head = stream.headBytes();
    const auto at = [&](unsigned offset, const char* magic) { return head.containsAt(magic, offset); };
    if (extension == ".mp3") return frameNear(stream, afterId3v2(stream, 0), isMpegFrame);
    if (extension == ".aac") return at(0, "ADIF") || frameNear(stream, afterId3v2(stream, 0), isAdtsFrame);
    if (extension == ".flac") {
        stream.seek(afterId3v2(stream, 0), TagLib::IOStream::Beginning);
        return stream.readBlock(4) == "fLaC";
    }
    if (extension == ".ogg" || extension == ".opus") return at(0, "OggS");
    if (extension == ".m4a" || extension == ".mp4") {
        // "ftyp" comes first; a few old QuickTime writers open with another top-level atom.
        for (const char* atom : {"ftyp", "moov", "mdat", "wide", "free", "skip"})
            if (at(4, atom)) return true;
        return false;
    }
    if (extension == ".wav") return (at(0, "RIFF") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE");
    if (extension == ".aif" || extension == ".aiff") return at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"));
    return true;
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

TagRead read_tags(QFile& audio, qint64 size, const std::filesystem::path& path, bool wantCover)
{
    WindowedStream stream(audio, path, size);
    const std::string extension = path_text(path.extension()).value_or(QString()).toLower().toStdString();
    if (audio.isOpen() && !startsAsItsFormat(extension, stream)) {
        TagRead refused;
        refused.failure =
            QStringLiteral("does not start as a %1 file").arg(QString::fromStdString(extension));
        return refused;
    }
    // Lengths come from the stream headers; nothing is gained by reading the audio itself.
    constexpr auto style = TagLib::AudioProperties::Fast;

    // The formats with a cover are opened as themselves, so the one parse gives tags and picture.
    std::unique_ptr<TagLib::File> owned;
    TagLib::FileRef ref;
    TagLib::File* file = nullptr;
    QByteArray (*cover)(TagLib::File&) = nullptr;
    if (extension == ".mp3") {
        owned = std::make_unique<TagLib::MPEG::File>(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                                     style);
        cover = [](TagLib::File& f) { return mp3Cover(static_cast<TagLib::MPEG::File&>(f)); };
    } else if (extension == ".m4a") {
        owned = std::make_unique<TagLib::MP4::File>(&stream, true, style);
        cover = [](TagLib::File& f) { return mp4Cover(static_cast<TagLib::MP4::File&>(f)); };
    } else if (extension == ".flac") {
        owned = std::make_unique<TagLib::FLAC::File>(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                                     style);
        cover = [](TagLib::File& f) { return flacCover(static_cast<TagLib::FLAC::File&>(f)); };
    } else {
        ref = TagLib::FileRef(&stream, true, style);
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

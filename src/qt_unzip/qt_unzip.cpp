/*
 * Lets minizip read an archive through QFile by way of a table of callbacks. The open callback
 * creates a QFile, minizip hands its pointer back as the stream of later calls, and the close
 * callback deletes it. Archives are only read, so the write callback reports nothing written.
 */
#include "qt_unzip.h"

#include <QFile>

namespace qt_unzip {

namespace {

voidpf openFile(voidpf, const void* name, int)
{
    // minizip passes the name on without looking into it, so this is the QString address given to
    // open_archive.
    auto* file = new QFile(*static_cast<const QString*>(name));
    if (file->open(QIODevice::ReadOnly)) return file;
    delete file;
    return nullptr;
}

uLong readFile(voidpf, voidpf stream, void* buffer, uLong size)
{
    const qint64 got = static_cast<QFile*>(stream)->read(static_cast<char*>(buffer), qint64(size));
    // A failed read returns -1, which as an unsigned count would look huge; 0 shows up as a short
    // read.
    return got < 0 ? 0 : uLong(got);
}

uLong writeFile(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T tellFile(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QFile*>(stream)->pos());
}

long seekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* file = static_cast<QFile*>(stream);
    qint64 target = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        target += file->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        target += file->size();
    return file->seek(target) ? 0 : -1;
}

int closeFile(voidpf, voidpf stream)
{
    delete static_cast<QFile*>(stream);
    return 0;
}

int errorFile(voidpf, voidpf stream)
{
    return static_cast<QFile*>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

} // namespace

unzFile open_archive(const QString& path)
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &openFile;
    functions.zread_file = &readFile;
    functions.zwrite_file = &writeFile;
    functions.ztell64_file = &tellFile;
    functions.zseek64_file = &seekFile;
    functions.zclose_file = &closeFile;
    functions.zerror_file = &errorFile;
    // The path is read only while the archive opens.
    return unzOpen2_64(&path, &functions);
}

} // namespace qt_unzip

/*
 * Reads and writes the lyrics, LRC and index files of one directory. Both writers hand finished
 * bytes to writeWhole, which fills a temporary file and renames it over the target; read_index
 * goes through readObject and then drops banned entries. Failures travel back as text, with an
 * empty string for success, except in read_index, where an unreadable index looks the same as an
 * empty one.
 */
#include "durable_file.h"
#include "lyrics_files.h"
#include "write_all.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <exception>
#include <filesystem>
#include <string_view>

namespace lyrics {

namespace {

// Written beside the target and renamed over it, so a reader meets the old file or the new one and
// never half of one. Song files skip the flush to the disk: a sync writes thousands and can always be
// run again; the index, written once per sync, goes through the flush as well.
QString writeWhole(const QString& path, const QByteArray& bytes, bool flushToDisk = false)
{
    // Beside the target, so the rename stays within one directory.
    const QString temporaryPath = path + QLatin1String(".tmp");
    const std::filesystem::path target = path.toStdU16String();
    const std::filesystem::path temporary = temporaryPath.toStdU16String();
    if (flushToDisk)
        return QString::fromStdString(durable_file::replace_synced(
            target, temporary, std::string_view(bytes.constData(), std::size_t(bytes.size()))));

    QFile file(temporaryPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file.errorString();
    QString failure = write_all(file, bytes);
    file.close();
    // Closing can itself fail, so the error is looked at again before the file may replace the
    // target.
    if (failure.isEmpty() && file.error() != QFileDevice::NoError) failure = file.errorString();
    if (!failure.isEmpty()) {
        file.remove();
        return failure;
    }
    std::error_code error;
    // This rename replaces an existing target, which QFile::rename refuses to do.
    std::filesystem::rename(temporary, target, error);
    if (!error) return {};
    // A separate error code, so that a failed clean-up does not overwrite the reason the rename
    // failed.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return QStringLiteral("rename: ") + QString::fromLocal8Bit(error.message().c_str());
}

QString badIdError(qint64 songId)
{
    return QStringLiteral("song id %1 names no lyrics file").arg(songId);
}

} // namespace

ReadResult readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so a partial read has to be caught here
    // rather than parsed.
    if (file.error() != QFileDevice::NoError) return {std::nullopt, file.errorString()};
    jsonutil::Parsed parsed =
        jsonutil::parseChecked(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed.value) return {std::nullopt, QString::fromStdString(parsed.error)};
    if (!parsed.value->is_object()) return {std::nullopt, QStringLiteral("not a json object")};
    return {std::move(*parsed.value), {}};
}

Json read_index(const QString& dir, const BanTest& banned)
{
    ReadResult read = readObject(QDir(dir).filePath(QString::fromLatin1(INDEX_FILE)));
    if (!read.object) return Json::object();
    removeBanned(*read.object, banned);
    // The object sits inside the optional, so without the move it would be copied.
    return std::move(*read.object);
}

int count_lyrics_files(const QString& dir)
{
    int count = 0;
    // The name filter is only a first sieve; isLyricsFileName decides, which keeps other JSON
    // files out of the count. Subfolders are not entered.
    QDirIterator it(dir, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        if (isLyricsFileName(it.fileName())) ++count;
    }
    return count;
}

QString write_song(const QString& dir, qint64 songId, const Json& lyricsFile, const QString& lrcText)
{
    // Ids of zero or below are refused before a file name is made from them; remove_song ignores
    // the same ids.
    if (songId <= 0) return badIdError(songId);
    const QDir folder(dir);
    QString error = writeWhole(folder.filePath(lyrics_file_name(songId)), lyrics_file_bytes(lyricsFile));
    // The LRC file is not attempted when the lyrics file failed, so a new LRC does not appear
    // beside older lyrics.
    if (error.isEmpty()) error = writeWhole(folder.filePath(lrc_file_name(songId)), lrc_file_bytes(lrcText));
    return error;
}

void remove_song(const QString& dir, qint64 songId)
{
    if (songId <= 0) return;
    const QDir folder(dir);
    QFile::remove(folder.filePath(lyrics_file_name(songId)));
    QFile::remove(folder.filePath(lrc_file_name(songId)));
}

QString write_index(const QString& dir, const Json& index)
{
    // The last argument asks for the flush to the disk.
    return writeWhole(QDir(dir).filePath(QString::fromLatin1(INDEX_FILE)), index_file_bytes(index), true);
}

} // namespace lyrics

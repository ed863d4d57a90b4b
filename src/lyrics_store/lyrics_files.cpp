#include "lyrics_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <exception>

namespace lyrics {

namespace {

QString writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) return file.errorString();
    file.close();
    if (file.error() != QFileDevice::NoError) return file.errorString();
    return {};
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
    return std::move(*read.object);
}

int count_lyrics_files(const QString& dir)
{
    int count = 0;
    QDirIterator it(dir, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        if (isLyricsFileName(it.fileName())) ++count;
    }
    return count;
}

QString write_song(const QString& dir, qint64 songId, const Json& lyricsFile, const QString& lrcText)
{
    if (songId <= 0) return badIdError(songId);
    const QDir folder(dir);
    QString error = writeWhole(folder.filePath(lyrics_file_name(songId)), lyrics_file_bytes(lyricsFile));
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
    return writeWhole(QDir(dir).filePath(QString::fromLatin1(INDEX_FILE)), index_file_bytes(index));
}

} // namespace lyrics

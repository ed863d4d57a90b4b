/*
 * Writes and deletes the pair of lyrics files beside an audio file, leaving alone any file that
 * lacks this song's own marks. write_beside lays out the lyrics, checks both target names through
 * existing, and then writes the LRC and the TTML in turn through write_whole_file. remove_beside
 * checks each file separately, so a foreign file under one name does not keep ours under the
 * other.
 */
#include "lyrics_beside.h"
#include "lyrics_export.h"
#include "lyrics_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lyrics {

namespace {

qint64 idOf(const Json& song)
{
    const Json* id = jsonutil::member(song, "id");
    return id ? jsonutil::toInt(*id).value_or(0) : 0;
}

enum class Existing { None, Ours, Foreign };

Existing existing(const QString& path, qint64 songId, bool (*ours)(const QByteArray&, qint64))
{
    QFile file(path);
    // Asked before opening, so that a missing file is told apart from one that can't be opened.
    if (!QFileInfo(path).exists()) return Existing::None;
    // Ours are small; a large file or one that can't be read is someone else's.
    if (QFileInfo(path).size() > 16 * 1024 * 1024 || !file.open(QIODevice::ReadOnly)) return Existing::Foreign;
    return ours(file.readAll(), songId) ? Existing::Ours : Existing::Foreign;
}

} // namespace

QString beside_path(const QString& audioPath, const char* extension)
{
    const QFileInfo audio(audioPath);
    // Only the last suffix is cut: "a.b.flac" gives "a.b.lrc".
    return QDir(audio.path()).filePath(audio.completeBaseName() + QLatin1String(extension));
}

QString write_whole_file(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // Returning before the commit discards the temporary file and leaves an earlier file at the
    // path as it was.
    if (file.write(bytes) != bytes.size()) return file.errorString();
    if (!file.commit()) return file.errorString();
    return {};
}

BesideResult write_beside(const QString& audioPath, const Json& song, const Json& lyricsRecord)
{
    const qint64 songId = idOf(song);
    const LyricsLayout layout = layout_lyrics(lyricsRecord);
    if (layout.kind == LyricsLayout::Kind::None) return {};
    const QString lrc = beside_path(audioPath, ".lrc");
    const QString ttml = beside_path(audioPath, ".ttml");
    // Both names are checked before either is written, so a foreign TTML also stops the LRC.
    for (const auto& [path, ours] : {std::pair{lrc, &is_our_lrc}, std::pair{ttml, &is_our_ttml}})
        if (existing(path, songId, ours) == Existing::Foreign)
            return {false, QStringLiteral("%1 exists and is not ours").arg(QDir::toNativeSeparators(path))};
    QString error =
        write_whole_file(lrc, toTextMode(timed_lrc_text(song, lyricsRecord, best_form(layout)).toUtf8(), TEXT_MODE));
    if (error.isEmpty()) error = write_whole_file(ttml, ttml_text(song, lyricsRecord).toUtf8());
    if (!error.isEmpty()) return {false, error};
    return {true, {}};
}

void remove_beside(const QString& audioPath, qint64 songId)
{
    const QString lrc = beside_path(audioPath, ".lrc");
    const QString ttml = beside_path(audioPath, ".ttml");
    if (existing(lrc, songId, &is_our_lrc) == Existing::Ours) QFile::remove(lrc);
    if (existing(ttml, songId, &is_our_ttml) == Existing::Ours) QFile::remove(ttml);
}

} // namespace lyrics

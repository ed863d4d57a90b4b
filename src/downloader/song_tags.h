#pragma once

// The tags a downloaded song gets: title, artist, album and cover as other players and phones read
// them, and the song's lyrics, plain and line-timed where the format has a place for them.

#include "json_util.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace downloads {

inline constexpr char ALBUM_ARTIST[] = "Zephra";

// One line of timed lyrics: when it starts in the audio, in milliseconds, and its text.
struct TimedLine
{
    quint32 ms = 0;
    QString text;
    bool operator==(const TimedLine&) const = default;
};

struct FileLyrics
{
    QString text;           // the plain lyrics, LF line ends, trimmed; empty: no lyrics
    QList<TimedLine> lines; // the lines that have a time, in lyrics order
};

// The lyrics of a lyrics file object or a detail record ("lyrics", "words", "offsetMs").
// Line times: the timed words are laid in order onto the whitespace-separated words of the
// non-empty lines, one each; a line starts when the word laid on its first word starts, shifted
// by the offset (a positive offset shows lyrics sooner) and never before 0. Lines past the end of
// the timings, and lines whose first word has no usable start, get no time.
FileLyrics file_lyrics(const Json& lyrics);

// What a cover's bytes are, by their signature; nothing when they are no image a tag can carry
// (an error page delivered with a good status, say).
struct CoverImage
{
    QByteArray bytes;
    QString mime; // "image/jpeg", "image/png", "image/webp", "image/gif" or "image/bmp"
    bool isWebp() const { return mime == QLatin1String("image/webp"); }
};
std::optional<CoverImage> cover_image(const QByteArray& bytes);

// ReplayGain 2.0 figures of a measured song, so that phones and other players level it too: the
// gain to the reference of -18 LUFS and the sample peak as a fraction of full scale.
struct ReplayGain
{
    double gainDb = 0;
    double peak = 0;
};
inline constexpr double REPLAYGAIN_REFERENCE = -18.0;
// From the integrated loudness (LUFS) and the sample peak (dBFS); nothing without a loudness
// (silence has none).
std::optional<ReplayGain> replay_gain(std::optional<double> lufs, std::optional<double> peakDb);
// The tag texts, as other taggers write them: "-4.20 dB" and "0.891251".
QString replay_gain_text(double gainDb);
QString replay_peak_text(double peak);

// Writes the song's tags into the finished file, chosen by its extension: ID3v2 with APIC (and
// USLT/SYLT) for .mp3, Vorbis comments with a picture block for .flac, MP4 atoms with covr for
// .m4a/.mp4, the format's own tag by content for the rest. Never fails outward: a failure is
// logged as "tagging skipped for <file name>: <why>" and the file stays as it is. A partial download
// is tagged under its own name with `finalPath` given: that name's extension picks the format and
// the log names it. With `gain`, REPLAYGAIN_TRACK_GAIN and _PEAK go in too (TXXX frames, Vorbis
// comments, MP4 freeform atoms, the format's own fields).
void tag_file(const QString& path, const Json& song, const std::optional<QByteArray>& cover,
              const Json& lyrics = Json(), const QString& finalPath = QString(),
              const std::optional<ReplayGain>& gain = std::nullopt);

} // namespace downloads

Q_DECLARE_METATYPE(downloads::TimedLine)

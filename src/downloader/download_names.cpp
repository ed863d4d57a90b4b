/*
 * Turns song records and audio addresses into file names for downloads. Author and title are
 * cleaned separately and joined to a base name, the extension comes from the address, and a
 * counter is added until the name is free. The result is free only at the moment of the check, so
 * the caller has to pass the paths it has already given out. The temporary name is the final one
 * plus a suffix, and the same suffix later serves to recognise leftovers.
 */
#include "download_names.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace downloads {

namespace {

bool isNameBreaker(char32_t c)
{
    switch (c) {
    case U'\\':
    case U'/':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U'\r':
    case U'\n':
    case U'\t':
        return true;
    default:
        return false;
    }
}

// White space as Unicode counts it, including the four information separators, which Qt leaves out.
bool isWhite(char32_t c)
{
    return (c >= 0x1c && c <= 0x1f) || QChar::isSpace(c);
}

QList<char32_t> codePoints(const QString& text)
{
    QList<char32_t> points;
    for (const uint point : text.toUcs4())
        points.append(char32_t(point));
    return points;
}

QString fromCodePoints(const QList<char32_t>& points)
{
    return QString::fromUcs4(points.constData(), points.size());
}

// Looks at the link itself and not at its target, so a dangling symbolic link also occupies its
// name.
bool existsAt(const QString& path)
{
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::symlink_status(std::filesystem::path(path.toStdU16String()), error));
}

} // namespace

QString safe_name(const QString& text)
{
    // Counted in code points, so a character outside the BMP is never cut in half.
    QList<char32_t> broken;
    // A run of forbidden characters leaves one space, but spaces beside it stay until the squeeze:
    // "AC/DC: Live" becomes "AC DC  Live" here and "AC DC Live" below.
    bool inRun = false;
    for (const char32_t c : codePoints(text)) {
        const bool breaks = isNameBreaker(c);
        if (!breaks)
            broken.append(c);
        else if (!inRun)
            broken.append(U' ');
        inRun = breaks;
    }

    qsizetype first = 0;
    qsizetype last = broken.size();
    while (first < last && (broken[first] == U' ' || broken[first] == U'.'))
        ++first;
    while (last > first && (broken[last - 1] == U' ' || broken[last - 1] == U'.'))
        --last;

    QList<char32_t> squeezed;
    for (qsizetype i = first; i < last;) {
        qsizetype run = i;
        while (run < last && isWhite(broken[run]))
            ++run;
        // Only runs of two or more are replaced; a single white space character, such as a
        // no-break space, is kept as it is.
        if (run - i >= 2) {
            squeezed.append(U' ');
            i = run;
        } else {
            squeezed.append(broken[i]);
            ++i;
        }
    }
    if (squeezed.isEmpty()) return QStringLiteral("song");
    // Cut last, so the limit counts what is left after trimming and squeezing. It counts code
    // points, so the text may hold more UTF-16 units.
    if (squeezed.size() > MAX_NAME_PIECE) squeezed.resize(MAX_NAME_PIECE);
    return fromCodePoints(squeezed);
}

QString safe_name(const Json* value)
{
    return safe_name(value && value->is_string() ? jsonutil::toQString(value->get<std::string>())
                                                 : QString());
}

// The query is cut off first, so "song.FLAC?x=1" gives ".flac" and an extension inside the query
// does not count.
QString ext_of(const QString& url)
{
    QString lowered = url.toLower();
    const qsizetype query = lowered.indexOf(u'?');
    if (query >= 0) lowered.truncate(query);
    for (const char* ext : AUDIO_EXTS)
        if (lowered.endsWith(QLatin1String(ext))) return QString::fromLatin1(ext);
    return QString::fromLatin1(FALLBACK_EXT);
}

QString base_name(const Json& song)
{
    const Json* author = jsonutil::member(song, "author");
    const Json* title = jsonutil::member(song, "title");
    const Json zephra("Zephra");
    const Json untitled("Untitled");
    return safe_name(jsonutil::isEmpty(author) ? &zephra : author) + QStringLiteral(" - ") +
           safe_name(jsonutil::isEmpty(title) ? &untitled : title);
}

QString output_path(const QString& folder, const QString& base, const QString& ext, const QStringList& taken)
{
    const QDir dir(folder);
    auto isFree = [&](const QString& path) {
        // The taken list matters because a download that is waiting or just starting has no file
        // on the disk yet.
        return !existsAt(path) && !existsAt(part_path(path)) && !taken.contains(path, Qt::CaseInsensitive);
    };
    QString candidate = dir.filePath(base + ext);
    // Counting starts at 2: if "A - B.mp3" exists and "A - B (2).mp3.part" does too, the result is
    // "A - B (3).mp3".
    for (int counter = 2; !isFree(candidate); ++counter)
        candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(counter).arg(ext));
    return candidate;
}

QString part_path(const QString& outputPath)
{
    return outputPath + QLatin1String(PART_SUFFIX);
}

bool isPartName(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(PART_SUFFIX))) return false;
    // sizeof counts the closing zero, hence the 1 taken off.
    const QString audio = fileName.chopped(qsizetype(sizeof PART_SUFFIX) - 1);
    for (const char* ext : AUDIO_EXTS) {
        const QLatin1String suffix(ext);
        // Requires a name before the extension: "a.mp3.part" passes, ".mp3.part" does not.
        if (audio.size() > suffix.size() && audio.endsWith(suffix)) return true;
    }
    return false;
}

} // namespace downloads

/*
 * Judges and rewrites the folder a listener types or picks for the install. Text is stripped of
 * blanks and quotes, taken apart into a root and folder names, and put together again, with "/"
 * for asking the file system and in the platform's style for display. check_target() turns this
 * into a verdict, a space line and a warning, using the volume, refusal and executable names its
 * caller supplies. browse_start() and browse_pick() apply the same path style on the way into and
 * out of the folder picker.
 */
#include "install_ops.h"
#include "target_check.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace setup {

namespace {

// A path taken apart: the root with "/" separators ("C:/", "//server/share/", "/"), the drive as
// typed, and the folder names below the root with "." and ".." resolved.
struct Parts
{
    QString root;
    QString drive;
    QStringList names;

    // A count of 0 gives the bare root and names.size() the whole path. Only the bare root ends in
    // a separator.
    QString joined(qsizetype count) const { return root + names.mid(0, count).join(QLatin1Char('/')); }
};

// Gives nothing for text that isn't a full path, which on Windows includes "C:" and "C:apps"
// because a separator must follow the colon. "C:\a\..\b" becomes drive "C:", root "C:/" and the
// single name "b".
std::optional<Parts> split(const QString& text, const PlatformWording& wording)
{
    Parts parts;
    QString rest;
    if (wording.windows_paths) {
        static const QRegularExpression letter(QStringLiteral("^([A-Za-z]:)[\\\\/]"));
        static const QRegularExpression share(QStringLiteral("^[\\\\/]{2}([^\\\\/]+)[\\\\/]([^\\\\/]+)"));
        if (const auto m = letter.match(text); m.hasMatch()) {
            parts.drive = m.captured(1);
            parts.root = parts.drive + QLatin1Char('/');
            rest = text.mid(m.capturedLength());
        } else if (const auto s = share.match(text); s.hasMatch()) {
            // For "\\srv\data\x" the drive is "\\srv\data" and the root "//srv/data/". The rest
            // still starts with a separator, which the split below drops as an empty part.
            parts.drive = QStringLiteral("\\\\%1\\%2").arg(s.captured(1), s.captured(2));
            parts.root = QStringLiteral("//%1/%2/").arg(s.captured(1), s.captured(2));
            rest = text.mid(s.capturedLength());
        } else {
            return std::nullopt;
        }
    } else {
        if (!text.startsWith(QLatin1Char('/'))) return std::nullopt;
        parts.drive = parts.root = QStringLiteral("/");
        rest = text.mid(1);
    }
    // On Linux a backslash is an ordinary character in a file name, so it is left alone there.
    const QChar other = wording.windows_paths ? QLatin1Char('\\') : QChar();
    if (!other.isNull()) rest.replace(other, QLatin1Char('/'));
    for (const QString& name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String(".")) continue;
        if (name == QLatin1String("..")) {
            // A ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a".
            if (!parts.names.isEmpty()) parts.names.removeLast();
            continue;
        }
        parts.names << name;
    }
    return parts;
}

QString written(const QString& path, const PlatformWording& wording)
{
    QString text = path;
    if (wording.windows_paths) text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return text;
}

bool holdsExecutable(const QString& folder, const QStringList& executables)
{
    for (const QString& name : executables)
        if (QFileInfo::exists(QDir(folder).filePath(name))) return true;
    return false;
}

} // namespace

PlatformWording windows_wording()
{
    // The prefixes are lower-case because check_target() compares them with a lower-cased path.
    // With no separator at its end, "c:\program files" also covers "c:\program files (x86)".
    return {
        true,
        QStringLiteral("D:\\sonveyplayer"),
        {QStringLiteral("c:\\windows"), QStringLiteral("c:\\program files")},
        QStringLiteral("windows usually blocks writing there without admin. a folder in your user profile is "
                       "safer."),
        QStringLiteral("%localappdata%\\sonveyplayer"),
        QStringLiteral("music\\sonvey player"),
        QStringLiteral("start menu entry"),
        QStringLiteral("so windows search finds it")};
}

PlatformWording linux_wording()
{
    // The closing slash keeps a folder such as "/optional" from matching "/opt/".
    return {
        false,
        QStringLiteral("/home/you/sonveyplayer"),
        {QStringLiteral("/usr/"), QStringLiteral("/opt/")},
        QStringLiteral("linux usually blocks writing there without root. a folder in your home is safer."),
        QStringLiteral("~/.local/share/sonveyplayer"),
        QStringLiteral("~/Music/sonvey player"),
        QStringLiteral("applications menu entry"),
        QStringLiteral("so your desktop's search finds it")};
}

TargetFacts host_facts()
{
    TargetFacts facts;
    facts.volume = [](const QString& folder) -> std::optional<Volume> {
        const QStorageInfo storage(folder);
        // check_target() answers an unknown volume with the "doesn't look right" warning.
        if (!storage.isValid()) return std::nullopt;
        return Volume{storage.bytesAvailable(), storage.rootPath()};
    };
    facts.refusal = [](const QString& folder) { return installer::target_refusal(folder); };
    // Listing the old name too lets a folder from before the rename count as an existing install.
    facts.executables = {installer::exe_name(), installer::old_exe_name()};
    return facts;
}

// Handles paths pasted with quotes around them. Blanks are trimmed before the quotes go, so blanks
// inside the quotes stay.
QString clean_field(const QString& text)
{
    QString cleaned = text.trimmed();
    while (cleaned.startsWith(QLatin1Char('"')))
        cleaned.remove(0, 1);
    while (cleaned.endsWith(QLatin1Char('"')))
        cleaned.chop(1);
    return cleaned;
}

// Text that isn't a full path comes back merely cleaned. On Windows "C:/Apps//x/" becomes
// "C:\Apps\x", while a bare "C:\" keeps its separator.
QString normal_form(const QString& text, const PlatformWording& wording)
{
    const QString cleaned = clean_field(text);
    const auto parts = split(cleaned, wording);
    if (!parts) return cleaned;
    return written(parts->joined(parts->names.size()), wording);
}

// The early returns leave acceptable false. Once it is set, only a refusal takes it back; the
// other late warnings inform without blocking.
TargetCheck check_target(const QString& fieldText, qint64 needBytes, const TargetFacts& facts)
{
    const PlatformWording& wording = facts.wording;
    TargetCheck check;
    const QString text = clean_field(fieldText);
    const auto parts = split(text, wording);
    if (text.isEmpty() || !parts) {
        check.warning = QStringLiteral("give me a full path, like ") + wording.full_path_example;
        return check;
    }

    // The nearest folder that exists, the path itself included, stopping at the root.
    std::optional<QString> ancestor;
    // The target often doesn't exist yet, so free space is asked of the nearest folder that does.
    // If only C:/a exists, C:/a/b is tried with counts 2 and 1 and stops there.
    for (qsizetype count = parts->names.size(); count >= 0 && !ancestor; --count)
        if (QFileInfo::exists(parts->joined(count))) ancestor = parts->joined(count);
    if (!ancestor) {
        check.warning = QStringLiteral("drive ") + parts->drive + QStringLiteral(" doesn't exist");
        return check;
    }

    const QString path = parts->joined(parts->names.size());
    const QFileInfo info(path);
    const auto volume = facts.volume ? facts.volume(*ancestor) : std::nullopt;
    // An existing file can't serve as the folder. A missing volume hook counts as an unknown
    // volume.
    if ((info.exists() && !info.isDir()) || !volume) {
        check.warning = QStringLiteral("that path doesn't look right");
        return check;
    }

    check.space = QStringLiteral("needs ") + installer::human(needBytes) + QStringLiteral("  ·  ") +
                  installer::human(volume->free) + QStringLiteral(" free on ") +
                  (wording.windows_paths ? parts->drive.toLower() : volume->name);
    // Integer arithmetic, so exactly 1.1 times the need is enough and a byte less is not.
    if (volume->free * 10 < needBytes * 11) {
        check.warning = QStringLiteral("not enough space on that drive");
        return check;
    }
    check.acceptable = true;
    // The update message wins over the one about a folder in use, since an existing install is
    // never empty. Hidden and system entries count as contents too.
    if (info.isDir() && holdsExecutable(path, facts.executables))
        check.warning = QStringLiteral("there's a korrin here already — it'll be updated in place.");
    else if (info.isDir() &&
             !QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        check.warning =
            QStringLiteral("that folder isn't empty. the app's files will be mixed in with what's there.");

    const QString native = written(path, wording);
    if (facts.refusal) {
        if (const QString refusal = facts.refusal(native); !refusal.isEmpty()) {
            check.acceptable = false;
            check.warning = refusal;
            return check;
        }
    }
    const QString lower = native.toLower();
    // This warning replaces an earlier one but leaves acceptable true, as the listener may have
    // the rights.
    for (const QString& prefix : wording.admin_prefixes)
        if (lower.startsWith(prefix)) check.warning = wording.admin_warning;
    return check;
}

QString browse_start(const QString& fieldText, const QString& fallback, const PlatformWording& wording)
{
    QString start = fieldText.trimmed();
    if (start.isEmpty()) start = fallback;
    const auto parts = split(start, wording);
    if (!parts) return start;
    // At a count of 0 the root is returned without asking whether it exists, so the loop always
    // ends in a return.
    for (qsizetype count = parts->names.size(); count >= 0; --count)
        if (QFileInfo::exists(parts->joined(count)) || count == 0)
            return written(parts->joined(count), wording);
    return start;
}

QString browse_pick(const QString& chosen, const QStringList& executables, const PlatformWording& wording)
{
    QString folder = chosen;
    if (wording.windows_paths) folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The bare roots "/" and "D:/" keep their slash, because without it they would no longer name
    // the root.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1String(":/")))
        folder.chop(1);
    const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    static const QStringList ownNames = {QStringLiteral("sonvey player"), QStringLiteral("sonveyplayer"),
                                         QStringLiteral("zephrakorrin")};
    // "D:\Games" becomes "D:\Games\sonveyplayer". A picked root such as "D:\" has an empty name
    // and already ends in a slash, so it becomes "D:\sonveyplayer" without a doubled separator.
    if (!ownNames.contains(name) && !holdsExecutable(folder, executables))
        folder += (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                  QStringLiteral("sonveyplayer");
    return written(folder, wording);
}

} // namespace setup

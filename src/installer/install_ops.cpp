/*
 * Backs both installing and removing the player: it finds an earlier install, judges a chosen
 * folder, handles shortcuts and the uninstall entry, and hands the final removal to a script that
 * outlives the process. Platform calls report failure as text, flags or exit codes, and the
 * functions that act on the system turn those into InstallError. Removal runs from the manifest
 * through removable_names into cleanup_plan and cleanup_script, and schedule_self_delete writes
 * and starts the result. The manifest must still be in the folder at that point, because
 * is_install decides by it.
 */
#include "identity.h"
#include "install_error.h"
#include "install_files.h"
#include "install_ops.h"
#include "manifest.h"
#include "process_start.h"
#include "ps_quote.h"
#include "release_flavour.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

namespace installer {

namespace fs = std::filesystem;

namespace {

// UTF-16 is the form both types can exchange without loss, so a folder name outside the local
// 8-bit encoding survives the conversion.
fs::path toPath(const QString& path)
{
    return fs::path(path.toStdU16String());
}

QString fromPath(const fs::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The stamp is read from disk at call time, so the new files must already be in place; before
// that, an update would get the version it is replacing.
QString installed_version(const QString& folder)
{
    const QString stamped = paths::stamped_version(QDir(folder).filePath(QLatin1String(INTERNAL_DIR)));
    return stamped.isEmpty() ? QString::fromLatin1(identity::APP_VERSION) : stamped;
}

// The folder as people write it on this platform, without a trailing separator.
QString writtenFolder(const QString& folder)
{
    QString written = QDir::toNativeSeparators(folder);
    // The size check keeps a lone separator: "/" stays as it is instead of becoming an empty path,
    // while "/opt/app//" loses both.
    while (written.size() > 1 && written.endsWith(QDir::separator()))
        written.chop(1);
    return written;
}

QString child(const QString& folder, const QString& name)
{
    return writtenFolder(folder) + QDir::separator() + name;
}

// A folder compared as the file system sees it: absolute, clean, links resolved where it exists.
QString comparable(const QString& path)
{
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and keeps the rest as text, so a
    // folder not yet created can be compared too. On an error the cleaned absolute path is used
    // unresolved.
    const fs::path resolved = fs::weakly_canonical(toPath(QDir::cleanPath(QDir(path).absolutePath())), ec);
    QString text = QDir::cleanPath(ec ? QDir(path).absolutePath() : fromPath(resolved));
    return text;
}

bool isRoot(const QString& cleanAbsolute)
{
    const QFileInfo info(cleanAbsolute);
    // Expects a cleaned absolute path, as comparable returns. A path that is its own parent has
    // nothing above it, so it counts as a root as well.
    return QDir(cleanAbsolute).isRoot() || info.dir().absolutePath() == cleanAbsolute;
}

// Quoting for the clean-up scripts. cmd: inside double quotes only the percent sign needs care (a
// Windows path cannot hold a double quote). sh: single quotes, an apostrophe closed, escaped, reopened.
QString cmdQuoted(const QString& path)
{
    // In a batch file "%%" reads as one percent sign, so C:\50% off is written as "C:\50%% off".
    // The replacement works on a copy, since replace edits in place.
    return QLatin1Char('"') + QString(path).replace(QLatin1Char('%'), QLatin1String("%%")) + QLatin1Char('"');
}

QString shQuoted(const QString& path)
{
    // For example, it's becomes 'it'\''s': the quote closes, an escaped apostrophe follows, and a
    // new quote opens.
    return QLatin1Char('\'') + QString(path).replace(QLatin1Char('\''), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

} // namespace

QString InstallError::kindName() const
{
    // Without a default label a compiler can warn when a new kind gets no name here; the return
    // after the switch serves only values outside the list. Target is reported as "folder", so the
    // words can't be derived from the enumerators.
    switch (m_kind) {
    case Kind::AccessDenied:
        return QStringLiteral("access");
    case Kind::Payload:
        return QStringLiteral("payload");
    case Kind::Disk:
        return QStringLiteral("disk");
    case Kind::Shortcut:
        return QStringLiteral("shortcut");
    case Kind::Registry:
        return QStringLiteral("registry");
    case Kind::Process:
        return QStringLiteral("process");
    case Kind::Script:
        return QStringLiteral("script");
    case Kind::Target:
        return QStringLiteral("folder");
    }
    return QStringLiteral("error");
}

QString exe_name()
{
    return fromUtf8(platform::executableFileName(identity::APP_ID));
}

QString old_exe_name()
{
    return fromUtf8(platform::executableFileName(identity::OLD_APP_ID));
}

bool sandbox()
{
    static const bool value = qgetenv("ZK_SETUP_SANDBOX") == "1";
    return value;
}

QString human(qint64 bytes)
{
    // Divides by 1024 until the value drops below 1024 or tb is reached: 1,610,612,736 takes three
    // steps and reads "1.5 gb". Up to mb the number is whole, from gb on it has one decimal. A
    // negative count never enters the loop and stays in bytes.
    static const char* const units[] = {"b", "kb", "mb", "gb", "tb"};
    double value = double(bytes);
    int unit = 0;
    while (unit < 4 && value >= 1024) {
        value /= 1024;
        ++unit;
    }
    // The unit is chosen before rounding, so 1,048,575 bytes reads "1024 kb"; ties go to the even
    // digit (the default rounding mode).
    const QString number = unit < 3 ? QString::number(std::nearbyint(value), 'f', 0)
                                    : QString::number(std::nearbyint(value * 10) / 10, 'f', 1);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString default_target()
{
    return fromPath(platform::defaultInstallTarget());
}

std::optional<QString> existing_install()
{
    for (const char* key : {REG_KEY, OLD_REG_KEY}) {
        const auto location = platform::readUninstallString(key, "InstallLocation");
        if (!location || location->empty()) continue;
        const QString folder = fromUtf8(*location);
        // An entry whose folder holds neither executable is passed over, so a stale entry for this
        // product does not hide an install of the earlier one.
        if (QFileInfo::exists(child(folder, exe_name())) || QFileInfo::exists(child(folder, old_exe_name())))
            return folder;
    }
    return std::nullopt;
}

std::optional<QString> payload_path(const QStringList& arguments, const QString& ownExecutable, bool packaged)
{
    const qsizetype at = arguments.indexOf(QLatin1String("--payload"));
    // When "--payload" is the last argument it has no value and is ignored, so the packaged case
    // below still applies.
    if (at >= 0 && at + 1 < arguments.size()) return arguments.at(at + 1);
    if (packaged) return ownExecutable;
    return std::nullopt;
}

QString _q(const QString& value)
{
    return fromUtf8(platform::quotePowerShell(value.toStdString()));
}

QString shortcut_failure(const QString& standardError, const QString& standardOutput)
{
    // Trimming comes before the test, so error output made only of whitespace counts as empty and
    // the normal output is used.
    const QString error = standardError.trimmed();
    const QString text = error.isEmpty() ? standardOutput.trimmed() : error;
    return QStringLiteral("shortcut failed: ") + text.left(300);
}

void make_shortcut(ShortcutFolder kind, const QString& executable)
{
    const platform::ShellResult result = platform::makeShortcut(
        kind, toPath(executable), platform::shortcutFileName(), APP_NAME, SHORTCUT_DESCRIPTION);
    // The start error is checked first, because an exit code means something only once the helper
    // has run. Failing to start is reported as Process, a non-zero exit as Shortcut with the
    // helper's output.
    if (!result.startError.empty())
        throw InstallError(InstallError::Kind::Process, fromUtf8(result.startError));
    if (result.exitCode != 0)
        throw InstallError(InstallError::Kind::Shortcut,
                           shortcut_failure(fromUtf8(result.err), fromUtf8(result.out)));
}

bool shortcut_exists(ShortcutFolder kind)
{
    // In the sandbox the answer is no without a look at the real shortcut folders.
    if (sandbox()) return false;
    const auto folder = platform::shortcutFolder(kind);
    std::error_code ec;
    // The error_code overload makes a file system error read as "no shortcut" instead of throwing.
    return folder && fs::exists(*folder / platform::shortcutFileName(), ec);
}

void remove_shortcut(ShortcutFolder kind)
{
    const std::string error = platform::removeShortcut(kind, platform::shortcutFileName());
    if (!error.empty()) throw InstallError(InstallError::Kind::Process, fromUtf8(error));
}

std::vector<platform::UninstallValue> uninstall_values(const QString& folder, const QString& version,
                                                       qint64 payloadBytes, QDate today)
{
    const QString written = writtenFolder(folder);
    // The quotes enclose only the path, which may hold spaces; the icon index and the --uninstall
    // switch are appended outside them.
    const std::string quotedExe =
        (QLatin1Char('"') + child(folder, exe_name()) + QLatin1Char('"')).toStdString();
    // Clamped before the cast, which would otherwise wrap: a negative size gives 0, and one beyond
    // 32 bits of kilobytes gives the maximum. The division rounds down, so 1535 bytes count as 1.
    const auto kilobytes = std::uint32_t(std::min<qint64>(std::max<qint64>(payloadBytes, 0) / 1024,
                                                          std::numeric_limits<std::uint32_t>::max()));
    return {
        {"DisplayName", std::string(APP_NAME)},
        {"DisplayVersion", version.toStdString()},
        {"Publisher", std::string(APP_NAME)},
        {"DisplayIcon", quotedExe + ",0"},
        {"InstallLocation", written.toStdString()},
        {"UninstallString", quotedExe + " --uninstall"},
        {"InstallDate", today.toString(QStringLiteral("yyyyMMdd")).toStdString()},
        {"EstimatedSize", kilobytes},
        {"NoModify", std::uint32_t(1)},
        {"NoRepair", std::uint32_t(1)},
    };
}

void write_registry(const QString& folder, qint64 payloadBytes)
{
    bool denied = false;
    const std::string error = platform::writeUninstallValues(
        REG_KEY, uninstall_values(folder, installed_version(folder), payloadBytes, QDate::currentDate()),
        &denied);
    if (!error.empty())
        throw InstallError(denied ? InstallError::Kind::AccessDenied : InstallError::Kind::Registry,
                           fromUtf8(error));
    // Reached only once the new entry is written. After a failed write the earlier product's entry
    // is still there for existing_install to find.
    platform::deleteUninstallEntry(OLD_REG_KEY);
}

void remove_registry()
{
    platform::deleteUninstallEntry(REG_KEY);
    platform::deleteUninstallEntry(OLD_REG_KEY);
}

bool app_locked(const QString& folder)
{
    for (const QString& name : {exe_name(), old_exe_name()}) {
        const QString executable = child(folder, name);
        // Existence is tested first, so an executable that is missing counts as not locked.
        if (QFileInfo::exists(executable) && platform::executableInUse(toPath(executable))) return true;
    }
    return false;
}

void kill_app(const QString& folder)
{
    platform::endProcessesOf({toPath(child(folder, exe_name())), toPath(child(folder, old_exe_name()))});
    // The pause is unconditional: it blocks the calling thread even when no copy was running.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

QString target_refusal(const QString& target, const std::vector<QString>& protectedFolders, bool ignoreCase)
{
    // Must come before comparable, which would turn an empty path into the current directory and
    // judge that instead.
    if (target.trimmed().isEmpty()) return QStringLiteral("pick a folder first");
    const QString folder = comparable(target);
    if (QFileInfo(folder).isFile()) return QStringLiteral("that's a file, not a folder");
    if (isRoot(folder)) return QStringLiteral("pick a folder of its own, not the root of a drive");
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Both sides go through comparable, so a link to a protected folder is refused like the folder
    // itself. Only the whole path counts: with /home/ann protected, /home/ann/player is accepted.
    // Empty entries are skipped because they would resolve to the current directory.
    for (const QString& special : protectedFolders)
        if (!special.isEmpty() && QString::compare(folder, comparable(special), cs) == 0)
            return QStringLiteral("that folder belongs to the system or to you. pick a new folder inside it");
    return {};
}

QString target_refusal(const QString& target)
{
    std::vector<QString> folders;
    for (const fs::path& folder : platform::protectedFolders())
        folders.push_back(fromPath(folder));
    return target_refusal(target, folders, platform::pathsIgnoreCase());
}

bool is_install(const QString& folder)
{
    return has_manifest(folder);
}

QStringList removable_names(const QString& folder, const QStringList& manifest)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty when the folder does not exist, and then nothing is removable.
    if (root.isEmpty()) return {};
    // The closing slash keeps siblings apart: without it /opt/app would also match /opt/app-old.
    const QString inside = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    QStringList names;
    for (const QString& name : manifest) {
        const QFileInfo file(QDir(root).filePath(name));
        // The file itself may be a link (removing a link removes only the link); its folder may not.
        const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
        // If _internal is a link to /data, the parent of "_internal/a.dll" resolves to /data and
        // the name is dropped. A name whose parent folder is missing is dropped too.
        if (!parent.isEmpty() && (parent == root || parent.startsWith(inside))) names << name;
    }
    return names;
}

CleanupPlan cleanup_plan(const QString& folder, const QStringList& manifest, QChar separator,
                         const QStringList& found)
{
    QString root = QString(folder).replace(
        separator == QLatin1Char('\\') ? QLatin1Char('/') : QLatin1Char('\\'), separator);
    while (root.size() > 1 && root.endsWith(separator))
        root.chop(1);
    const auto join = [&](const QString& relative) {
        // Manifest names use "/" on every platform, so they are converted only here, when joined
        // to the root.
        return root + separator + QString(relative).replace(QLatin1Char('/'), separator);
    };
    CleanupPlan plan;
    plan.folder = root;
    plan.executable = join(exe_name());
    QStringList folders;
    for (const QString& name : manifest) {
        plan.files << join(name);
        // Walks up through the parents of each file: "_internal/qt/a.dll" adds "_internal/qt",
        // then "_internal". A name without a slash gives -1 at once and adds no folder.
        for (qsizetype slash = name.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = name.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            if (!folders.contains(name.left(slash))) folders << name.left(slash);
        }
    }
    for (const QString& name : found) {
        if (!folders.contains(name)) folders << name;
    }
    // Placed after the listed files, so a script cut short among them leaves the manifest, and
    // with it the mark that the folder is an install.
    plan.files << join(QLatin1String(MANIFEST_NAME));
    // Only the installer makes these, for the payload's own files; one left by an interrupted update
    // holds nothing else.
    plan.trees << join(QLatin1String(STAGING_DIR)) << join(QLatin1String(PREVIOUS_DIR));
    // Deepest first, so a parent is tried after its children.
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        // The number of slashes is the depth: "a/b/c" has two and sorts before "a/b" with one and
        // "a" with none.
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    for (const QString& name : folders)
        plan.emptyFolders << join(name);
    plan.emptyFolders << root;
    return plan;
}

QByteArray cleanup_script(const CleanupPlan& plan, platform::ScriptShell shell)
{
    QStringList lines;
    if (shell == platform::ScriptShell::Cmd) {
        // One wait a round, up to 15 rounds: the uninstaller and its libraries stay locked until it
        // has exited. A round that starts with the executable gone runs after every lock is released,
        // so it removes all that can go and ends the loop.
        lines << QStringLiteral("@echo off") << QStringLiteral("set /a n=0") << QStringLiteral(":again")
              << QStringLiteral("waitfor /t 1 zksonvey >nul 2>&1") << QStringLiteral("set gone=0")
              << QStringLiteral("if not exist %1 set gone=1").arg(cmdQuoted(plan.executable));
        // Deletions fail while files are still locked, so their output is discarded and the next
        // round tries again.
        for (const QString& file : plan.files)
            lines << QStringLiteral("del /f /q %1 >nul 2>&1").arg(cmdQuoted(file));
        for (const QString& tree : plan.trees)
            lines << QStringLiteral("rd /s /q %1 >nul 2>&1").arg(cmdQuoted(tree));
        // Without /s, rd removes only an empty folder, so one that holds anything the plan does
        // not name stays.
        for (const QString& folder : plan.emptyFolders)
            lines << QStringLiteral("rd %1 >nul 2>&1").arg(cmdQuoted(folder));
        // The loop ends when the executable was already gone at the start of the round, when the
        // install folder has disappeared, or after 15 rounds: n is raised before the test, so the
        // fifteenth round makes it 15 and "lss 15" fails. The bare goto at the end stops batch
        // processing before del removes the script, so cmd does not look for another line in a
        // deleted file.
        lines << QStringLiteral("if %gone%==1 goto end")
              << QStringLiteral("if not exist %1 goto end").arg(cmdQuoted(plan.folder + QLatin1Char('\\')))
              << QStringLiteral("set /a n+=1") << QStringLiteral("if %n% lss 15 goto again")
              << QStringLiteral(":end") << QStringLiteral("(goto) 2>nul & del \"%~f0\"");
        return (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
    }
    // The same rounds for sh. The executable is tested before the removals because Unix lets a
    // running program's file be unlinked; tested afterwards, it would look gone while the
    // uninstaller is still running. The "--" keeps a path that starts with a dash from being read
    // as an option.
    lines << QStringLiteral("#!/bin/sh") << QStringLiteral("n=0") << QStringLiteral("while :; do")
          << QStringLiteral("  sleep 1")
          << QStringLiteral("  if [ -e %1 ]; then gone=0; else gone=1; fi").arg(shQuoted(plan.executable));
    for (const QString& file : plan.files)
        lines << QStringLiteral("  rm -f -- %1").arg(shQuoted(file));
    for (const QString& tree : plan.trees)
        lines << QStringLiteral("  rm -rf -- %1").arg(shQuoted(tree));
    for (const QString& folder : plan.emptyFolders)
        lines << QStringLiteral("  rmdir -- %1 2>/dev/null").arg(shQuoted(folder));
    // If a file of the listener's keeps the folder alive, the first round removes the executable,
    // the second starts with gone=1 and breaks. If the folder goes in the first round, the second
    // test ends the loop there.
    lines
        << QStringLiteral("  if [ \"$gone\" = 1 ] || [ ! -e %1 ]; then break; fi").arg(shQuoted(plan.folder))
        << QStringLiteral("  n=$((n + 1))") << QStringLiteral("  [ \"$n\" -lt 15 ] || break")
        << QStringLiteral("done") << QStringLiteral("rm -f -- \"$0\"");
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

namespace {

// The folders under FOLDER, relative, without following links.
QStringList folders_under(const QString& folder)
{
    QStringList names;
    const QDir root(folder);
    // Hidden folders are included, since one left over would keep its parent from being removed.
    // Each folder found is only tried as an empty one, so listing it here does not put its
    // contents at risk.
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << root.relativeFilePath(it.next());
    return names;
}

} // namespace

void schedule_self_delete(const QString& folder)
{
    const platform::ScriptShell shell = platform::cleanupShell();
    const QChar separator = shell == platform::ScriptShell::Cmd ? QLatin1Char('\\') : QLatin1Char('/');
    // Checked before anything is written, so a refused folder leaves no script behind.
    if (!is_install(folder))
        throw InstallError(InstallError::Kind::Target, QLatin1String(NOT_AN_INSTALL), folder);
    // The plan is settled here, while the manifest can still be read: the script carries finished
    // paths and does not consult the manifest itself.
    const QByteArray script =
        cleanup_script(cleanup_plan(folder, removable_names(folder, read_manifest(folder)), separator,
                                    folders_under(folder)),
                       shell);
    const fs::path scriptPath = platform::cleanupScriptPath();
    // Renamed into place: an existing file of that name, or a link planted there, is replaced.
    QSaveFile file(fromPath(scriptPath));
    // commit runs only after a complete write; if a step fails, QSaveFile discards its temporary
    // file and no partial script appears under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size() || !file.commit())
        throw InstallError(InstallError::Kind::Script,
                           QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()),
                           file.fileName());
    // The caller should exit soon after this: the script gives up after 15 rounds of about a
    // second each, and files still locked by then remain.
    const std::string error = platform::startCleanupScript(scriptPath);
    if (!error.empty()) throw InstallError(InstallError::Kind::Script, fromUtf8(error));
}

} // namespace installer

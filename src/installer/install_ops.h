#pragma once

// The install operations the setup program and the uninstaller share: default folder, an earlier
// install, the payload's location, shortcuts, the uninstall entry, running copies and the clean-up
// script. Plain functions without state; the slow ones (PowerShell, ending copies) block. Failures
// are thrown as InstallError.

#include "identity.h"
#include "install_platform.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace installer {

inline constexpr char APP_NAME[] = "sonvey player";
// Uninstall entry keys; the platform layer puts them under the per-user uninstall root.
inline constexpr char REG_KEY[] = "sonveyplayer";
inline constexpr char OLD_REG_KEY[] = "ZephraKorrin";
inline constexpr char SHORTCUT_DESCRIPTION[] = "the korrin, on your desktop";
// Lists every file an install wrote, so removal never touches what the listener put beside them.
inline constexpr const char* MANIFEST_NAME = identity::MANIFEST_NAME;
inline constexpr char INTERNAL_DIR[] = "_internal";

using platform::ShortcutFolder;

// The executable's file name in the install folder, and the earlier product's.
QString exe_name();
QString old_exe_name();

// True when ZK_SETUP_SANDBOX is exactly "1" at the first call.
bool sandbox();

// Byte count for people: "0 b", "1 kb", "1024 kb", "1.5 gb".
QString human(qint64 bytes);

QString default_target();

// The folder of an existing install (this product's entry first, then the earlier product's), when
// it still holds either executable.
std::optional<QString> existing_install();

// "--payload VALUE" wins; a packaged setup program carries the payload itself; else absent.
std::optional<QString> payload_path(const QStringList& arguments, const QString& ownExecutable,
                                    bool packaged);

// The value as a single-quoted PowerShell literal, every single-quote character doubled.
QString _q(const QString& value);

// "shortcut failed: " and the first 300 characters of the helper's error output (else its output).
QString shortcut_failure(const QString& standardError, const QString& standardOutput);

void make_shortcut(ShortcutFolder kind, const QString& executable);
bool shortcut_exists(ShortcutFolder kind);
void remove_shortcut(ShortcutFolder kind);

// The uninstall entry's values, in order, for an install of `version` in `folder` of `payloadBytes`
// bytes.
std::vector<platform::UninstallValue> uninstall_values(const QString& folder, const QString& version,
                                                       qint64 payloadBytes, QDate today);
// The entry names the version the install's release stamp gives, else this build's.
void write_registry(const QString& folder, qint64 payloadBytes);
void remove_registry();

bool app_locked(const QString& folder);
// Ends the copies of the player running from `folder`, never the caller, then waits 1.5 seconds.
void kill_app(const QString& folder);

// Why `target` must not be an install folder, or empty when it may be. `protectedFolders` are
// compared whole, `ignoreCase` as the platform's file systems do.
QString target_refusal(const QString& target, const std::vector<QString>& protectedFolders, bool ignoreCase);
QString target_refusal(const QString& target);

// The text a folder that is not an install is refused with: nothing in it is removed.
inline constexpr char NOT_AN_INSTALL[] = "that folder doesn't hold sonvey player";

// Whether `folder` holds an install: its manifest is there. Only an install is ever removed, so a
// mistyped --install-dir or a folder that merely looks like one keeps every file.
bool is_install(const QString& folder);

// The manifest's names that lie inside `folder` once links are resolved: a folder of the install
// replaced by a link elsewhere must not lead a removal out of it.
QStringList removable_names(const QString& folder, const QStringList& manifest);

// What the clean-up script removes after the uninstaller has exited: exactly the files the
// manifest lists (inside `_internal` too) and the manifest, the installer's two working folders,
// then every folder of those files that is left empty, deepest first, the install folder last.
// `executable` only tells the script when the uninstaller has let go of its files.
struct CleanupPlan
{
    QString folder;
    QStringList files;
    QStringList trees;
    QStringList emptyFolders;
    QString executable;
};
// FOLDERS: the install's folders (relative names) found on disk, tried as empty folders too: an
// update can leave one that the current manifest no longer names.
CleanupPlan cleanup_plan(const QString& folder, const QStringList& manifest, QChar separator,
                         const QStringList& folders = {});
QByteArray cleanup_script(const CleanupPlan& plan, platform::ScriptShell shell);

// Writes the clean-up script for the install in `folder` and starts it; the caller exits next.
// Throws InstallError (NOT_AN_INSTALL) for a folder that holds no install.
void schedule_self_delete(const QString& folder);

} // namespace installer

#pragma once

// The rules of the setup wizard's folder field and folder picker, apart from the window: what the
// listener typed, whether setup may install there, and what to tell them. The file system is asked
// directly; free space, refusals and the platform's path style come in as data so every branch runs
// in tests on any machine.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace setup {

// The texts and path rules that differ between Windows and Linux.
struct PlatformWording
{
    bool windows_paths = false; // drive letters and server shares, "\" separators, any case
    QString full_path_example;  // ends "give me a full path, like …"
    QStringList admin_prefixes; // lower-case folders that need administrator rights to write
    QString admin_warning;
    QString data_folder;  // where the listener's data lives, as the pages name it
    QString music_folder; // where downloads go, as the pages name it
    QString menu_title;   // the option that adds the launcher entry
    QString menu_hint;
};

PlatformWording windows_wording();
PlatformWording linux_wording();
// The wording of the platform this program was built for.
const PlatformWording& host_wording();

struct Volume
{
    qint64 free = 0;
    QString name; // the mount point; Windows pages name the drive as typed instead
};

struct TargetFacts
{
    PlatformWording wording = host_wording();
    std::function<std::optional<Volume>(const QString& folder)> volume;
    std::function<QString(const QString& folder)> refusal; // empty when allowed
    QStringList executables;                               // names that mark an existing install
};

// The facts of this machine: QStorageInfo and installer::target_refusal.
TargetFacts host_facts();

struct TargetCheck
{
    bool acceptable = false;
    QString warning;
    QString space;
};

// Blanks, then double quotes, off both ends.
QString clean_field(const QString& text);
// The cleaned text in the platform's normal written form, without a trailing separator.
QString normal_form(const QString& text, const PlatformWording& wording);

TargetCheck check_target(const QString& fieldText, qint64 needBytes, const TargetFacts& facts);

// The folder the picker opens in: the field's text, else `fallback`, walked up to the nearest one
// that exists (a missing drive ends at its root).
QString browse_start(const QString& fieldText, const QString& fallback, const PlatformWording& wording);
// What the field receives for a picked folder: the folder itself when it already is the app's (by
// name or by its executable), else its subfolder "sonveyplayer".
QString browse_pick(const QString& chosen, const QStringList& executables, const PlatformWording& wording);

} // namespace setup

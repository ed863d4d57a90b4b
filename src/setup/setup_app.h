#pragma once

// The entries of the setup program and the uninstaller: the application object, the command line,
// the one-at-a-time rule and the developer screenshot hooks shared by both windows.

#include <QString>
#include <QStringList>

#include <optional>

class QApplication;

namespace setup_ui {
class GlassWindow;
}

namespace setup {

class SetupWindow;

// Whether a payload archive is attached to the program's file.
bool carries_payload(const QString& program);

// The value after `name`, absent when the option or its value is missing.
std::optional<QString> option(const QStringList& arguments, const QString& name);
// The same, absent unless the value is a whole number.
std::optional<int> number_option(const QStringList& arguments, const QString& name);

// Sets the application name, creates the Qt application unless one exists, loads fonts and icon.
QApplication* _app(int& argc, char** argv);

// With --shot PNG: --page N shows page N at once, --go N changes to it with the transition, --auto
// (setup window only) installs unattended into --target; then the window's picture is saved and the
// program quits with 0.
void _dev_hooks(setup_ui::GlassWindow& window, const QStringList& arguments, SetupWindow* setup = nullptr);

// Why this setup program must not go on because another one is running, or empty when it may.
// The lock is held by this object for the life of the process.
class SetupLock
{
public:
    explicit SetupLock(const QString& path);
    ~SetupLock();
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;
    QString refusal() const { return refusal_; }

private:
    struct Holder;
    Holder* holder_;
    QString refusal_;
};
QString setup_lock_path();

int run_install(int& argc, char** argv);
// `installedApp`: called by the player, whose own folder is the one to remove when it is an install.
int run_uninstall(int& argc, char** argv, bool installedApp = false);

// The folder the uninstaller removes without --install-dir.
QString uninstall_folder(const QStringList& arguments, const std::optional<QString>& ownFolder);

} // namespace setup

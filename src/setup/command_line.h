#pragma once

// The setup program's command line, read before any Qt application object exists, so that --help
// and a wrong option are answered even where no window can open.

#include <QString>
#include <QStringList>

namespace setup {

struct CommandLine
{
    enum class Mode {
        Wizard,     // the setup wizard (an update, a screenshot and --auto with --shot included)
        Uninstall,  // --uninstall or --uninstall-preview
        Unattended, // --auto without --shot: an install without a window
        Help,       // -h or --help
        Wrong,      // an argument this program does not know
    };
    Mode mode = Mode::Wizard;
    QString wrong; // the first unknown argument
};

// `arguments` without the program name. An option's value is the next argument, whatever it says;
// help wins over a wrong argument.
CommandLine read_command_line(const QStringList& arguments);
QString usage();

// Whether the mode opens a window.
bool needs_window(CommandLine::Mode mode);

// What decides whether a Qt window can open here.
struct DisplayFacts
{
    bool always = false; // the platform's own window system, always there (Windows)
    QString platform;    // QT_QPA_PLATFORM: names separated by ";", each maybe followed by ":options"
    QString x11;         // DISPLAY
    QString wayland;     // WAYLAND_DISPLAY
};
DisplayFacts host_display();
// An X or Wayland platform needs its server; the others (offscreen, vnc, eglfs, …) draw without one.
bool has_display(const DisplayFacts& facts);

} // namespace setup

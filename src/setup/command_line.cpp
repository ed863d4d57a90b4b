/*
 * Reduces the arguments to one mode and judges, from plain strings, whether a window could open.
 * The parser sorts arguments into bare flags, options with a value and unknown ones, and keeps
 * just the first unknown one. Option values are stepped over, so whoever needs one looks it up in
 * the same list again. None of this needs a Qt application object.
 */
#include "command_line.h"

using namespace Qt::StringLiterals;

namespace setup {

namespace {

const QStringList FLAGS = {u"--uninstall"_s, u"--uninstall-preview"_s, u"--auto"_s};
// An option that takes a value must be listed here. Otherwise its value is read as an argument of
// its own and reported as unknown.
const QStringList VALUED = {u"--update"_s, u"--payload"_s, u"--install-dir"_s, u"--shot"_s,
                            u"--page"_s,   u"--go"_s,      u"--target"_s};

} // namespace

CommandLine read_command_line(const QStringList& arguments)
{
    CommandLine line;
    bool help = false;
    bool uninstall = false;
    bool automatic = false;
    bool shot = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"-h"_s || argument == u"--help"_s) {
            help = true;
        } else if (FLAGS.contains(argument)) {
            // Only the listed flags get this far, so the prefix matches exactly --uninstall and
            // --uninstall-preview.
            uninstall = uninstall || argument.startsWith(u"--uninstall"_s);
            automatic = automatic || argument == u"--auto"_s;
        } else if (VALUED.contains(argument)) {
            shot = shot || argument == u"--shot"_s;
            // Steps over the value unread: in "--target --auto" the second word is the folder, and
            // automatic stays false.
            ++i;
        } else if (line.wrong.isNull()) {
            line.wrong = argument;
        }
    }
    // The order ranks the modes: "--uninstall --auto" uninstalls, and "--auto --shot a.png" stays
    // with the wizard.
    if (help)
        line.mode = CommandLine::Mode::Help;
    else if (!line.wrong.isNull())
        line.mode = CommandLine::Mode::Wrong;
    else if (uninstall)
        line.mode = CommandLine::Mode::Uninstall;
    else if (automatic && !shot)
        line.mode = CommandLine::Mode::Unattended;
    return line;
}

QString usage()
{
    return QStringLiteral(
        "usage: sonveyplayer-setup [options]\n"
        "  (no options)          the setup wizard\n"
        "  --update DIR          update the install in DIR (the player's updater starts this)\n"
        "  --payload FILE        install from FILE, a zip archive, instead of this program's own payload\n"
        "  --auto --target DIR   install into DIR without a window\n"
        "  --uninstall           remove sonvey player\n"
        "  --uninstall-preview   show the removal, change nothing\n"
        "  --install-dir DIR     with --uninstall: the folder to remove\n"
        "  --shot PNG            save a picture of the window, then quit\n"
        "  --page N | --go N     with --shot: show page N at once, or change to it\n"
        "  --auto                with --shot: a whole install first (into --target DIR)\n"
        "  -h, --help            this text\n");
}

bool needs_window(CommandLine::Mode mode)
{
    return mode == CommandLine::Mode::Wizard || mode == CommandLine::Mode::Uninstall;
}

bool has_display(const DisplayFacts& facts)
{
    if (facts.always) return true;
    // With no platform named, either display server will do.
    if (facts.platform.trimmed().isEmpty()) return !facts.x11.isEmpty() || !facts.wayland.isEmpty();
    // Qt tries the listed platforms in turn; one that can start is enough.
    for (const QString& entry : facts.platform.split(u';', Qt::SkipEmptyParts)) {
        // Cuts the options off, so "offscreen:size=800x600" is compared as "offscreen".
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name == u"xcb"_s) {
            if (!facts.x11.isEmpty()) return true;
        } else if (name.startsWith(u"wayland"_s)) {
            // The prefix also takes in variants such as "wayland-egl".
            if (!facts.wayland.isEmpty()) return true;
        } else if (!name.isEmpty()) {
            return true;
        }
    }
    return false;
}

} // namespace setup

#pragma once

#include <QString>
#include <QStringList>

// The player's command line. Parsing is pure so every rule can be tested without a process.

struct CommandLine
{
    bool uninstall = false;
    bool debug = false;
    bool devtools = false;
    bool noGpu = false;
    bool noUpdate = false;
    QString screenshot;
    QString js;
    bool hasJs = false;
    int delay = 3500;
    int wait = 1500;
    bool exitAfter = false;
    bool selftest = false;
};

struct ParsedCommandLine
{
    enum class Outcome { Run, Help, Error };
    Outcome outcome = Outcome::Run;
    CommandLine options;
    QString error; // the error line's text for Outcome::Error
};

// `arguments` excludes the program path.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

QString usageText();
QString helpText();
// What a bad command line prints on standard error: the usage, then "sonveyplayer: error: ...".
QString errorText(const QString& error);

// Exit code of a bad command line.
inline constexpr int EXIT_USAGE = 2;

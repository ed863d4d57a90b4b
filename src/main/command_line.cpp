/*
 * Turns the argument list into a CommandLine and produces the usage, help and error texts. One
 * option table drives both sides: the parser looks names up in it to learn whether a value must
 * follow, and the texts print its rows in order. Parsing goes left to right and ends early at a
 * help request or a bad value, while unknown names are collected and reported after the loop.
 * Nothing is printed here; the caller acts on the returned outcome.
 */
#include "command_line.h"
#include "identity.h"
#include "version.h"

namespace {

struct OptionSpec
{
    const char* name;
    const char* metavar; // nullptr: a flag without argument
    const char* help;
};

// Row order is the order shown in the usage and help texts. A new row also needs a branch in
// parseCommandLine's name chain; without one the option is accepted and has no effect.
const OptionSpec kOptions[] = {
    {"--uninstall", nullptr, "remove sonvey player from this computer"},
    {"--debug", nullptr, "log debug messages to the console"},
    {"--devtools", nullptr, "browser context menu and developer tools (F12)"},
    {"--no-gpu", nullptr, "software rendering (also: settings → appearance → gpu acceleration)"},
    {"--no-update", nullptr, "do not install a downloaded update at launch"},
    {"--screenshot", "PNG", "save a picture of the window after load"},
    {"--js", "CODE", "JavaScript to run after load (dev)"},
    {"--delay", "DELAY", "ms after load before running --js / taking the screenshot"},
    {"--wait", "WAIT", "extra ms after --js before the screenshot"},
    {"--exit-after", nullptr, "quit 200 ms after the screenshot is saved"},
    {"--selftest", nullptr, "run the front end's self-test and exit with its verdict"},
};

// The match is exact and case-sensitive, so --dev does not find --devtools. The pointer refers to
// the static table and stays valid for the whole run.
const OptionSpec* findOption(const QString& name)
{
    for (const auto& option : kOptions)
        if (name == QLatin1String(option.name)) return &option;
    return nullptr;
}

// Leaves *value untouched on failure, so the default survives. Surrounding spaces are allowed;
// 1.5, an empty string or a number beyond int fails, while a negative number passes.
bool parseMilliseconds(const QString& text, int* value)
{
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok) *value = parsed;
    return ok;
}

QString optionCall(const OptionSpec& option)
{
    return option.metavar
               ? QStringLiteral("%1 %2").arg(QLatin1String(option.name), QLatin1String(option.metavar))
               : QString::fromLatin1(option.name);
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine result;
    CommandLine& o = result.options;
    auto fail = [&](const QString& message) {
        result.outcome = ParsedCommandLine::Outcome::Error;
        result.error = message;
        return result;
    };
    QStringList unrecognized;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool hasInlineValue = false;
        // Splits at the first equals sign, so --js=a=b gives the name --js and the value a=b.
        if (name.startsWith(QLatin1String("--")) && name.contains('=')) {
            value = name.mid(name.indexOf('=') + 1);
            name = name.left(name.indexOf('='));
            hasInlineValue = true;
        }
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            // Help wins over unknown names seen earlier, since those are reported only after the
            // loop, but not over a bad value further left.
            result.outcome = ParsedCommandLine::Outcome::Help;
            return result;
        }
        const OptionSpec* option = findOption(name);
        if (!option) {
            unrecognized << arguments[i];
            continue;
        }
        if (!option->metavar) {
            if (hasInlineValue)
                return fail(QStringLiteral("argument %1: ignored explicit argument '%2'").arg(name, value));
        } else if (!hasInlineValue) {
            // A following word that looks like an option is not taken as the value: --js --debug
            // fails, while --delay -5 and a lone dash pass. The inline form skips this test, so
            // --js=-x works.
            if (i + 1 >= arguments.size() ||
                (arguments[i + 1].startsWith('-') && arguments[i + 1].size() > 1 &&
                 !arguments[i + 1].at(1).isDigit()))
                return fail(QStringLiteral("argument %1: expected one argument").arg(optionCall(*option)));
            value = arguments[++i];
        }
        if (name == QLatin1String("--uninstall"))
            o.uninstall = true;
        else if (name == QLatin1String("--debug"))
            o.debug = true;
        else if (name == QLatin1String("--devtools"))
            o.devtools = true;
        else if (name == QLatin1String("--no-gpu"))
            o.noGpu = true;
        else if (name == QLatin1String("--no-update"))
            o.noUpdate = true;
        else if (name == QLatin1String("--exit-after"))
            o.exitAfter = true;
        else if (name == QLatin1String("--selftest"))
            o.selftest = true;
        else if (name == QLatin1String("--screenshot"))
            o.screenshot = value;
        else if (name == QLatin1String("--js")) {
            o.js = value;
            // Tells --js= with an empty script apart from no --js at all.
            o.hasJs = true;
        } else if (name == QLatin1String("--delay") || name == QLatin1String("--wait")) {
            int* target = name == QLatin1String("--delay") ? &o.delay : &o.wait;
            if (!parseMilliseconds(value, target))
                return fail(
                    QStringLiteral("argument %1: invalid int value: '%2'").arg(optionCall(*option), value));
        }
    }
    if (!unrecognized.isEmpty())
        return fail(QStringLiteral("unrecognized arguments: %1").arg(unrecognized.join(' ')));
    return result;
}

QString usageText()
{
    QString usage = QStringLiteral("usage: %1 [-h]").arg(QLatin1String(identity::APP_ID));
    // As many spaces as stand before the first bracket, so wrapped lines align under it.
    const QString indent(usage.indexOf('['), ' ');
    QString line = usage;
    QStringList lines;
    for (const auto& option : kOptions) {
        const QString part = QStringLiteral(" [%1]").arg(optionCall(option));
        if (line.size() + part.size() > 80) {
            lines << line;
            // Each part brings its own leading space, so the indent is one shorter here.
            line = indent.left(indent.size() - 1);
        }
        line += part;
    }
    lines << line;
    return lines.join('\n') + '\n';
}

QString helpText()
{
    QString text = usageText() + QStringLiteral("\n%1 %2\n\noptions:\n")
                                     .arg(QLatin1String(identity::APP_NAME), version::APP_VERSION());
    auto row = [](const QString& call, const QString& help) {
        const QString head = QStringLiteral("  ") + call;
        // A head of up to 22 characters is padded to 24, which keeps at least two spaces before
        // the help; a longer one puts its help on the next line. "  --screenshot PNG" is 18 long
        // and gets 6 spaces.
        return head.size() <= 22 ? head.leftJustified(24, ' ') + help + '\n'
                                 : head + '\n' + QString(24, ' ') + help + '\n';
    };
    text += row(QStringLiteral("-h, --help"), QStringLiteral("show this help message and exit"));
    for (const auto& option : kOptions)
        text += row(optionCall(option), QString::fromUtf8(option.help));
    return text;
}

QString errorText(const QString& error)
{
    return usageText() + QStringLiteral("%1: error: %2\n").arg(QLatin1String(identity::APP_ID), error);
}

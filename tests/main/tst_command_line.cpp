/*
 * Checks the functions that turn start-up text into decisions: command-line arguments into
 * options, a library's JSON into the gpu setting, and that setting into Chromium flags and back.
 * Most tests are tables whose rows hold an input and the expected result, and no state passes from
 * one test to another. A parsed command line is flattened into one summary string, so a single
 * comparison covers all the options, including those that should have stayed unset.
 */
#include "command_line.h"
#include "gpu_decision.h"

#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("summary");

        using O = ParsedCommandLine::Outcome;
        // The two waits appear in every summary of a run, so each row that doesn't set them also
        // checks their defaults.
        QTest::newRow("defaults") << QStringList{} << int(O::Run) << "delay=3500 wait=1500";
        QTest::newRow("flags") << QStringList{"--debug",     "--devtools",   "--no-gpu",
                                              "--no-update", "--exit-after", "--selftest"}
                               << int(O::Run)
                               << "debug devtools nogpu noupdate exitafter selftest delay=3500 wait=1500";
        // A value may follow as the next word or after "=", and 0 is kept as a given value instead
        // of falling back to the default of 1500.
        QTest::newRow("values, both forms")
            << QStringList{"--screenshot", "out.png", "--js=document.title", "--delay", "10", "--wait=0"}
            << int(O::Run) << "shot=out.png js=document.title delay=10 wait=0";
        // "-5" starts with a dash but still counts as the value of --delay, whereas "--debug"
        // after --js in a later row does not count as a value.
        QTest::newRow("negative delay is a number")
            << QStringList{"--delay", "-5"} << int(O::Run) << "delay=-5 wait=1500";
        // The summary is empty because a help outcome is checked no further; --debug before it has
        // no effect on the result.
        QTest::newRow("help wins") << QStringList{"--debug", "-h"} << int(O::Help) << "";
        QTest::newRow("long help") << QStringList{"--help"} << int(O::Help) << "";
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << int(O::Error) << "unrecognized arguments: --frobnicate";
        QTest::newRow("stray word") << QStringList{"song.mp3"} << int(O::Error)
                                    << "unrecognized arguments: song.mp3";
        QTest::newRow("non-integer delay") << QStringList{"--delay", "x"} << int(O::Error)
                                           << "argument --delay DELAY: invalid int value: 'x'";
        // The value must be a whole number: "1.5" is refused, not rounded, and the message quotes
        // it as typed.
        QTest::newRow("fractional wait") << QStringList{"--wait", "1.5"} << int(O::Error)
                                         << "argument --wait WAIT: invalid int value: '1.5'";
        QTest::newRow("missing argument") << QStringList{"--screenshot"} << int(O::Error)
                                          << "argument --screenshot PNG: expected one argument";
        QTest::newRow("option where a value belongs")
            << QStringList{"--js", "--debug"} << int(O::Error) << "argument --js CODE: expected one argument";
        // A flag takes no value, so "=1" is an error even though it might seem to mean "on".
        QTest::newRow("flag given a value")
            << QStringList{"--debug=1"} << int(O::Error) << "argument --debug: ignored explicit argument '1'";
    }

    void parses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, outcome);
        QFETCH(QString, summary);
        const ParsedCommandLine parsed = parseCommandLine(arguments);
        QCOMPARE(int(parsed.outcome), outcome);
        // For an error the summary column holds the message itself, compared in full, and the
        // options are not looked at.
        if (parsed.outcome == ParsedCommandLine::Outcome::Error) {
            QCOMPARE(parsed.error, summary);
            return;
        }
        if (parsed.outcome != ParsedCommandLine::Outcome::Run) return;
        const CommandLine& o = parsed.options;
        // The parts follow the fixed order of these lines, not the order of the arguments, so a
        // new option needs its place both here and in the expected texts.
        QStringList parts;
        if (o.debug) parts << "debug";
        if (o.devtools) parts << "devtools";
        if (o.noGpu) parts << "nogpu";
        if (o.noUpdate) parts << "noupdate";
        if (o.exitAfter) parts << "exitafter";
        if (o.selftest) parts << "selftest";
        if (!o.screenshot.isEmpty()) parts << "shot=" + o.screenshot;
        // Whether a script was given is a separate flag, so an empty script can be told from none.
        // For the screenshot an empty path means none.
        if (o.hasJs) parts << "js=" + o.js;
        parts << QStringLiteral("delay=%1").arg(o.delay) << QStringLiteral("wait=%1").arg(o.wait);
        QCOMPARE(parts.join(' '), summary);
    }

    void helpListsEveryOptionWithItsText()
    {
        const QString help = helpText();
        QVERIFY(help.startsWith("usage: sonveyplayer [-h]"));
        // The texts are decoded as UTF-8 because one of them holds arrows; reading them as Latin-1
        // would make the search fail.
        for (const char* text :
             {"software rendering (also: settings → appearance → gpu acceleration)",
              "do not install a downloaded update at launch", "JavaScript to run after load (dev)",
              "ms after load before running --js / taking the screenshot",
              "extra ms after --js before the screenshot", "--screenshot PNG", "--js CODE"})
            QVERIFY2(help.contains(QString::fromUtf8(text)), text);
        // An error is printed as the usage text followed by a line with the program's name and the
        // message, ending in a newline.
        const QString error = errorText("unrecognized arguments: --x");
        QVERIFY(error.startsWith(usageText()));
        QVERIFY(error.endsWith("sonveyplayer: error: unrecognized arguments: --x\n"));
    }

    void gpuOffInLibrary_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("off");
        // The setting need not be a boolean: any non-zero number, non-empty text or non-empty list
        // here turns the gpu off. [0] counts because the list has an element, whatever that
        // element is.
        QTest::newRow("true") << QByteArray(R"({"settings":{"gpuOff":true}})") << true;
        QTest::newRow("non-zero number") << QByteArray(R"({"settings":{"gpuOff":2}})") << true;
        QTest::newRow("non-empty text") << QByteArray(R"({"settings":{"gpuOff":"yes"}})") << true;
        QTest::newRow("non-empty list") << QByteArray(R"({"settings":{"gpuOff":[0]}})") << true;
        QTest::newRow("false") << QByteArray(R"({"settings":{"gpuOff":false}})") << false;
        QTest::newRow("zero") << QByteArray(R"({"settings":{"gpuOff":0}})") << false;
        QTest::newRow("missing") << QByteArray(R"({"settings":{}})") << false;
        // Settings of the wrong type, broken JSON and a top level that isn't an object all read as
        // "not off", without an error.
        QTest::newRow("settings not an object") << QByteArray(R"({"settings":[true]})") << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
        QTest::newRow("not an object") << QByteArray("[1]") << false;
    }

    void gpuOffInLibrary()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, off);
        QCOMPARE(gpuOffInLibraryText(text), off);
    }

    void chromiumFlagsFollowRendering()
    {
        const QString common = QStringLiteral("--autoplay-policy=no-user-gesture-required "
                                              "--disable-features=TranslateUI,HardwareMediaKeyHandling "
                                              "--js-flags=--expose-gc");
        // The whole string is compared, so the order of the flags and the single spaces between
        // them are part of what is checked.
        QCOMPARE(chromiumFlags(true), common + " --disable-gpu --disable-gpu-compositing");
        QCOMPARE(chromiumFlags(false), common + " --enable-gpu-rasterization");
    }

    void softwareRenderingFromFlags_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("software");
        // The first two rows feed the output of chromiumFlags back in, so the writer and the
        // reader of the flags can't drift apart unnoticed.
        QTest::newRow("our software flags") << chromiumFlags(true) << true;
        QTest::newRow("our gpu flags") << chromiumFlags(false) << false;
        // "--disable-gpu" is the beginning of this flag, so a plain substring search would wrongly
        // report software rendering. Flags have to be compared as whole words.
        QTest::newRow("only compositing off") << QStringLiteral("--disable-gpu-compositing") << false;
        // Words may be separated by tabs or by several spaces.
        QTest::newRow("among others, tabs") << QStringLiteral("--foo\t--disable-gpu  --bar") << true;
        QTest::newRow("none") << QString() << false;
    }

    void softwareRenderingFromFlags()
    {
        QFETCH(QString, flags);
        QFETCH(bool, software);
        QCOMPARE(softwareRenderingInFlags(flags), software);
    }
};

// No application object is created, so the functions tested here must work without one.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"

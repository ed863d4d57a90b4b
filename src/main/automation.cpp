/*
 * Carries out the command line's unattended jobs once the page has loaded: running a script,
 * saving a screenshot and waiting for the page's self-test. scheduleAfterLoad() starts each job on
 * its own timer, so they are ordered by their delays alone. The self-test polls the page until a
 * result or the timeout comes and then ends the program with exit code 0 for a pass, 2 for any
 * other result and 3 for a timeout.
 */
#include "automation.h"
#include "logging.h"
#include "page.h"
#include "paths.h"
#include "window_geometry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

namespace {

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void printToStdout(const std::string& text)
{
    // Flushed at once, because output into a pipe or file is otherwise held back in a buffer.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

Json tailArray(const QStringList& lines)
{
    Json array = Json::array();
    for (const QString& line : lines)
        array.push_back(line.toStdString());
    return array;
}

} // namespace

Automation::Automation(const CommandLine& options, QWidget* window, QWebEngineView* view, Page* page,
                       QObject* parent)
    : QObject(parent), m_options(options), m_window(window), m_view(view), m_page(page)
{}

void Automation::scheduleAfterLoad()
{
    if (m_options.hasJs) QTimer::singleShot(m_options.delay, this, &Automation::runScript);
    if (!m_options.screenshot.isEmpty()) {
        // The screenshot waits longer when there is a script, to show its effect: with a delay of
        // 2000 and a wait of 500 the script runs at 2000 ms and the screenshot follows at 2500;
        // without a script it is taken at 2000.
        const int wait = m_options.delay + (m_options.hasJs ? m_options.wait : 0);
        QTimer::singleShot(wait, this, &Automation::takeScreenshot);
    }
    if (m_options.selftest) {
        const double startedAt = now();
        QTimer::singleShot(SELFTEST_FIRST_POLL_MS, this, [this, startedAt] { pollSelftest(startedAt); });
    }
}

void Automation::runScript()
{
    if (m_page) m_page->runJavaScript(m_options.js);
}

void Automation::takeScreenshot()
{
    QImage image;
    if (m_view) image = m_view->grab().toImage();
    // When the view's own picture is blank, the window is captured from the screen instead.
    if (isBlankImage(image) && m_window) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            image = screen->grabWindow(m_window->winId()).toImage();
    }
    const QString path = QFileInfo(m_options.screenshot).absoluteFilePath();
    const bool saved = !image.isNull() && image.save(path);
    qCInfo(lcApp, "screenshot %s -> %s (%dx%d)", saved ? "saved" : "FAILED",
           qUtf8Printable(m_options.screenshot), image.width(), image.height());
    // Scheduled after a failed save too, so that the run still ends.
    if (m_options.exitAfter) QTimer::singleShot(EXIT_AFTER_MS, qApp, [] { QCoreApplication::exit(0); });
}

void Automation::pollSelftest(double startedAt)
{
    if (!m_page) return;
    // Gives an empty string until the page has set its result, which then arrives as JSON text.
    const QString expression =
        QStringLiteral("window.__selftestResult ? JSON.stringify(window.__selftestResult) : ''");
    // The answer comes later, through the callback, and only the callback schedules the next poll,
    // so two polls never overlap. The result is looked at before the clock, so one that arrives
    // just past the timeout still counts.
    m_page->runJavaScript(expression, [this, startedAt](const QVariant& result) {
        const QString value = result.toString();
        if (!value.isEmpty()) {
            finishSelftest(value);
            return;
        }
        if (now() - startedAt > SELFTEST_TIMEOUT_S) {
            Json verdict = {{"ok", false}, {"error", "selftest timeout"}};
            verdict["console_tail"] = tailArray(m_page ? m_page->consoleTail(20) : QStringList());
            printToStdout(jsonutil::indented(verdict, jsonutil::Ascii::Escape));
            QCoreApplication::exit(3);
            return;
        }
        QTimer::singleShot(SELFTEST_POLL_MS, this, [this, startedAt] { pollSelftest(startedAt); });
    });
}

Json Automation::selftestReport(const QString& pageValue, const QStringList& consoleTail)
{
    auto parsed = jsonutil::parse(pageValue.toStdString());
    // A result that isn't an object is kept as text under "raw", so the console lines can still be
    // added. A page result of "done" ends up there, has no "ok" and so leads to exit code 2.
    Json report = parsed && parsed->is_object() ? std::move(*parsed) : Json{{"raw", pageValue.toStdString()}};
    report["console_tail"] = tailArray(consoleTail);
    return report;
}

void Automation::finishSelftest(const QString& value)
{
    const Json report = selftestReport(value, m_page ? m_page->consoleTail(15) : QStringList());
    const std::string text = jsonutil::indented(report, jsonutil::Ascii::Escape);
    // QSaveFile replaces the previous report only on commit. If that fails, the report still goes
    // to standard output and the exit code is unchanged.
    QSaveFile file(QDir(paths::LOG_DIR()).filePath("selftest.json"));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        logging::error(lcApp(), "selftest report not written: %s", qUtf8Printable(file.errorString()));
    printToStdout(text);
    qCInfo(lcApp, "selftest: %s", text.c_str());
    const Json* ok = jsonutil::member(report, "ok");
    // Only a boolean true passes; a missing "ok" or a number such as 1 gives 2. The type is tested
    // first because get<bool>() throws on other types.
    QCoreApplication::exit(ok && ok->is_boolean() && ok->get<bool>() ? 0 : 2);
}

#pragma once

#include "command_line.h"
#include "json_util.h"

#include <QObject>
#include <QPointer>

class Page;
class QWebEngineView;
class QWidget;

// Scripted runs: page code, a screenshot and the front end's self-test, scheduled after every
// finished load and turned into the process's exit code.
class Automation : public QObject
{
    Q_OBJECT

public:
    static constexpr int SELFTEST_FIRST_POLL_MS = 1200;
    static constexpr int SELFTEST_POLL_MS = 500;
    static constexpr int SELFTEST_TIMEOUT_S = 60;
    static constexpr int EXIT_AFTER_MS = 200;

    Automation(const CommandLine& options, QWidget* window, QWebEngineView* view, Page* page,
               QObject* parent);

    void scheduleAfterLoad();

    // The report for a value the page set: parsed when it is JSON text of an object, else {"raw": value};
    // `console_tail` is added.
    static Json selftestReport(const QString& pageValue, const QStringList& consoleTail);

private:
    void runScript();
    void takeScreenshot();
    void pollSelftest(double startedAt);
    void finishSelftest(const QString& value);

    CommandLine m_options;
    QPointer<QWidget> m_window;
    QPointer<QWebEngineView> m_view;
    QPointer<Page> m_page;
};

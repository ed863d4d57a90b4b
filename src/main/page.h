#pragma once

#include <QStringList>
#include <QTimer>
#include <QWebEnginePage>

// The page's console lines, oldest first. Once it holds more than 300 lines the oldest 100 go, so a
// long session keeps between 200 and 300 recent lines without growing.
class ConsoleBuffer
{
public:
    static constexpr int CONSOLE_MAX = 300;
    static constexpr int CONSOLE_DROP = 100;

    void append(const QString& line);
    const QStringList& lines() const { return m_lines; }
    QStringList tail(int count) const;

private:
    QStringList m_lines;
};

// What the page may do with a navigation: only the player's own documents get the bridge, so
// nothing else may load in the window; web links the listener follows open in the browser.
enum class NavigationVerdict { Load, OpenOutside, Refuse };
NavigationVerdict navigationVerdict(const QUrl& url, bool isMainFrame, bool followedByListener);

// What the page may use of the machine: only the player's own page, only sound capture, and only
// just after the listener asked for the list of outputs (Chromium names the outputs only to a page
// that may capture sound). Everything else any page asks for is refused.
bool grantsFeature(const QUrl& securityOrigin, QWebEnginePage::Feature feature, bool outputsAsked);

// The web page with its console captured for the log and the self-test report.
class Page : public QWebEnginePage
{
    Q_OBJECT

public:
    Page(QWebEngineProfile* profile, QObject* parent = nullptr);

    const QStringList& consoleLines() const { return m_console.lines(); }
    QStringList consoleTail(int count) const { return m_console.tail(count); }

    // The formatted console line, for example "js[warning] slow frame (app.js:120)".
    static QString formatConsoleLine(int level, const QString& message, int lineNumber,
                                     const QString& sourceId);

    // The listener asked to choose an output: our page may capture sound from now on (which lets
    // it name the outputs and play on one), and a request for it within a few seconds is granted.
    void allowOutputNames();

signals:
    // A web address the listener asked for, by a link or a new window; for the system's browser.
    void externalLinkRequested(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    void answerPermission(const QUrl& securityOrigin, Feature feature);

    ConsoleBuffer m_console;
    bool m_outputsAsked = false;
    QTimer* m_outputsAskExpiry = nullptr;
};

#pragma once

#include <QStringList>
#include <QWebEnginePage>

// The web page with its console captured into a bounded buffer that the log and the self-test
// report read.
class Page : public QWebEnginePage
{
    Q_OBJECT

public:
    static constexpr int CONSOLE_MAX = 300;
    static constexpr int CONSOLE_DROP = 100;

    using QWebEnginePage::QWebEnginePage;

    const QStringList& consoleLines() const { return m_console; }
    QStringList consoleTail(int count) const;

    // The formatted console line, for example "js[warning] slow frame (app.js:120)".
    static QString formatConsoleLine(int level, const QString& message, int lineNumber,
                                     const QString& sourceId);
    void appendConsoleLine(const QString& line);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    QStringList m_console;
};

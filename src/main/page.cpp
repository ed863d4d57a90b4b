#include "logging.h"
#include "page.h"

#include <QUrl>
#include <QWebEngineNewWindowRequest>

namespace {

const char* levelName(int level)
{
    switch (level) {
    case 0:
        return "debug";
    case 1:
        return "warning";
    case 2:
        return "error";
    default:
        return "info";
    }
}

} // namespace

NavigationVerdict navigationVerdict(const QUrl& url, bool isMainFrame, bool followedByListener)
{
    if (url.scheme() == QLatin1String("zk") && url.host() == QLatin1String("app"))
        return NavigationVerdict::Load;
    // Frames inside our own document may start blank; nothing else loads anywhere in the window.
    if (!isMainFrame && url.scheme() == QLatin1String("about")) return NavigationVerdict::Load;
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    return web && followedByListener ? NavigationVerdict::OpenOutside : NavigationVerdict::Refuse;
}

Page::Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    // A page may ask for a window of its own; ours never opens one, and a web address goes to the browser.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        const QUrl url = request.requestedUrl();
        if (navigationVerdict(url, true, true) == NavigationVerdict::OpenOutside)
            emit externalLinkRequested(url);
        else
            qCWarning(lcApp, "new window refused: %s",
                      qUtf8Printable(url.toDisplayString(QUrl::RemoveQuery).left(200)));
    });
}

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    switch (navigationVerdict(url, isMainFrame, type == NavigationTypeLinkClicked)) {
    case NavigationVerdict::Load:
        return true;
    case NavigationVerdict::OpenOutside:
        emit externalLinkRequested(url);
        return false;
    case NavigationVerdict::Refuse:
        break;
    }
    qCWarning(lcApp, "navigation refused: %s",
              qUtf8Printable(url.toDisplayString(QUrl::RemoveQuery).left(200)));
    return false;
}

void ConsoleBuffer::append(const QString& line)
{
    m_lines.append(line);
    if (m_lines.size() > CONSOLE_MAX) m_lines.remove(0, CONSOLE_DROP);
}

QStringList ConsoleBuffer::tail(int count) const
{
    return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - count));
}

QString Page::formatConsoleLine(int level, const QString& message, int lineNumber, const QString& sourceId)
{
    // The file name of the script without query or fragment ("app.js", not "index.html?selftest=1").
    const QUrl source(sourceId);
    const QString lastSegment = source.isValid() ? source.fileName() : sourceId.section('/', -1);
    return QStringLiteral("js[%1] %2 (%3:%4)")
        .arg(QLatin1String(levelName(level)), message, lastSegment)
        .arg(lineNumber);
}

void Page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                    int lineNumber, const QString& sourceId)
{
    const QString line = formatConsoleLine(int(level), message, lineNumber, sourceId);
    m_console.append(line);
    switch (int(level)) {
    case 0:
        qCDebug(lcApp, "%s", qUtf8Printable(line));
        break;
    case 1:
        qCWarning(lcApp, "%s", qUtf8Printable(line));
        break;
    case 2:
        logging::error(lcApp(), "%s", qUtf8Printable(line));
        break;
    default:
        qCInfo(lcApp, "%s", qUtf8Printable(line));
        break;
    }
}

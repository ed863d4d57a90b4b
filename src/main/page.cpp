#include "logging.h"
#include "page.h"

#include <QUrl>
#include <QWebEngineNewWindowRequest>

namespace {

// Long enough for the page to ask right after the listener's click, too short to be reused later.
constexpr int OUTPUTS_ASK_WINDOW_MS = 10'000;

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

bool grantsFeature(const QUrl& securityOrigin, QWebEnginePage::Feature feature, bool outputsAsked)
{
    return outputsAsked && feature == QWebEnginePage::MediaAudioCapture &&
           securityOrigin.scheme() == QLatin1String("zk") && securityOrigin.host() == QLatin1String("app");
}

Page::Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    m_outputsAskExpiry = new QTimer(this);
    m_outputsAskExpiry->setSingleShot(true);
    m_outputsAskExpiry->setInterval(OUTPUTS_ASK_WINDOW_MS);
    connect(m_outputsAskExpiry, &QTimer::timeout, this, [this] { m_outputsAsked = false; });
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &Page::answerPermission);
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

void Page::allowOutputNames()
{
    // Chromium names the outputs, and lets an element play on one, only to a page that may capture
    // sound; the grant is remembered for this run, so no capture need be opened to get it (a
    // machine without a microphone could not open one).
    m_outputsAsked = true;
    m_outputsAskExpiry->start();
    const QUrl origin(QStringLiteral("zk://app"));
    qCInfo(lcApp, "sound capture permission granted to %s to name the audio outputs",
           qUtf8Printable(origin.toString()));
    setFeaturePermission(origin, MediaAudioCapture, PermissionGrantedByUser);
}

void Page::answerPermission(const QUrl& securityOrigin, Feature feature)
{
    const bool grant = grantsFeature(securityOrigin, feature, m_outputsAsked);
    if (grant) {
        m_outputsAsked = false;
        m_outputsAskExpiry->stop();
    }
    qCInfo(lcApp, "permission %d for %s %s", int(feature),
           qUtf8Printable(securityOrigin.toDisplayString(QUrl::RemovePath | QUrl::RemoveQuery).left(200)),
           grant ? "granted" : "denied");
    setFeaturePermission(securityOrigin, feature, grant ? PermissionGrantedByUser : PermissionDeniedByUser);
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

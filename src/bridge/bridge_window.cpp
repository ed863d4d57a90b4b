// What a window frame would do, asked for by the page that draws the frame, and the small hand-overs
// to the desktop.
#include "bridge.h"
#include "paths.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>
#include <QWindow>

Qt::Edges resizeEdges(const QString& text)
{
    Qt::Edges edges;
    if (text.contains(QLatin1String("top"))) edges |= Qt::TopEdge;
    if (text.contains(QLatin1String("bottom"))) edges |= Qt::BottomEdge;
    if (text.contains(QLatin1String("left"))) edges |= Qt::LeftEdge;
    if (text.contains(QLatin1String("right"))) edges |= Qt::RightEdge;
    return edges;
}

void Bridge::winMinimize()
{
    if (m_services.window) m_services.window->showMinimized();
}

void Bridge::winToggleMax()
{
    if (!m_services.window) return;
    if (m_services.window->isMaximized())
        m_services.window->showNormal();
    else
        m_services.window->showMaximized();
}

void Bridge::winClose()
{
    if (m_services.window) m_services.window->close();
}

void Bridge::winDrag()
{
    QWidget* window = m_services.window;
    if (!window || window->isMaximized() || !window->windowHandle()) return;
    window->windowHandle()->startSystemMove();
}

void Bridge::winResize(const QString& edges)
{
    QWidget* window = m_services.window;
    const Qt::Edges named = resizeEdges(edges);
    if (!window || window->isMaximized() || !window->windowHandle() || named == Qt::Edges()) return;
    window->windowHandle()->startSystemResize(named);
}

void Bridge::openExternal(const QString& url)
{
    // Only web addresses: the page must not make the desktop open files or other handlers.
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        QDesktopServices::openUrl(QUrl(url));
}

void Bridge::copyText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void Bridge::openLogs()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(paths::LOG_DIR()));
}

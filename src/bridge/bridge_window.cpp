// What a window frame would do, asked for by the page that draws the frame, and the small hand-overs
// to the desktop.
#include "bridge.h"
#include "paths.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// The page draws its own frame, and these slots do the frame's work on the real window, along with
// links, the clipboard and the log folder. Only winCompact keeps state between calls:
// m_beforeCompact holds the former place exactly while the window is compact. Dragging and
// resizing are left to the system and need a native window that is not maximized. Edge names are
// looked for inside the text, so "top-left" gives two edges, and a text naming none gives an empty
// set, which winResize ignores.
Qt::Edges resizeEdges(const QString& text)
{
    Qt::Edges edges;
    if (text.contains(QLatin1String("top"))) edges |= Qt::TopEdge;
    if (text.contains(QLatin1String("bottom"))) edges |= Qt::BottomEdge;
    if (text.contains(QLatin1String("left"))) edges |= Qt::LeftEdge;
    if (text.contains(QLatin1String("right"))) edges |= Qt::RightEdge;
    return edges;
}

QRect compactGeometry(const QRect& from, const QRect& screenArea, const QSize& size)
{
    // Keeps the right edge in place. QRect::right() is x + width - 1, hence the + 1: a window at x
    // 100 and 800 wide has its right at 899, and a width of 300 gives x 600, which ends at 899
    // again.
    QRect target(QPoint(from.right() - size.width() + 1, from.top()), size);
    if (screenArea.isEmpty()) return target;
    // On a screen from 0 to 1919, a width of 300 keeps x between 0 and 1620. The inner max matters
    // when the size exceeds the screen: std::clamp needs its upper bound not below the lower, and
    // the left edge then wins.
    const int x = std::clamp(target.x(), screenArea.left(), std::max(screenArea.left(), screenArea.right() - size.width() + 1));
    const int y = std::clamp(target.y(), screenArea.top(), std::max(screenArea.top(), screenArea.bottom() - size.height() + 1));
    target.moveTo(x, y);
    return target;
}

namespace {

// Through the native window when there is one: the widget's own flag change would hide the window
// and make it anew, web view and all.
void setStaysOnTop(QWidget* window, bool on)
{
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
    else
        window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

} // namespace

bool Bridge::winCompact(bool on)
{
    QWidget* window = m_services.window;
    // Asking for the mode already in force changes nothing; a second "on" would otherwise save the
    // compact place over the real one.
    if (!window || on == m_beforeCompact.has_value()) return m_beforeCompact.has_value();
    if (on) {
        const bool maximized = window->isMaximized();
        // For a maximized window the normal geometry is saved, since its current one is just the
        // maximized area.
        m_beforeCompact = WindowPlace{maximized ? window->normalGeometry() : window->geometry(), maximized};
        m_minimumBeforeCompact = window->minimumSize();
        if (maximized) window->showNormal();
        const QScreen* screen = window->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        // The minimum changes before the geometry, because a larger old minimum would stop the
        // window from shrinking.
        window->setMinimumSize(COMPACT_W, COMPACT_H);
        setStaysOnTop(window, true);
        window->setGeometry(compactGeometry(m_beforeCompact->geometry, area, QSize(COMPACT_W, COMPACT_H)));
        return true;
    }
    // Copied first, since the reset below destroys the saved place.
    const WindowPlace place = *m_beforeCompact;
    m_beforeCompact.reset();
    setStaysOnTop(window, false);
    window->setMinimumSize(m_minimumBeforeCompact);
    window->setGeometry(place.geometry);
    // Maximized last, so that leaving the maximized state later returns to the geometry just set.
    if (place.maximized) window->showMaximized();
    return false;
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

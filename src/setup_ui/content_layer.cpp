/*
 * Keeps a cached picture of a root widget's children and redraws only what has changed. An event
 * filter on the root and its descendants gathers the regions they paint into stale_, and picture()
 * clears and renders just those before it returns the cache. During that render the same filter
 * marks nothing stale and instead holds back the paints of widgets that leftOut_ picks.
 */
#include "content_layer.h"
#include "glass_paint.h"

#include <QChildEvent>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <utility>

namespace setup_ui {

ContentLayer::ContentLayer(QWidget* root, std::function<bool(const QWidget*)> leftOut)
    : QObject(root), root_(root), leftOut_(std::move(leftOut))
{
    watch(root);
}

void ContentLayer::watch(QWidget* widget)
{
    widget->installEventFilter(this);
    // The search is recursive. A widget met twice still has one filter, since Qt moves an
    // installed filter instead of adding a second.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool ContentLayer::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Sent as the child joins, possibly still being built: its own children announce
        // themselves the same way.
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            watch(static_cast<QWidget*>(child));
        break;
    case QEvent::Paint:
        if (drawing_) return leftOut_ && leftOut_(static_cast<QWidget*>(watched));
        stale_ |= reach(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->region());
        break;
    default:
        break;
    }
    return false;
}

// A graphics effect can spread a small change across its bounds, so each enabled one from the
// widget up to the root adds its whole rectangle, in root coordinates.
QRegion ContentLayer::reach(QWidget* widget, const QRegion& region) const
{
    QRegion area = region.translated(widget->mapTo(root_, QPoint(0, 0)));
    for (QWidget* under = widget; under; under = under == root_ ? nullptr : under->parentWidget())
        if (const QGraphicsEffect* effect = under->graphicsEffect(); effect && effect->isEnabled())
            area |= effect->boundingRect().toAlignedRect().translated(under->mapTo(root_, QPoint(0, 0)));
    return area;
}

void ContentLayer::invalidate(const QRegion& area)
{
    stale_ |= area;
}

const QPixmap& ContentLayer::picture(qreal ratio)
{
    if (picture_.size() != root_->size() * ratio || picture_.devicePixelRatio() != ratio) {
        picture_ = QPixmap(root_->size() * ratio);
        picture_.setDevicePixelRatio(ratio);
        // A new picture is opaque until filled with transparency.
        picture_.fill(Qt::transparent);
        stale_ = root_->rect();
    }
    stale_ &= root_->rect();
    if (stale_.isEmpty()) return picture_;
    {
        QPainter painter(&picture_);
        // Painting transparency in the default mode would leave the old pixels standing.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const QRect& rect : stale_)
            painter.fillRect(rect, Qt::transparent);
    }
    // The render sends the children the paints this layer itself caused.
    drawing_ = true;
    // Render puts the region's top left corner at the given offset: a region starting at (40, 20)
    // must land at (40, 20), not at the origin.
    root_->render(&picture_, stale_.boundingRect().topLeft(), stale_, QWidget::DrawChildren);
    drawing_ = false;
    stale_ = QRegion();
    visible_ = visible_bands(picture_.toImage());
    ++redraws_;
    return picture_;
}

} // namespace setup_ui

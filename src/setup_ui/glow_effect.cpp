#include "glow_effect.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace setup_ui {

namespace {

bool whole(qreal value)
{
    return value == std::floor(value);
}

} // namespace

GlowEffect::GlowEffect(QObject* parent) : QGraphicsDropShadowEffect(parent)
{
    // Any change of the blur, colour or offset makes the kept picture wrong.
    connect(this, &QGraphicsDropShadowEffect::blurRadiusChanged, this, [this] { stale_ = true; });
    connect(this, &QGraphicsDropShadowEffect::colorChanged, this, [this] { stale_ = true; });
    connect(this, &QGraphicsDropShadowEffect::offsetChanged, this, [this] { stale_ = true; });
}

void GlowEffect::sourceChanged(ChangeFlags flags)
{
    stale_ = true;
    QGraphicsDropShadowEffect::sourceChanged(flags);
}

void GlowEffect::render(QPainter* painter, const QPoint& sourceAt)
{
    ++renders_;
    stale_ = false;
    sourceAt_ = sourceAt;
    const QRect area = boundingRectFor(sourceBoundingRect(Qt::DeviceCoordinates)).toAlignedRect();
    picture_ = QPixmap(area.size().expandedTo(QSize(1, 1)));
    picture_.fill(Qt::transparent);
    pictureAt_ = area.topLeft();
    QPainter into(&picture_);
    into.setRenderHints(painter->renderHints());
    // The drop shadow draws at device coordinates with no world transform: the view moves those
    // onto the picture.
    into.setViewport(-area.x(), -area.y(), picture_.width(), picture_.height());
    into.setWindow(0, 0, picture_.width(), picture_.height());
    QGraphicsDropShadowEffect::draw(&into);
}

void GlowEffect::draw(QPainter* painter)
{
    const QTransform world = painter->worldTransform();
    // Turned or scaled (the pop-in moves a grabbed picture, not the label), or on a high-density
    // device: Qt's own drawing, unkept.
    if (world.type() > QTransform::TxTranslate || painter->device()->devicePixelRatioF() != 1 ||
        !whole(world.dx()) || !whole(world.dy())) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    // The label's own drawing is cheap next to the blur, and comparing it catches every change of
    // its text, size, font or style, which tell the effect nothing.
    QPoint sourceAt;
    const QImage source =
        sourcePixmap(Qt::DeviceCoordinates, &sourceAt, PadToEffectiveBoundingRect).toImage();
    if (source.isNull()) return;
    if (stale_ || picture_.isNull() || source != source_) {
        source_ = source;
        render(painter, sourceAt);
    }
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawPixmap(pictureAt_ + (sourceAt - sourceAt_), picture_);
    painter->restore();
}

} // namespace setup_ui

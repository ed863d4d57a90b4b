#include "glass_backdrop.h"
#include "glass_paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <cmath>

namespace setup_ui {

namespace {

QPainterPath card_outline(const QRectF& card)
{
    QPainterPath outline;
    outline.addRoundedRect(card, RADIUS, RADIUS);
    return outline;
}

// The four squares of the card (its own coordinates) that its rounded corners cut.
std::array<QRect, 4> corners(QSize inner)
{
    return {QRect(0, 0, RADIUS, RADIUS), QRect(inner.width() - RADIUS, 0, RADIUS, RADIUS),
            QRect(0, inner.height() - RADIUS, RADIUS, RADIUS),
            QRect(inner.width() - RADIUS, inner.height() - RADIUS, RADIUS, RADIUS)};
}

// A transparent picture of `size` logical pixels, sharp at the window's pixel ratio.
QPixmap clear_pixmap(QSize size, qreal ratio)
{
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

GlassBackdrop::GlassBackdrop(const QImage* cover, QSize inner)
    : inner_(inner), canvas_(canvas_size(inner), QImage::Format_RGB32)
{
    canvas_.fill(BACKDROP_FILL);
    if (!cover) return;
    blobSide_ = blob_side(inner);
    const QPixmap blob = make_blob(*cover, blobSide_);
    for (size_t i = 0; i < BLOBS.size(); ++i) {
        const int side = int(std::ceil(blob.width() * BLOBS[i].scale));
        QPixmap layer(side, side);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(BLOBS[i].opacity);
        painter.drawPixmap(QRectF(0, 0, side, side), blob, QRectF(blob.rect()));
        layers_[i] = layer;
        turned_[i] = TurnedLayer(layer.toImage(), BLOBS[i].blend);
    }
    advance(0);
}

void GlassBackdrop::advance(double seconds)
{
    if (flat()) return;
    canvas_.fill(BACKDROP_FILL);
    for (size_t i = 0; i < BLOBS.size(); ++i) {
        const BlobLayer& layer = BLOBS[i];
        const double half = layers_[i].width() / 2.0;
        QTransform turn;
        turn.translate(canvas_.width() / 2.0 + layer.offsetX * blobSide_,
                       canvas_.height() / 2.0 + layer.offsetY * blobSide_);
        turn.rotate(blob_angle(layer, seconds));
        turn.translate(-half, -half);
        turned_[i].draw(canvas_, turn);
    }
    composed_ = cornersComposed_ = false;
}

void GlassBackdrop::prepare(qreal ratio)
{
    if (ratio == preparedRatio_) return;
    preparedRatio_ = ratio;
    const QRectF card = card_rect(inner_);
    const QRectF local(QPointF(0, 0), card.size());

    shadow_ = clear_pixmap(window_size(inner_), ratio);
    {
        QPainter painter(&shadow_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const ShadowRing& ring : shadow_rings(card)) {
            painter.setBrush(QColor(0, 0, 0, ring.alpha));
            painter.drawRoundedRect(ring.rect, ring.radius, ring.radius);
        }
    }

    glass_ = clear_pixmap(inner_, ratio);
    {
        QPainter painter(&glass_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(card_outline(local));
        QLinearGradient darkening(local.topLeft(), local.bottomLeft());
        darkening.setColorAt(0, QColor(6, 6, 11, 76));
        darkening.setColorAt(0.55, QColor(6, 6, 11, 107));
        darkening.setColorAt(1, QColor(6, 6, 11, 199));
        painter.fillRect(local, darkening);
        QLinearGradient sheen(local.topLeft(), local.topLeft() + QPointF(0, 120));
        sheen.setColorAt(0, QColor(255, 255, 255, 26));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(local, sheen);
    }

    // Both gradients run down the card: away from its corners each row of the glass is one colour.
    glassPixels_ = glass_.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    glassRows_.resize(size_t(glassPixels_.height()));
    for (int y = 0; y < glassPixels_.height(); ++y)
        glassRows_[size_t(y)] = glassPixels_.pixel(glassPixels_.width() / 2, y);

    // How much of each corner pixel the card's antialiased outline lets through, as Qt's clip lets
    // a drawing through it: worked out once, not at every frame.
    for (size_t i = 0; i < cuts_.size(); ++i) {
        const QRect corner = corners(inner_)[i];
        QImage cut(corner.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        cut.setDevicePixelRatio(ratio);
        cut.fill(Qt::transparent);
        QPainter painter(&cut);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-corner.topLeft());
        painter.setClipPath(card_outline(local));
        painter.fillRect(corner, Qt::white);
        painter.end();
        cuts_[i] = cut;
    }

    rim_ = QImage(inner_ * ratio, QImage::Format_ARGB32_Premultiplied);
    rim_.setDevicePixelRatio(ratio);
    rim_.fill(Qt::transparent);
    {
        QPainter painter(&rim_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 58), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(local.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS, RADIUS);
    }
    // A thin line along the card's edge: the frames lay only the bands around it.
    rimBands_ = visible_bands(rim_);

    card_ = QImage(inner_ * ratio, QImage::Format_ARGB32_Premultiplied);
    card_.setDevicePixelRatio(ratio);
    composed_ = cornersComposed_ = false;
}

void GlassBackdrop::compose()
{
    if (composed_) return;
    // The field (or the flat fill the canvas then holds) stretched under the glass, row by row.
    stretch_under_glass(canvas_, glassRows_, card_);
    cornersComposed_ = false;
    composeCorners();
    composed_ = true;
}

void GlassBackdrop::composeCorners()
{
    if (cornersComposed_) return;
    cornersComposed_ = true;
    // Only in the four corner squares does the rounded outline cut the card: there the field goes
    // through the outline's cut, and the glass, which carries its own rounded edge, over it.
    for (size_t i = 0; i < cuts_.size(); ++i) {
        const QRect corner = corners(inner_)[i];
        const QRect onCard(corner.topLeft() * preparedRatio_, corner.size() * preparedRatio_);
        stretch_under_cut_glass(canvas_, glassPixels_, cuts_[i], onCard, card_);
    }
}

void GlassBackdrop::paint(QPainter& painter, qreal ratio, const QPixmap& content, const QRegion& dirty)
{
    prepare(ratio);
    compose();
    const QRectF card = card_rect(inner_);
    // Unscaled, every picture lands on whole pixels and is copied as it is.
    const bool scaled = !painter.transform().isIdentity();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform, scaled);
    // The card hides the shadow except at its rounded corners: a repaint of the card's inside
    // skips it (unless the whole picture is scaled for the pop or the close).
    const QRect inside = card.toRect();
    const QRegion opaque =
        QRegion(inside.adjusted(RADIUS, 0, -RADIUS, 0)) | QRegion(inside.adjusted(0, RADIUS, 0, -RADIUS));
    if (scaled) {
        painter.drawPixmap(QPointF(0, 0), shadow_);
    } else if (const QRegion around = dirty - opaque; !around.isEmpty()) {
        painter.save();
        painter.setClipRegion(around);
        painter.drawPixmap(QPointF(0, 0), shadow_);
        painter.restore();
    }
    if (scaled) {
        painter.drawImage(card.topLeft(), card_);
    } else {
        // Away from its corners the card is opaque: copied, not blended, with the same pixels.
        const QRect local(QPoint(0, 0), inner_);
        const QRect middle = local.adjusted(0, RADIUS, 0, -RADIUS);
        const QRect top(RADIUS, 0, local.width() - 2 * RADIUS, RADIUS);
        const QRect bottom = top.translated(0, local.height() - RADIUS);
        const auto piece = [&](const QRect& part) {
            painter.drawImage(part.translated(inside.topLeft()), card_,
                              QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
        };
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& part : {middle, top, bottom})
            piece(part);
        painter.restore();
        for (const QRect& corner : corners(inner_))
            piece(corner);
    }
    if (!content.isNull()) {
        painter.save();
        painter.setClipPath(card_outline(card), Qt::IntersectClip);
        painter.drawPixmap(card.topLeft(), content);
        painter.restore();
    }
    if (scaled)
        painter.drawImage(card.topLeft(), rim_);
    else
        draw_visible(painter, card.topLeft(), rim_, rimBands_);
}

bool GlassBackdrop::paintCard(QPainter& painter, QImage& device, qreal ratio)
{
    prepare(ratio);
    const QRect inside = card_rect(inner_).toRect();
    const QRect onDevice(inside.topLeft() * ratio, inner_ * ratio);
    if (device.format() != QImage::Format_ARGB32_Premultiplied || device.devicePixelRatio() != ratio ||
        !device.rect().contains(onDevice) || !painter.transform().isIdentity())
        return false;
    // The card's rows of the device itself: the stretch writes there, not into a picture of the card.
    QImage rows(device.bits() + onDevice.y() * device.bytesPerLine() + onDevice.x() * 4, onDevice.width(),
                onDevice.height(), device.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    stretch_under_glass(canvas_, glassRows_, rows);
    // Outside its rounded corners the card lets the shadow through.
    composeCorners();
    for (const QRect& corner : corners(inner_)) {
        const QRect square = corner.translated(inside.topLeft());
        painter.save();
        painter.setClipRect(square);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(square, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(QPointF(0, 0), shadow_);
        painter.drawImage(square, card_,
                          QRectF(QPointF(corner.topLeft()) * ratio, QSizeF(corner.size()) * ratio));
        painter.restore();
    }
    draw_visible(painter, card_rect(inner_).topLeft(), rim_, rimBands_);
    return true;
}

} // namespace setup_ui

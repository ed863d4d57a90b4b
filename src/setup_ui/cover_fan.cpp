#include "cover_fan.h"
#include "glass_paint.h"
#include "widget_geometry.h"

#include <QPainter>
#include <QTransform>

namespace setup_ui {

CoverFan::CoverFan(const std::vector<QImage>& images, QWidget* parent) : QWidget(parent)
{
    setMinimumSize(FAN_MINIMUM);
    for (size_t i = 0; i < images.size() && i < size_t(FAN_PICTURES); ++i)
        pictures_.push_back(rounded_pixmap(images[i], 440, 44));
    // Runs for the widget's whole life, shown or not.
    timer_.setInterval(FAN_INTERVAL_MS);
    connect(&timer_, &QTimer::timeout, this, [this] {
        seconds_ += FAN_STEP_SECONDS;
        if (!carried_) update();
    });
    timer_.start();
}

void CoverFan::prepareSprites(double side, qreal ratio)
{
    if (side == spriteSide_ && ratio == spriteRatio_ && sprites_.size() == pictures_.size()) return;
    spriteSide_ = side;
    spriteRatio_ = ratio;
    const QRectF square(-side / 2, -side / 2, side, side);
    // The shadow's outermost ring reaches 12 px beyond the square and 10 px lower; one more pixel
    // for its soft edge.
    spriteBounds_ = square.adjusted(-13, -3, 13, 23).toAlignedRect();
    sprites_.clear();
    turned_.clear();
    for (const QPixmap& picture : pictures_) {
        QPixmap sprite((spriteBounds_.size() * ratio).toSize());
        sprite.setDevicePixelRatio(ratio);
        sprite.fill(Qt::transparent);
        QPainter painter(&sprite);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.translate(-spriteBounds_.topLeft());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        for (int k = 6; k >= 1; --k)
            painter.drawRoundedRect(square.adjusted(-2 * k, -2 * k, 2 * k, 2 * k).translated(0, 10), 36, 36);
        painter.drawPixmap(square, picture, QRectF(picture.rect()));
        sprites_.push_back(sprite);
        turned_.emplace_back(sprite.toImage(), QPainter::CompositionMode_SourceOver);
    }
}

const QImage& CoverFan::frame(qreal ratio)
{
    // Kept for repaints at the same moment: a change under the fan repaints it unmoved.
    prepareSprites(fan_picture(0, size(), seconds_).side, ratio);
    if (frameSeconds_ == seconds_ && frame_.size() == size() * ratio && frame_.devicePixelRatio() == ratio)
        return frame_;
    frameSeconds_ = seconds_;
    // The same picture is drawn over at every frame: a new one would cost an allocation each time.
    if (frame_.size() != size() * ratio || frame_.devicePixelRatio() != ratio) {
        frame_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(ratio);
    }
    frame_.fill(Qt::transparent);
    for (int i = 0; i < count(); ++i) {
        const FanPicture place = fan_picture(i, size(), seconds_);
        QTransform turn;
        turn.translate(place.centre.x(), place.centre.y());
        turn.rotate(place.angle);
        if (turn.type() >= QTransform::TxRotate) {
            // A sprite's pixels to the frame's, at one device pixel each: the turned sampler gives
            // what Qt's smooth transform gives for it, at a fraction of the cost.
            const QTransform placement = QTransform::fromScale(1 / ratio, 1 / ratio) *
                                         QTransform::fromTranslate(spriteBounds_.x(), spriteBounds_.y()) *
                                         turn * QTransform::fromScale(ratio, ratio);
            turned_[size_t(i)].draw(frame_, placement);
            continue;
        }
        // Unturned, Qt places the picture its own way.
        QPainter painter(&frame_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(turn);
        painter.drawPixmap(spriteBounds_, sprites_[size_t(i)], QRectF(sprites_[size_t(i)].rect()));
    }
    return frame_;
}

void CoverFan::paintEvent(QPaintEvent*)
{
    if (pictures_.empty()) return;
    const QImage& picture = frame(devicePixelRatioF());
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

} // namespace setup_ui

#include "cover_fan.h"
#include "glass_paint.h"
#include "widget_geometry.h"

#include <QPainter>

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
        update();
    });
    timer_.start();
}

void CoverFan::paintEvent(QPaintEvent*)
{
    if (pictures_.empty()) return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count(); ++i) {
        const FanPicture place = fan_picture(i, size(), seconds_);
        painter.save();
        painter.translate(place.centre);
        painter.rotate(place.angle);
        const QRectF square(-place.side / 2, -place.side / 2, place.side, place.side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        for (int k = 6; k >= 1; --k)
            painter.drawRoundedRect(square.adjusted(-2 * k, -2 * k, 2 * k, 2 * k).translated(0, 10), 36, 36);
        painter.drawPixmap(square, pictures_[size_t(i)], QRectF(pictures_[size_t(i)].rect()));
        painter.restore();
    }
}

} // namespace setup_ui

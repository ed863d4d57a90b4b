/*
 * Paints a row of covers joined by a line, the lit ones in colour and the others in dimmed grey.
 * The constructor renders both looks of each cover once, so a paint only picks between them. The
 * setters store a value and ask for a repaint; each paint then works out the whole layout afresh
 * from the width and the progress, so no positions are kept between paints.
 */
#include "era_timeline.h"
#include "glass_paint.h"
#include "widget_geometry.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace setup_ui {

namespace {

// Twice the drawn size, so the pictures stay sharp when scaled down.
constexpr int PICTURE_SIDE = 112;
// In the picture's own pixels: drawn at half size, 22 becomes a corner of 11.
constexpr qreal PICTURE_RADIUS = 22;

} // namespace

EraTimeline::EraTimeline(const Covers& covers, QColor accent, QWidget* parent)
    : QWidget(parent), accent_(accent)
{
    setFixedHeight(TIMELINE_HEIGHT);
    for (const Cover& cover : covers)
        items_.push_back({cover.era, rounded_pixmap(cover.image, PICTURE_SIDE, PICTURE_RADIUS),
                          rounded_pixmap(cover.image, PICTURE_SIDE, PICTURE_RADIUS, true)});
}

void EraTimeline::set(double v)
{
    progress_ = std::clamp(v, 0.0, 1.0);
    update();
}

void EraTimeline::setAccent(QColor accent)
{
    accent_ = accent;
    update();
}

void EraTimeline::paintEvent(QPaintEvent*)
{
    // The caption at the end indexes an item, so an empty list has to stop here.
    if (items_.empty()) return;
    const TimelineLayout layout = timeline_layout(count(), width(), progress_);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const qreal lineStart = TIMELINE_ITEM / 2.0;
    painter.setPen(QPen(QColor(255, 255, 255, 40), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(lineStart, TIMELINE_LINE_Y), QPointF(width() - lineStart, TIMELINE_LINE_Y));
    if (layout.accentLineEnd) {
        QColor lit = accent_;
        lit.setAlpha(220);
        painter.setPen(QPen(lit, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(lineStart, TIMELINE_LINE_Y),
                         QPointF(*layout.accentLineEnd, TIMELINE_LINE_Y));
    }

    for (size_t i = 0; i < items_.size(); ++i) {
        const TimelineItem& item = layout.items[i];
        if (item.current && item.lit) {
            // The rim keeps the accent's colour at alpha 0, so the glow fades out without shifting
            // hue.
            QColor centre = accent_, rim = accent_;
            centre.setAlpha(120);
            rim.setAlpha(0);
            QRadialGradient glowFill(item.square.center(), 0.95 * item.square.width());
            glowFill.setColorAt(0, centre);
            glowFill.setColorAt(1, rim);
            painter.setPen(Qt::NoPen);
            painter.setBrush(glowFill);
            painter.drawEllipse(item.square.adjusted(-14, -14, 14, 14));
        }
        painter.setOpacity(item.lit ? 1.0 : 0.38);
        painter.drawPixmap(item.square.toRect(), item.lit ? items_[i].colour : items_[i].gray);
        // Left at 0.38, the opacity would also dim the next item's glow and the caption.
        painter.setOpacity(1.0);
    }

    QFont caption(text_family());
    caption.setPointSize(11);
    painter.setFont(caption);
    painter.setPen(QColor(255, 255, 255, 190));
    painter.drawText(QRectF(0, 76, width(), 24), Qt::AlignCenter, items_[size_t(layout.current)].era);
}

} // namespace setup_ui

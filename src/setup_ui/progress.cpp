/*
 * Draws a bar whose filled part glides to its target. `set` stores the target at once and starts
 * the animation, whose ticks move the drawn fraction and ask for a repaint, so the two values
 * differ while it runs.
 */
#include "progress.h"
#include "widget_geometry.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace setup_ui {

Progress::Progress(QColor accent, QWidget* parent) : QWidget(parent), accent_(accent), animation_(this)
{
    setFixedHeight(PROGRESS_HEIGHT);
    animation_.setDuration(PROGRESS_MS);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& shown) {
        shown_ = shown.toDouble();
        update();
    });
}

void Progress::set(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    // Measured from the last accepted target, not from the drawn fraction, so small steps add up
    // until they count.
    if (std::abs(v - value_) < PROGRESS_STEP) return;
    value_ = v;
    animation_.stop();
    animation_.setStartValue(shown_);
    animation_.setEndValue(v);
    animation_.start();
}

void Progress::setAccent(QColor accent)
{
    accent_ = accent;
    update();
}

void Progress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 30));
    painter.drawRoundedRect(rect(), 5, 5);
    const double w = progress_fill_width(width(), shown_);
    // The gradient spans the filled part, not the whole track, so its lighter end travels with the
    // tip.
    QLinearGradient fill(0, 0, w, 0);
    fill.setColorAt(0, accent_);
    fill.setColorAt(1, accent_.lighter(135));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, w, height()), 5, 5);
    painter.setBrush(QColor(255, 255, 255, 70));
    painter.drawRoundedRect(QRectF(1, 1, w - 2, height() / 2 - 1), 3, 3);
}

} // namespace setup_ui

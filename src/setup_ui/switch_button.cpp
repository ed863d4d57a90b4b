/*
 * A toggle with a sliding knob, and a row that pairs it with a clickable title. A change of the
 * checked state emits `toggled`, which starts the slide; its ticks move `position_`, from which
 * the painting takes both the fill and the knob's place. A press on the title goes through the
 * same signal.
 */
#include "switch_button.h"
#include "widget_geometry.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace setup_ui {

Switch::Switch(bool on, QColor accent, QWidget* parent)
    : QAbstractButton(parent), accent_(accent), position_(on ? 1.0 : 0.0), animation_(this)
{
    // A button ignores `setChecked` until it is checkable. `toggled` is connected only at the end,
    // so the initial state appears without a slide.
    setCheckable(true);
    setChecked(on);
    setFixedSize(SWITCH_SIZE);
    setCursor(Qt::PointingHandCursor);
    animation_.setDuration(SWITCH_MS);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &Switch::slide);
}

void Switch::setAccent(QColor accent)
{
    accent_ = accent;
    update();
}

// From wherever the knob is, so a quick second toggle turns it back without a jump.
void Switch::slide(bool on)
{
    // Turned off at 0.6, the knob runs from 0.6 to 0 and still takes the full SWITCH_MS.
    animation_.stop();
    animation_.setStartValue(position_);
    animation_.setEndValue(on ? 1.0 : 0.0);
    animation_.start();
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
    painter.setBrush(switch_fill(accent_, position_));
    // The half-pixel inset keeps the 1px outline wholly inside the widget.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 13, 13);
    const double x = switch_knob_x(width(), position_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    // Drawn before the knob and 1.5px lower, so only its lower rim shows as a shadow.
    painter.drawEllipse(QRectF(x, 4.5, 20, 20));
    painter.setBrush(QColor(255, 255, 255, 245));
    painter.drawEllipse(QRectF(x, 3, 20, 20));
}

SwitchRow::SwitchRow(const QString& titleText, bool on, QColor accent, const QString& hintText,
                     QWidget* parent)
    : QWidget(parent), sw(new Switch(on, accent)), title(new QLabel(titleText))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(sw, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    title->setObjectName(QStringLiteral("opt"));
    title->setCursor(Qt::PointingHandCursor);
    title->installEventFilter(this);
    texts->addWidget(title);
    if (!hintText.isEmpty()) {
        hint = new QLabel(hintText);
        hint->setObjectName(QStringLiteral("hint"));
        texts->addWidget(hint);
    }
    // Attaching `texts` also makes this row the parent of the labels added to it earlier.
    row->addLayout(texts, 1);
}

bool SwitchRow::isChecked() const
{
    return sw->isChecked();
}

bool SwitchRow::eventFilter(QObject* watched, QEvent* event)
{
    // The press is not consumed: the base filter's result is returned, and the label still handles
    // the event.
    if (watched == title && event->type() == QEvent::MouseButtonPress) sw->toggle();
    return QWidget::eventFilter(watched, event);
}

} // namespace setup_ui

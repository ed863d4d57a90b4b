/*
 * Supplies three widgets for a frameless-looking glass window: a bar that moves, minimises and
 * closes it, a host that keeps the page stack at its full size, and an overlay that animates a
 * page change. The overlay works on two still pictures: run stores them and starts the animation,
 * each tick stores the progress and asks for a repaint, and painting turns that progress into
 * positions and opacities through transition_frame. Once the end is reached it hides itself and
 * then calls the caller's action.
 */
#include "glass_geometry.h"
#include "glass_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>

namespace setup_ui {

TitleBar::TitleBar(QWidget* window, const QString& caption) : QWidget(window), window_(window)
{
    setFixedHeight(46);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 0, 14, 0);
    auto* brand = new QLabel(caption);
    brand->setObjectName(QStringLiteral("brand"));
    row->addWidget(brand);
    row->addStretch();
    // Adding a button to the layout also gives it the bar as parent, so it is deleted with the
    // bar. With window_ as the connection's context, the action cannot run after the window is
    // gone.
    const auto windowButton = [&](const QString& text, auto action) {
        auto* button = new QPushButton(text);
        button->setObjectName(QStringLiteral("winbtn"));
        button->setFixedSize(30, 30);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, window_, action);
        row->addWidget(button);
    };
    windowButton(QStringLiteral("—"), [this] { window_->showMinimized(); });
    windowButton(QStringLiteral("✕"), [this] { window_->close(); });
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    // Where inside the window it was grabbed: a press at (500, 320) with the window at (400, 300)
    // stores (100, 20), and moving to (510, 330) then places it at (410, 310).
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button, so the held ones are asked for instead.
    if (dragOffset_ && (event->buttons() & Qt::LeftButton))
        window_->move(event->globalPosition().toPoint() - *dragOffset_);
}

void TitleBar::mouseReleaseEvent(QMouseEvent*)
{
    dragOffset_.reset();
}

StackHost::StackHost(QWidget* parent) : QWidget(parent), stack(new QStackedWidget(this)) {}

void StackHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the stack, so its size follows the host only through this line.
    stack->setGeometry(rect());
}

PageTransition::PageTransition(QWidget* parent) : QWidget(parent)
{
    hide();
    // Clicks pass through to the widgets beneath while the pictures move.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_.setDuration(TRANSITION_MS);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& t) {
        t_ = t.toDouble();
        update();
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] {
        hide();
        // The member is emptied before the call, so an action that starts another run keeps the
        // new run's action. An empty one is skipped.
        if (const auto action = std::exchange(finished_, nullptr)) action();
    });
}

void PageTransition::run(const QPixmap& oldPage, const QPixmap& newPage, const QRect& geometry,
                         std::function<void()> finished)
{
    // Stopped before its end, an animation does not report finished, so the action of an
    // interrupted run is replaced without being called.
    animation_.stop();
    old_ = oldPage;
    new_ = newPage;
    finished_ = std::move(finished);
    // A paint before the first tick then shows the old page in place and the new one invisible,
    // not the end of the last run.
    t_ = 0;
    setGeometry(geometry);
    show();
    raise();
    animation_.start();
}

void PageTransition::paintEvent(QPaintEvent*)
{
    // At t = 0.5 the old page is 17 px to the left at opacity 0.2, and the new one, drawn over it,
    // 22 px to the right at 0.625.
    const TransitionFrame frame = transition_frame(t_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(frame.oldOpacity);
    painter.drawPixmap(frame.oldX, 0, old_);
    painter.setOpacity(frame.newOpacity);
    painter.drawPixmap(frame.newX, 0, new_);
}

} // namespace setup_ui

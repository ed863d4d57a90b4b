#include "cover_fan.h"
#include "era_timeline.h"
#include "glass_paint.h"
#include "glass_parts.h"
#include "glass_style.h"
#include "glass_window.h"
#include "identity.h"
#include "progress.h"
#include "switch_button.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <map>
#include <string>

namespace setup_ui {

namespace {

// The backdrop's cover: the background era's, else the first; none without covers.
const Cover* background_cover(const Covers& covers)
{
    const auto found = std::find_if(covers.begin(), covers.end(),
                                    [](const Cover& c) { return c.era == QString::fromUtf8(BG_ERA); });
    if (found != covers.end()) return &*found;
    return covers.empty() ? nullptr : &covers.front();
}

} // namespace

GlassWindow::GlassWindow(const QString& caption, Covers covers, QSize innerSize)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window), covers_(std::move(covers)),
      innerSize_(innerSize), accent_(FALLBACK_ACCENT),
      backdrop_(background_cover(covers_) ? &background_cover(covers_)->image : nullptr, innerSize)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const QString appName = QString::fromUtf8(identity::APP_NAME);
    setWindowTitle(appName + QStringLiteral(" — ") + caption);
    if (QFile::exists(ICON())) setWindowIcon(QIcon(ICON()));
    setFixedSize(window_size(innerSize));

    if (const Cover* cover = background_cover(covers_)) accent_ = accent_of(cover->image);
    clock_.start();

    background_.setInterval(BACKGROUND_INTERVAL_MS);
    connect(&background_, &QTimer::timeout, this, &GlassWindow::tick);
    background_.start();

    connect(&poseAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPose(value.toDouble()); });
    connect(&poseAnimation_, &QVariantAnimation::finished, this, [this] {
        if (const auto then = std::exchange(afterPose_, nullptr)) then();
    });

    body = new QWidget(this);
    body->setGeometry(card_rect(innerSize).toRect());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titlebar = new TitleBar(this, appName + QStringLiteral("  ·  ") + caption);
    column->addWidget(titlebar);
    host = new StackHost;
    column->addWidget(host, 1);
    stack = host->stack;
    trans = new PageTransition(body);
    content_ = new ContentLayer(body, [](const QWidget* widget) {
        const auto* fan = qobject_cast<const CoverFan*>(widget);
        return fan && fan->carried();
    });

    apply_style();
}

void GlassWindow::go(int index)
{
    if (index == stack->currentIndex() || !body->isVisible()) {
        stack->setCurrentIndex(index);
        return;
    }
    const QPixmap oldPage = stack->grab();
    stack->setCurrentIndex(index);
    stack->hide();
    // The new page is laid out on the next turn of the event loop, before its picture is taken.
    QTimer::singleShot(0, this, [this, oldPage] {
        stack->show();
        const QPixmap newPage = stack->grab();
        stack->hide();
        trans->run(oldPage, newPage, host->geometry(), [this] { stack->show(); });
    });
}

void GlassWindow::apply_style()
{
    setStyleSheet(style_sheet(accent_, display_family(), text_family()));
    for (Switch* widget : findChildren<Switch*>())
        widget->setAccent(accent_);
    for (Progress* widget : findChildren<Progress*>())
        widget->setAccent(accent_);
    for (EraTimeline* widget : findChildren<EraTimeline*>())
        widget->setAccent(accent_);
    // The background's frames draw the fans as they move; the card's content leaves them out.
    fans_.clear();
    for (CoverFan* fan : findChildren<CoverFan*>()) {
        fan->setCarried(true);
        fans_.push_back(fan);
    }
}

QLabel* GlassWindow::label(const QString& text, const QString& objectName, bool wrap)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(wrap);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const bool h1 = objectName == QLatin1String("h1");
    if (h1 || objectName == QLatin1String("h2")) {
        QFont font(display_family());
        font.setPixelSize(h1 ? 46 : 30);
        font.setWeight(h1 ? QFont::ExtraBold : QFont::Bold);
        font.setLetterSpacing(QFont::PercentageSpacing, 97);
        label->setFont(font);
        glow(label, h1 ? 34 : 26, 120);
    } else if (objectName == QLatin1String("sub")) {
        glow(label, 18, 55);
    }
    return label;
}

QPushButton* GlassWindow::button(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text);
    if (!objectName.isEmpty()) button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

std::pair<QWidget*, QVBoxLayout*> GlassWindow::page(QMargins margins)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(margins);
    layout->setSpacing(12);
    return {page, layout};
}

void GlassWindow::tick()
{
    // A hidden window has nothing to move; showEvent catches the field up.
    if (!isVisible()) return;
    backdrop_.advance(clock_.nsecsElapsed() / 1e9);
    // The shadow around the card and the window's transparent margin stay as they are.
    const QRect card = card_rect(innerSize_).toAlignedRect();
    if (!paintFrame(card)) update(card);
}

bool GlassWindow::paintFrame(const QRect& area)
{
    // Qt's repaint would have every see-through child of the card paint itself again over the new
    // field; the frame lays the content's picture there instead. A change of a child still goes
    // through Qt's repaint, which shows it at once and marks it in the picture.
    QBackingStore* store = backingStore();
    QWindow* window = windowHandle();
    if (!store || !window || !window->isExposed() || !body->isVisible() || !snapshot_.isNull() || pose_ != 1)
        return false;
    const qreal ratio = devicePixelRatioF();
    const QPixmap& content = content_->picture(ratio);
    store->beginPaint(area);
    {
        QPainter painter(store->paintDevice());
        auto* device = dynamic_cast<QImage*>(store->paintDevice());
        if (!device || !backdrop_.paintCard(painter, *device, ratio)) {
            // Outside its rounded corners the card lets the shadow through: those squares start clear.
            const QRect card = card_rect(innerSize_).toRect();
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QPoint corner : {card.topLeft(), card.topRight() - QPoint(RADIUS - 1, 0),
                                        card.bottomLeft() - QPoint(0, RADIUS - 1),
                                        card.bottomRight() - QPoint(RADIUS - 1, RADIUS - 1)})
                painter.fillRect(QRect(corner, QSize(RADIUS, RADIUS)) & area, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            backdrop_.paint(painter, ratio, QPixmap(), area);
        }
        painter.setClipRect(area);
        // Mostly clear: only its visible parts are laid over the field.
        draw_visible(painter, body->pos(), content.toImage(), content_->visible());
        // Nothing lies over a fan: each is laid on top as it stands now.
        for (const QPointer<CoverFan>& fan : fans_)
            if (fan && fan->carried() && fan->isVisible())
                painter.drawImage(fan->mapTo(this, QPoint(0, 0)), fan->frame(ratio));
    }
    store->endPaint();
    store->flush(area, window);
    ++frames_;
    return true;
}

void GlassWindow::showEvent(QShowEvent* event)
{
    backdrop_.advance(clock_.nsecsElapsed() / 1e9);
    QWidget::showEvent(event);
    if (pose_ == 0 && poseAnimation_.state() != QAbstractAnimation::Running) {
        setWindowOpacity(0);
        QTimer::singleShot(0, this, &GlassWindow::popIn);
    }
}

void GlassWindow::popIn()
{
    // A close requested before the pop started has its own animation already.
    if (closing_) return;
    snapshot_ = body->grab();
    body->hide();
    animatePose(1, QEasingCurve::OutBack, POP_MS, [this] {
        snapshot_ = QPixmap();
        body->show();
        setWindowOpacity(1);
        update();
    });
}

void GlassWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    closing_ = true;
    // While popping in, the card's content is hidden and its picture already taken.
    if (body->isVisible() || snapshot_.isNull()) snapshot_ = body->grab();
    body->hide();
    animatePose(0, QEasingCurve::InCubic, CLOSE_MS, [this] { close(); });
}

void GlassWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void GlassWindow::setPose(double pose)
{
    pose_ = pose;
    setWindowOpacity(pose_opacity(pose));
    update();
}

void GlassWindow::animatePose(double to, QEasingCurve::Type easing, int ms, std::function<void()> then)
{
    poseAnimation_.stop();
    poseAnimation_.setStartValue(pose_);
    poseAnimation_.setEndValue(to);
    poseAnimation_.setEasingCurve(easing);
    poseAnimation_.setDuration(ms);
    afterPose_ = std::move(then);
    poseAnimation_.start();
}

void GlassWindow::paintEvent(QPaintEvent* event)
{
    // Qt paints the card's children over this afresh: the content's picture of them is behind.
    if (body->isVisible()) content_->invalidate(event->region().translated(-body->pos()));
    QPainter painter(this);
    if (pose_ < 1 || !snapshot_.isNull()) {
        const QPointF centre = card_rect(innerSize_).center();
        const double scale = pose_scale(pose_);
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    backdrop_.paint(painter, devicePixelRatioF(), snapshot_, event->region());
}

} // namespace setup_ui

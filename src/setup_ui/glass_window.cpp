#include "era_timeline.h"
#include "glass_paint.h"
#include "glass_parts.h"
#include "glass_style.h"
#include "glass_window.h"
#include "identity.h"
#include "progress.h"
#include "switch_button.h"

#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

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
      innerSize_(innerSize), accent_(FALLBACK_ACCENT), canvas_(canvas_size(innerSize), QImage::Format_RGB32)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const QString appName = QString::fromUtf8(identity::APP_NAME);
    setWindowTitle(appName + QStringLiteral(" — ") + caption);
    if (QFile::exists(ICON())) setWindowIcon(QIcon(ICON()));
    setFixedSize(window_size(innerSize));

    if (const Cover* cover = background_cover(covers_)) {
        accent_ = accent_of(cover->image);
        blob_ = make_blob(cover->image, blob_side(innerSize));
    }
    clock_.start();

    background_.setInterval(BACKGROUND_INTERVAL_MS);
    connect(&background_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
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

void GlassWindow::showEvent(QShowEvent* event)
{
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

void GlassWindow::paintBackdrop(QPainter& painter, const QRectF& card)
{
    if (blob_.isNull()) {
        painter.fillRect(card, BACKDROP_FILL);
        return;
    }
    canvas_.fill(BACKDROP_FILL);
    QPainter layers(&canvas_);
    layers.setRenderHint(QPainter::SmoothPixmapTransform);
    const double seconds = clock_.nsecsElapsed() / 1e9;
    const double side = blob_.width();
    for (const BlobLayer& layer : BLOBS) {
        layers.save();
        layers.setOpacity(layer.opacity);
        layers.setCompositionMode(layer.blend);
        layers.translate(canvas_.width() / 2.0 + layer.offsetX * side,
                         canvas_.height() / 2.0 + layer.offsetY * side);
        layers.rotate(blob_angle(layer, seconds));
        layers.scale(layer.scale, layer.scale);
        layers.drawPixmap(QPointF(-side / 2, -side / 2), blob_);
        layers.restore();
    }
    layers.end();
    painter.drawImage(card, canvas_);
}

void GlassWindow::paintEvent(QPaintEvent*)
{
    const QRectF card = card_rect(innerSize_);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (pose_ < 1 || !snapshot_.isNull()) {
        const double scale = pose_scale(pose_);
        painter.translate(card.center());
        painter.scale(scale, scale);
        painter.translate(-card.center());
    }

    painter.setPen(Qt::NoPen);
    for (const ShadowRing& ring : shadow_rings(card)) {
        painter.setBrush(QColor(0, 0, 0, ring.alpha));
        painter.drawRoundedRect(ring.rect, ring.radius, ring.radius);
    }

    QPainterPath outline;
    outline.addRoundedRect(card, RADIUS, RADIUS);
    painter.setClipPath(outline);
    paintBackdrop(painter, card);

    QLinearGradient darkening(card.topLeft(), card.bottomLeft());
    darkening.setColorAt(0, QColor(6, 6, 11, 76));
    darkening.setColorAt(0.55, QColor(6, 6, 11, 107));
    darkening.setColorAt(1, QColor(6, 6, 11, 199));
    painter.fillRect(card, darkening);
    QLinearGradient sheen(card.topLeft(), card.topLeft() + QPointF(0, 120));
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(card, sheen);
    if (!snapshot_.isNull()) painter.drawPixmap(card.topLeft(), snapshot_);

    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 58), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS, RADIUS);
}

} // namespace setup_ui

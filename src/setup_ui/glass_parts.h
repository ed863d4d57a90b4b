#pragma once

// The glass window's own pieces: the title bar to drag it by, the host that gives the page stack
// its area, and the slide-and-fade drawn over the host while pages change.

#include <QPixmap>
#include <QPoint>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedWidget;

namespace setup_ui {

class TitleBar : public QWidget
{
    Q_OBJECT
public:
    TitleBar(QWidget* window, const QString& caption);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* window_;
    std::optional<QPoint> dragOffset_;
};

class StackHost : public QWidget
{
    Q_OBJECT
public:
    explicit StackHost(QWidget* parent = nullptr);

    QStackedWidget* stack;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class PageTransition : public QWidget
{
    Q_OBJECT
public:
    explicit PageTransition(QWidget* parent);

    // Shows itself over `geometry`, moves from the old picture to the new one, then hides and runs
    // `finished`.
    void run(const QPixmap& oldPage, const QPixmap& newPage, const QRect& geometry,
             std::function<void()> finished);
    bool running() const { return animation_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap old_, new_;
    double t_ = 0;
    std::function<void()> finished_;
    QVariantAnimation animation_;
};

} // namespace setup_ui

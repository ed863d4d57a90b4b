#pragma once

// Three tilted covers that float gently, the right one on top.

#include "turned_layer.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace setup_ui {

class CoverFan : public QWidget
{
    Q_OBJECT
public:
    // Takes the first three images (fewer when fewer are given).
    explicit CoverFan(const std::vector<QImage>& images, QWidget* parent = nullptr);

    int count() const { return int(pictures_.size()); }
    // Set when the window behind the fan draws it into every frame of its own moving backdrop: the
    // fan's timer then only moves its clock, and its pictures move with the window's frames instead
    // of a second stream of repaints.
    void setCarried(bool carried) { carried_ = carried; }
    bool carried() const { return carried_; }
    double seconds() const { return seconds_; }
    // The fan as it stands now, widget-sized, at `devicePixelRatio`.
    const QImage& frame(qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Each picture with its shadow, drawn once at the size the widget shows it: a frame then only
    // turns and places them.
    void prepareSprites(double side, qreal devicePixelRatio);
    std::vector<QPixmap> pictures_;
    std::vector<QPixmap> sprites_;
    std::vector<TurnedLayer> turned_; // the same, for the turns drawn without Qt's painter
    QRectF spriteBounds_;             // around the picture's centre, before the turn
    double spriteSide_ = 0;
    qreal spriteRatio_ = 0;
    QImage frame_;
    double frameSeconds_ = -1;
    double seconds_ = 0;
    bool carried_ = false;
    QTimer timer_;
};

} // namespace setup_ui

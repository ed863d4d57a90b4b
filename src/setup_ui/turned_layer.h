#pragma once

// The backdrop's turning layers and the cover fan's pictures drawn without Qt's painter: each is
// a picture turned about a point at every frame, and Qt's general transformed drawing costs most
// of the idle window's time. This samples them as Qt's smooth transform samples a turn at unit
// scale (bilinear, the picture's edge pixels held), walking each row as Qt's sampler does: in
// sixteenths in its groups of eight or four, in 256ths along the picture's edge and after the last
// whole group. It lays them over as Qt's SourceOver or Screen does, so a sharp picture turns to
// the pixels Qt would draw.

#include <QImage>
#include <QPainter>
#include <QTransform>

namespace setup_ui {

class TurnedLayer
{
public:
    TurnedLayer() = default;
    // `picture`, premultiplied or not; blended with `blend` (SourceOver or Screen).
    TurnedLayer(const QImage& picture, QPainter::CompositionMode blend);

    bool isNull() const { return padded_.isNull(); }
    QSize size() const { return size_; }
    // Lays the picture over `canvas` (32-bit RGB or premultiplied ARGB), placed by `placement`:
    // picture pixels to the canvas's, a turn and a move.
    void draw(QImage& canvas, const QTransform& placement) const;

private:
    QSize size_;
    // The picture with its edge pixels repeated once around it: a sample past the edge takes
    // the edge pixel, as Qt's sampler does, without a test per pixel.
    QImage padded_;
    QPainter::CompositionMode blend_ = QPainter::CompositionMode_SourceOver;
};

} // namespace setup_ui

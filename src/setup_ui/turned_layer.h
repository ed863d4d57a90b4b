#pragma once

// The backdrop's turning layers drawn without Qt's painter: each is a smooth, soft picture turned
// about a point of the canvas at every frame, and Qt's general transformed drawing costs most of
// the idle window's time. This samples them as Qt's smooth transform samples a turn at unit scale
// (bilinear, sixteenths between pixels, the picture's edge pixels held) over the pixel centres the
// turned picture covers, and lays them over as Qt's SourceOver or Screen does.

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

#pragma once

// What the glass window paints behind its content: the drop shadow, the card's turning colour field
// under its darkening and sheen, and the card's rim. Only the colour field moves, so everything else
// is drawn once into pictures; the field itself is drawn into a small canvas from layers prepared
// once, at canvas scale, and that canvas is stretched over the card (the stretch is the blur).

#include "glass_geometry.h"
#include "turned_layer.h"

#include <QImage>
#include <QPixmap>
#include <QRegion>

#include <array>
#include <vector>

namespace setup_ui {

class GlassBackdrop
{
public:
    // Without a cover the card is a flat fill.
    GlassBackdrop(const QImage* cover, QSize inner);

    // Turns the layers to where they are `seconds` after the start; the next paint shows it.
    void advance(double seconds);
    // The whole picture in window coordinates, at the painter's transform, for the window's `dirty`
    // region. `content` (may be null) lies on the glass, under the rim.
    void paint(QPainter& painter, qreal devicePixelRatio, const QPixmap& content, const QRegion& dirty);

    // The settled card, unscaled, straight into `device`, the premultiplied picture the painter
    // draws on (the window's own, at `ratio`): the same pixels as paint() over the card's
    // rectangle, without a picture of the card between. False, with nothing drawn, when the device
    // or the painter does not allow it.
    bool paintCard(QPainter& painter, QImage& device, qreal ratio);

    bool flat() const { return layers_[0].isNull(); }
    // The moving layers as drawn into the canvas: the blob at each layer's scale and opacity.
    const std::array<QPixmap, BLOBS.size()>& layers() const { return layers_; }
    const QImage& canvas() const { return canvas_; }

private:
    void prepare(qreal devicePixelRatio);
    // The card as it stands: the stretched canvas (or the flat fill) under the glass, cut to the
    // rounded card; once after each advance.
    void compose();
    // Only the four corner squares of it.
    void composeCorners();

    QSize inner_;
    int blobSide_ = 0;
    std::array<QPixmap, BLOBS.size()> layers_;     // null without a cover
    std::array<TurnedLayer, BLOBS.size()> turned_; // the same, drawn at each advance
    QImage canvas_;
    qreal preparedRatio_ = 0;
    QPixmap shadow_;              // window-sized
    QPixmap glass_;               // card-sized: darkening and sheen, cut to the rounded card
    QImage glassPixels_;          // the same, premultiplied, in device pixels
    std::vector<QRgb> glassRows_; // the glass's colour in each device row, between the corners
    std::array<QImage, 4> cuts_;  // the outline's cut of each corner square
    QImage rim_;                  // card-sized
    std::vector<QRect> rimBands_; // where the rim has pixels
    QImage card_;                 // composed after an advance, when it is drawn
    bool composed_ = false;
    bool cornersComposed_ = false;
};

} // namespace setup_ui

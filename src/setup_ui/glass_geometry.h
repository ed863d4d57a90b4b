#pragma once

// The glass window's numbers: sizes, the moving backdrop's layers, the shadow rings and the
// curves of the pop, close and page animations. Pure functions, so tests can check them.

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QSize>

#include <array>
#include <vector>

namespace setup_ui {

inline constexpr int SHADOW = 26; // margin around the card for its drop shadow
inline constexpr int RADIUS = 26; // the card's corner radius
inline constexpr int RENDER_DOWN = 3;
inline constexpr QSize DEFAULT_INNER{940, 600};
inline constexpr int BACKGROUND_INTERVAL_MS = 40;
inline constexpr int POP_MS = 560;
inline constexpr int CLOSE_MS = 240;
inline constexpr int TRANSITION_MS = 420;
// Without a cover the accent is a violet.
inline constexpr QColor FALLBACK_ACCENT{155, 107, 255};
inline constexpr QColor BACKDROP_FILL{7, 7, 12};

// One moving layer of the backdrop. Offsets are fractions of the blob's side from the canvas centre.
struct BlobLayer
{
    double periodSeconds;
    int direction; // +1 clockwise
    double offsetX, offsetY;
    double scale;
    double opacity;
    QPainter::CompositionMode blend;
};

inline constexpr std::array<BlobLayer, 3> BLOBS{{
    {46, +1, -0.09, -0.06, 1.0, 0.92, QPainter::CompositionMode_SourceOver},
    {63, -1, 0.11, 0.07, 0.92, 0.5, QPainter::CompositionMode_Screen},
    {85, -1, -0.05, 0.10, 1.06, 0.45, QPainter::CompositionMode_SourceOver},
}};

// The card plus a shadow margin on every side.
QSize window_size(QSize inner);
// The card's rectangle inside the window.
QRectF card_rect(QSize inner);
// The backdrop is drawn at a third of the card's size (remainder dropped, at least 1 by 1) and
// stretched: the stretch is the blur.
QSize canvas_size(QSize inner);
// Side of the square colour field: 1.65 times the card's larger side, at canvas scale.
int blob_side(QSize inner);
// A cover pixel made into the colour field: hue kept (0 for greys), saturation × 1.9 and value ×
// 0.62, each at most 1, alpha kept.
QColor blob_tint(QColor pixel);
// The layer's turn, in degrees, `seconds` after the window was built.
double blob_angle(const BlobLayer& layer, double seconds);

struct ShadowRing
{
    QRectF rect;
    double radius;
    int alpha; // black
};
// From the outermost ring (k = 26) to the innermost (k = 2): the card grown by k and moved 6 px down.
std::vector<ShadowRing> shadow_rings(const QRectF& card);

// While popping in or closing, the card is scaled about its centre from 92 % (pose 0) to full size.
double pose_scale(double pose);
// Window opacity during the pop: fully opaque from pose 1 / 1.4 on.
double pose_opacity(double pose);

// One frame of the page change at progress t: the old page slides left and fades out, the new one
// slides in from the right.
struct TransitionFrame
{
    int oldX;
    double oldOpacity;
    int newX;
    double newOpacity;
};
TransitionFrame transition_frame(double t);

} // namespace setup_ui

/*
 * Turns the inner card's size, an elapsed time or an animation's progress into the numbers the
 * painting code needs; each result depends only on the arguments and the header's constants, so
 * calls may come in any order.
 */
#include "glass_geometry.h"

#include <algorithm>

namespace setup_ui {

QSize window_size(QSize inner)
{
    return inner + QSize(2 * SHADOW, 2 * SHADOW);
}

QRectF card_rect(QSize inner)
{
    return QRectF(SHADOW, SHADOW, inner.width(), inner.height());
}

QSize canvas_size(QSize inner)
{
    return QSize(std::max(1, inner.width() / RENDER_DOWN), std::max(1, inner.height() / RENDER_DOWN));
}

int blob_side(QSize inner)
{
    // A 940 by 600 card gives 1.65 × 940 / 3 = 517, the fraction cut off.
    return int(1.65 * std::max(inner.width(), inner.height()) / RENDER_DOWN);
}

QColor blob_tint(QColor pixel)
{
    const QColor hsv = pixel.toHsv();
    const float hue = std::max(0.0f, hsv.hsvHueF()); // -1 for greys
    return QColor::fromHsvF(hue, std::min(1.0f, hsv.hsvSaturationF() * 1.9f),
                            std::min(1.0f, hsv.valueF() * 0.62f), hsv.alphaF());
}

double blob_angle(const BlobLayer& layer, double seconds)
{
    return layer.direction * (seconds / layer.periodSeconds) * 360.0;
}

std::vector<ShadowRing> shadow_rings(const QRectF& card)
{
    std::vector<ShadowRing> rings;
    // Alpha grows inward: k = 26 gives 3, k = 2 gives int(3 + 24 × 0.55) = 16.
    for (int k = SHADOW; k >= 2; k -= 2)
        rings.push_back(
            {card.adjusted(-k, -k, k, k).translated(0, 6), double(RADIUS + k), int(3 + (SHADOW - k) * 0.55)});
    return rings;
}

double pose_scale(double pose)
{
    return 0.92 + 0.08 * pose;
}

double pose_opacity(double pose)
{
    return std::clamp(1.4 * pose, 0.0, 1.0);
}

TransitionFrame transition_frame(double t)
{
    // The old page is gone from t = 0.625 on, the new one opaque from t = 0.8.
    return {int(-34 * t), std::max(0.0, 1 - 1.6 * t), int(44 * (1 - t)), std::min(1.0, 1.25 * t)};
}

} // namespace setup_ui

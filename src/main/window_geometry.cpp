/*
 * Turns stored JSON into a window rectangle that fits the screen, and samples a few pixels to tell
 * an empty rendering from a real one. The two jobs share no state.
 */
#include "window_geometry.h"

#include <QColor>

#include <algorithm>
#include <optional>

namespace {

// Fractions, strings and numbers beyond 32 bits give nothing, so a bad entry brings the default
// geometry instead of a truncated value.
std::optional<int> wholeNumber(const Json& value)
{
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= INT32_MIN && number <= INT32_MAX) return int(number);
    }
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= INT32_MAX)
        return int(value.get<std::uint64_t>());
    return std::nullopt;
}

// Unlike std::clamp, this accepts high below low and then returns low.
int clampLowWins(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

QRect restoredGeometry(const Json& stored, const QRect& area)
{
    if (stored.is_array() && stored.size() == 4) {
        const auto x = wholeNumber(stored[0]), y = wholeNumber(stored[1]);
        const auto w = wholeNumber(stored[2]), h = wholeNumber(stored[3]);
        if (x && y && w && h && *w >= MIN_W && *h >= MIN_H) {
            const int width = std::min(*w, area.width());
            const int height = std::min(*h, area.height());
            // QRect::right() is left + width - 1. On an area 1920 wide starting at 0, a full-width
            // window gets high = 1919 - 1920 = -1, and low wins with 0.
            const int left = clampLowWins(*x, area.left(), area.right() - width);
            const int top = clampLowWins(*y, area.top(), area.bottom() - height);
            return {left, top, width, height};
        }
    }
    const int width = std::min(DEFAULT_W, area.width() - 80);
    const int height = std::min(DEFAULT_H, area.height() - 80);
    const QPoint centre = area.center();
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

bool isBlankImage(const QImage& image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0) return true;
    const int w = image.width();
    const int h = image.height();
    const QPoint samples[] = {{w / 2, h / 2}, {w / 4, h / 4}, {3 * w / 4, 3 * h / 4}, {10, 10}};
    for (const QPoint& point : samples) {
        // In an image under 11 pixels wide or high, (10, 10) lies outside.
        if (!image.valid(point)) continue;
        const QColor colour = image.pixelColor(point);
        if (colour.alpha() != 0 && colour.value() != 0) return false;
    }
    return true;
}

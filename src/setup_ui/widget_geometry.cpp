/*
 * Turns widget sizes and animation positions into colours, coordinates and angles. Each result
 * depends on the arguments alone, so the caller passes the current progress or elapsed time at
 * every call. Positions and progress are fractions from 0 to 1, which the caller must keep in
 * range.
 */
#include "widget_geometry.h"

#include <algorithm>
#include <cmath>

namespace setup_ui {

namespace {

int blend(int off, int on, double position)
{
    return int(off + (on - off) * position);
}

} // namespace

QColor switch_fill(QColor accent, double position)
{
    return QColor(blend(255, accent.red(), position), blend(255, accent.green(), position),
                  blend(255, accent.blue(), position), blend(38, 230, position));
}

double switch_knob_x(int width, double position)
{
    return 3 + (width - 26) * position;
}

double progress_fill_width(int width, double shown)
{
    return std::max(10.0, width * shown);
}

TimelineLayout timeline_layout(int count, int width, double progress)
{
    TimelineLayout layout;
    if (count <= 0) return layout;
    // The gaps share what the items leave: 5 items in 600 pixels give (600 − 280) / 4 = 80, so the
    // last starts at 4 × 136 = 544 and ends at 600. A single item would divide by zero.
    layout.gap = count > 1 ? double(width - count * TIMELINE_ITEM) / (count - 1) : 0.0;
    layout.reached = progress * (count - 1);
    // std::nearbyint rounds a tie to the even neighbour under the default rounding mode.
    layout.current = std::min(count - 1, int(std::nearbyint(layout.reached)));
    const double pitch = TIMELINE_ITEM + layout.gap;
    if (layout.reached > 0) layout.accentLineEnd = TIMELINE_ITEM / 2.0 + layout.reached * pitch;
    for (int i = 0; i < count; ++i) {
        const bool current = i == layout.current;
        const double side = current ? TIMELINE_CURRENT : TIMELINE_ITEM;
        const double x = i * pitch;
        // The enlarged square keeps its slot's centre, so it sticks out 4 pixels on each side. The
        // 0.01 keeps an item lit when rounding leaves reached just short of it.
        layout.items.push_back(
            {QRectF(x + (TIMELINE_ITEM - side) / 2, TIMELINE_LINE_Y - side / 2, side, side),
             i <= layout.reached + 0.01, current});
    }
    return layout;
}

// The index must be 0 to 2, as it is used unchecked; it also offsets the sine phases so the
// pictures do not move in step.
FanPicture fan_picture(int index, QSize widget, double seconds)
{
    static constexpr double BASE_ANGLE[] = {-11, 0, 11};
    static constexpr double OFFSET[] = {-0.33, 0, 0.33};
    const double side = 0.56 * std::min(widget.width(), widget.height());
    const QPointF centre(widget.width() / 2.0 + OFFSET[index] * side,
                         widget.height() / 2.0 + 10 + std::sin(0.9 * seconds + 1.7 * index) * 6);
    return {centre, BASE_ANGLE[index] + std::sin(0.6 * seconds + index) * 1.2, side};
}

} // namespace setup_ui

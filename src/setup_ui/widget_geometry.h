#pragma once

// Where the installer widgets put things: the switch's fill and knob, the progress fill, the era
// timeline's items and the cover fan's pictures. Pure functions, so tests can check them.

#include <QColor>
#include <QRectF>
#include <QSize>

#include <optional>
#include <vector>

namespace setup_ui {

inline constexpr QSize SWITCH_SIZE{44, 26};
inline constexpr int SWITCH_MS = 180;
inline constexpr int PROGRESS_HEIGHT = 10;
inline constexpr int PROGRESS_MS = 260;
// Changes smaller than this leave the bar alone.
inline constexpr double PROGRESS_STEP = 0.0005;
inline constexpr int TIMELINE_HEIGHT = 118;
inline constexpr int TIMELINE_ITEM = 56;
inline constexpr int TIMELINE_CURRENT = 64;
inline constexpr double TIMELINE_LINE_Y = 36;
inline constexpr QSize FAN_MINIMUM{360, 360};
inline constexpr int FAN_INTERVAL_MS = 33;
inline constexpr double FAN_STEP_SECONDS = 0.033;
inline constexpr int FAN_PICTURES = 3;

// The switch's track colour at knob position 0 (off, faint white) to 1 (on, the accent).
QColor switch_fill(QColor accent, double position);
// Left edge of the switch's knob: 3 at off, width − 23 at on.
double switch_knob_x(int width, double position);

// Width of the progress fill; a 10-pixel stub shows even at 0.
double progress_fill_width(int width, double shown);

struct TimelineItem
{
    QRectF square;
    bool lit;
    bool current;
};
struct TimelineLayout
{
    double gap = 0;
    double reached = 0; // progress in items, 0 to n − 1
    int current = 0;
    std::vector<TimelineItem> items;
    std::optional<double> accentLineEnd; // x where the lit part of the track ends, if any
};
// The first item touches the left edge and the last the right; the current item is enlarged.
TimelineLayout timeline_layout(int count, int width, double progress);

struct FanPicture
{
    QPointF centre;
    double angle; // degrees
    double side;
};
// Picture i of the fan at time t: left, middle and right, each drifting and rocking gently.
FanPicture fan_picture(int index, QSize widget, double seconds);

} // namespace setup_ui

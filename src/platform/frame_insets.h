#pragma once

// A maximised frameless window would spill over the screen edges by the width of the resize frame
// that the system still assumes; the client rectangle is inset by that much.

namespace platform {

struct FrameRect
{
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    bool operator==(const FrameRect&) const = default;
};

struct FrameMetrics
{
    int cxFrame = 0;
    int cyFrame = 0;
    int paddedBorder = 0;
};

constexpr FrameRect insetMaximized(FrameRect rect, FrameMetrics metrics)
{
    const long dx = metrics.cxFrame + metrics.paddedBorder;
    const long dy = metrics.cyFrame + metrics.paddedBorder;
    return {rect.left + dx, rect.top + dy, rect.right - dx, rect.bottom - dy};
}

// GetDpiForWindow answers 0 when it cannot tell; the system default then applies.
constexpr unsigned effectiveDpi(unsigned reported)
{
    return reported == 0 ? 96u : reported;
}

} // namespace platform

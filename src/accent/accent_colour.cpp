/*
 * Turns the bytes of an encoded cover into two related colours, given as RGB triples and a hex
 * string. The picture is shrunk to a small square, its colourful pixels are averaged in HSV into a
 * base colour, and the second colour is derived from that base. Channels stay doubles from 0 to 1
 * until they are rounded to bytes for the result. Nothing is kept between calls.
 */
#include "accent_colour.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace accent {

namespace {

constexpr int SAMPLE_SIDE = 40;
constexpr double MIN_VALUE = 0.12;
constexpr double MIN_SATURATION = 0.18;
// A pixel weighs at most 1, at full saturation and value. At saturation 0.25 and value 0.8 it
// weighs 0.1, so about ten of those are needed.
constexpr double MIN_TOTAL_WEIGHT = 1.0;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Hue is a fraction of a turn, not degrees: 0 is red, 1/3 green, 2/3 blue.
struct Hsv
{
    double h = 0.0, s = 0.0, v = 0.0;
};

struct Rgb
{
    double r = 0.0, g = 0.0, b = 0.0;
};

// A muted violet for covers with too little colour to take a hue from.
constexpr Hsv FALLBACK{0.68, 0.18, 0.72};

// The remainder of x / 1 with the sign of the divisor, so hues just below 0 wrap to just below 1.
double wrapUnit(double x)
{
    const double rest = std::fmod(x, 1.0);
    return rest < 0.0 ? rest + 1.0 : rest + 0.0;
}

Hsv toHsv(const Rgb& c)
{
    const double maxc = std::max({c.r, c.g, c.b});
    const double minc = std::min({c.r, c.g, c.b});
    // Greys leave here because the range, a divisor below, would be zero; so would maxc for black.
    if (minc == maxc) return {0.0, 0.0, maxc};
    const double range = maxc - minc;
    const double rc = (maxc - c.r) / range;
    const double gc = (maxc - c.g) / range;
    const double bc = (maxc - c.b) / range;
    double h;
    // The largest channel picks the third of the circle. For (1, 0, 0.5) h is 0.5 - 1 = -0.5, and
    // a sixth of that wraps to about 0.917.
    if (c.r == maxc)
        h = bc - gc;
    else if (c.g == maxc)
        h = 2.0 + rc - bc;
    else
        h = 4.0 + gc - rc;
    return {wrapUnit(h / 6.0), range / maxc, maxc};
}

Rgb toRgb(const Hsv& c)
{
    if (c.s == 0.0) return {c.v, c.v, c.v};
    const int sector = int(c.h * 6.0);
    const double f = c.h * 6.0 - sector;
    const double p = c.v * (1.0 - c.s);
    const double q = c.v * (1.0 - c.s * f);
    const double t = c.v * (1.0 - c.s * (1.0 - f));
    // The remainder sends a hue of exactly 1.0, sector 6, back to red.
    switch (sector % 6) {
    case 0:
        return {c.v, t, p};
    case 1:
        return {q, c.v, p};
    case 2:
        return {p, c.v, t};
    case 3:
        return {p, q, c.v};
    case 4:
        return {t, p, c.v};
    default:
        return {c.v, p, q};
    }
}

int toByte(double channel)
{
    // Halves go to the even neighbour: 0.5 gives 127.5, which becomes 128.
    return int(jsonutil::roundHalfEven(channel * 255.0));
}

Json toJson(const Rgb& c)
{
    return Json::array({toByte(c.r), toByte(c.g), toByte(c.b)});
}

// Hue is averaged on the circle (as an angle), so reds either side of 0 meet at red, not at cyan.
// Saturated, bright pixels weigh most; dark and greyish ones don't count at all.
Hsv baseColour(const QImage& sample)
{
    double sx = 0.0, sy = 0.0, ssum = 0.0, vsum = 0.0, wsum = 0.0;
    for (int y = 0; y < sample.height(); ++y) {
        for (int x = 0; x < sample.width(); ++x) {
            const QRgb pixel = sample.pixel(x, y);
            const Hsv c = toHsv({qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0});
            if (c.v < MIN_VALUE || c.s < MIN_SATURATION) continue;
            const double w = std::pow(c.s, 1.5) * c.v;
            const double a = TWO_PI * c.h;
            sx += std::cos(a) * w;
            sy += std::sin(a) * w;
            ssum += c.s * w;
            vsum += c.v * w;
            wsum += w;
        }
    }
    // This also guards the divisions by wsum below.
    if (wsum < MIN_TOTAL_WEIGHT) return FALLBACK;
    // atan2 gives -π to π, so h starts between -0.5 and 0.5.
    double h = std::atan2(sy, sx) / TWO_PI;
    if (h < 0.0) h += 1.0;
    // The clamps keep the accent from turning garish, grey or dark: a mean saturation of 0.9 gives
    // 0.945, cut to 0.78.
    return {h, std::clamp(ssum / wsum * 1.05, 0.5, 0.78), std::clamp(vsum / wsum * 0.92, 0.5, 0.7)};
}

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

Json accent_from_bytes(const QByteArray& bytes)
{
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull()) fail(QStringLiteral("unreadable image"));
    const QImage sample =
        image.convertToFormat(QImage::Format_RGB32)
            .scaled(SAMPLE_SIDE, SAMPLE_SIDE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const Hsv base = baseColour(sample);
    // The hue moves on by 0.08 and wraps, so 0.95 becomes 0.03. The 0.4 floor matters for
    // FALLBACK, whose 0.18 would otherwise give 0.153.
    const Hsv second{base.h + 0.08 >= 1.0 ? base.h + 0.08 - 1.0 : base.h + 0.08, std::max(0.4, 0.85 * base.s),
                     std::min(0.8, 1.1 * base.v)};
    const Rgb primary = toRgb(base);

    Json result = Json::object();
    result["rgb"] = toJson(primary);
    result["rgb2"] = toJson(toRgb(second));
    result["hex"] =
        QString::asprintf("#%02x%02x%02x", toByte(primary.r), toByte(primary.g), toByte(primary.b))
            .toStdString();
    return result;
}

} // namespace accent

#include "turned_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace setup_ui {

namespace {

constexpr int FIXED = 1 << 16; // Qt's sampler steps in 16.16 fixed point
constexpr int STEPS = 17;      // sixteenths between two pixels, both ends included

// Where a sample falls between two pixels, in sixteenths rounded as Qt rounds them.
inline uint32_t step(int fixed)
{
    return uint32_t((((fixed & 0xffff) >> 8) + 8) >> 4);
}

// The first and last pixel of a row whose centre maps into [0, length) through a·X + b, X the
// centre's coordinate; false when none does.
bool inside_span(double a, double b, double length, double& from, double& to)
{
    if (std::abs(a) < 1e-12) return b >= 0 && b < length;
    double lo = -b / a, hi = (length - b) / a;
    if (lo > hi) std::swap(lo, hi);
    from = std::max(from, lo);
    to = std::min(to, hi);
    return from <= to;
}

inline uint32_t div_255(uint32_t x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

// Qt's pixel sampling between four neighbours, in sixteenths.
inline uint32_t interpolate_16(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t dx, uint32_t dy)
{
    const uint32_t xy = dx * dy, wtl = 256 - 16 * dx - 16 * dy + xy, wtr = 16 * dx - xy, wbl = 16 * dy - xy;
    const uint32_t rb =
        (tl & 0xff00ff) * wtl + (tr & 0xff00ff) * wtr + (bl & 0xff00ff) * wbl + (br & 0xff00ff) * xy;
    const uint32_t ag = ((tl >> 8) & 0xff00ff) * wtl + ((tr >> 8) & 0xff00ff) * wtr +
                        ((bl >> 8) & 0xff00ff) * wbl + ((br >> 8) & 0xff00ff) * xy;
    return ((rb >> 8) & 0xff00ff) | (ag & 0xff00ff00);
}

inline uint32_t source_over(uint32_t d, uint32_t s)
{
    const uint32_t a = 255 - (s >> 24);
    uint32_t rb = (d & 0xff00ff) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t ag = ((d >> 8) & 0xff00ff) * a;
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return s + (ag | rb);
}

inline uint32_t screen(uint32_t d, uint32_t s)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (d >> shift) & 0xff, b = (s >> shift) & 0xff;
        out |= (255 - div_255((255 - a) * (255 - b))) << shift;
    }
    return out;
}

#if defined(__SSE2__)
// The four neighbours' weights for each step across and down (0 to 16 sixteenths), as 16-bit
// lanes: the top pair's and the bottom pair's, each for the left pixel's four channels then the
// right's.
struct Weights
{
    __m128i top, bottom;
};

const std::array<Weights, STEPS * STEPS>& weight_table()
{
    static const std::array<Weights, STEPS* STEPS> table = [] {
        std::array<Weights, STEPS * STEPS> result{};
        for (int dy = 0; dy < STEPS; ++dy)
            for (int dx = 0; dx < STEPS; ++dx) {
                const auto xy = short(dx * dy), tl = short(256 - 16 * dx - 16 * dy + dx * dy),
                           tr = short(16 * dx - dx * dy), bl = short(16 * dy - dx * dy);
                result[size_t(dy * STEPS + dx)] = {_mm_set_epi16(tr, tr, tr, tr, tl, tl, tl, tl),
                                                   _mm_set_epi16(xy, xy, xy, xy, bl, bl, bl, bl)};
            }
        return result;
    }();
    return table;
}
#endif

} // namespace

TurnedLayer::TurnedLayer(const QImage& picture, QPainter::CompositionMode blend)
    : size_(picture.size()), blend_(blend)
{
    if (picture.isNull()) return;
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width(), height = source.height();
    padded_ = QImage(width + 2, height + 2, QImage::Format_ARGB32_Premultiplied);
    for (int y = -1; y <= height; ++y) {
        const auto* from =
            reinterpret_cast<const uint32_t*>(source.constScanLine(std::clamp(y, 0, height - 1)));
        auto* to = reinterpret_cast<uint32_t*>(padded_.scanLine(y + 1));
        to[0] = from[0];
        std::copy(from, from + width, to + 1);
        to[width + 1] = from[width - 1];
    }
}

void TurnedLayer::draw(QImage& canvas, const QTransform& placement) const
{
    if (isNull() || canvas.isNull()) return;
    bool invertible = false;
    const QTransform back = placement.inverted(&invertible);
    if (!invertible) return;
    const int stride = int(padded_.bytesPerLine() / 4);
    // Row 0 and column 0 of the padding sit before the picture's first pixel.
    const auto* origin = reinterpret_cast<const uint32_t*>(padded_.constBits()) + stride + 1;
    const int fdx = int(back.m11() * FIXED), fdy = int(back.m12() * FIXED);
    const bool screened = blend_ == QPainter::CompositionMode_Screen;
    for (int y = 0; y < canvas.height(); ++y) {
        const double cy = y + 0.5;
        // The pixel centres x + 0.5 whose sample falls on the picture.
        double from = 0.5, to = canvas.width() - 0.5;
        if (!inside_span(back.m11(), back.m21() * cy + back.dx(), size_.width(), from, to) ||
            !inside_span(back.m12(), back.m22() * cy + back.dy(), size_.height(), from, to))
            continue;
        const auto covers = [&](int x) {
            const double u = back.m11() * (x + 0.5) + back.m21() * cy + back.dx();
            const double v = back.m12() * (x + 0.5) + back.m22() * cy + back.dy();
            return u >= 0 && u < size_.width() && v >= 0 && v < size_.height();
        };
        int first = std::max(0, int(std::ceil(from - 0.5))),
            last = std::min(canvas.width() - 1, int(std::floor(to - 0.5)));
        // The division may put an end a pixel off.
        while (first <= last && !covers(first))
            ++first;
        while (last >= first && !covers(last))
            --last;
        if (first > last) continue;
        const double cx = first + 0.5;
        int fx = int((back.m21() * cy + back.m11() * cx + back.dx()) * FIXED) - FIXED / 2;
        int fy = int((back.m22() * cy + back.m12() * cx + back.dy()) * FIXED) - FIXED / 2;
        auto* line = reinterpret_cast<uint32_t*>(canvas.scanLine(y));
        int x = first;
#if defined(__SSE2__)
        const std::array<Weights, STEPS* STEPS>& weights = weight_table();
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(0x80);
        for (; x <= last; ++x, fx += fdx, fy += fdy) {
            const uint32_t* top = origin + (fy >> 16) * stride + (fx >> 16);
            const Weights& w = weights[size_t(step(fy) * STEPS + step(fx))];
            const __m128i upper =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), zero);
            const __m128i lower =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + stride)), zero);
            __m128i sum = _mm_add_epi16(_mm_mullo_epi16(upper, w.top), _mm_mullo_epi16(lower, w.bottom));
            const __m128i s = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 8);
            const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(line[x])), zero);
            __m128i out;
            if (screened) {
                const __m128i p = _mm_mullo_epi16(_mm_sub_epi16(full, d), _mm_sub_epi16(full, s));
                out = _mm_sub_epi16(
                    full, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), half), 8));
            } else {
                const __m128i p = _mm_mullo_epi16(d, _mm_sub_epi16(full, _mm_shufflelo_epi16(s, 0xff)));
                out = _mm_add_epi16(
                    s, _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), half), 8));
            }
            line[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(out, zero)));
        }
#endif
        for (; x <= last; ++x, fx += fdx, fy += fdy) {
            const uint32_t* top = origin + (fy >> 16) * stride + (fx >> 16);
            const uint32_t s =
                interpolate_16(top[0], top[1], top[stride], top[stride + 1], step(fx), step(fy));
            line[x] = screened ? screen(line[x], s) : source_over(line[x], s);
        }
    }
}

} // namespace setup_ui

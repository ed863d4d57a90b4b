#include "cpu_features.h"
#include "turned_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(SONVEY_SETUP_AVX2)
#include <immintrin.h>
#endif

namespace setup_ui {

namespace {

constexpr int FIXED = 1 << 16; // Qt's sampler steps in 16.16 fixed point
constexpr int STEPS = 17;      // sixteenths between two pixels, both ends included
constexpr int AHEAD_ROWS = 16; // how far ahead the picture's pixels are fetched

// Asks for the picture's pixels at `at` and below, without waiting for them; an address off the
// picture is only a hint that goes nowhere.
inline void prefetch(const uint32_t* origin, intptr_t at, int stride)
{
#if defined(__SSE2__)
    const auto address = reinterpret_cast<uintptr_t>(origin) + uintptr_t(at) * sizeof(uint32_t);
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(address + uintptr_t(stride) * sizeof(uint32_t)), _MM_HINT_T0);
#else
    (void)origin, (void)at, (void)stride;
#endif
}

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

// Two pixels mixed a : b (a + b = 256), each channel cut down, as Qt mixes them.
inline uint32_t mix_256(uint32_t x, uint32_t a, uint32_t y, uint32_t b)
{
    const uint32_t redBlue = (((x & 0xff00ff) * a + (y & 0xff00ff) * b) >> 8) & 0xff00ff;
    const uint32_t alphaGreen = (((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b) & 0xff00ff00;
    return alphaGreen | redBlue;
}

// Qt's finer sampling, in 256ths, of the pixels its groups leave out: down each column of the
// pair first, then across.
inline uint32_t interpolate_256(const uint32_t* top, const uint32_t* bottom, uint32_t dx, uint32_t dy)
{
    const uint32_t left = mix_256(top[0], 256 - dy, bottom[0], dy);
    const uint32_t right = mix_256(top[1], 256 - dy, bottom[1], dy);
    return mix_256(left, 256 - dx, right, dx);
}

// Whether a sample at fixed-point (fx, fy) takes an edge pixel of a picture of `size` as both of
// its neighbours along a direction.
inline bool touches_edge(int fx, int fy, QSize size)
{
    const int x = fx >> 16, y = fy >> 16;
    return x < 0 || x >= size.width() - 1 || y < 0 || y >= size.height() - 1;
}

// How many steps of `delta` a coordinate at `fixed` can take before it reaches the picture's edge
// pixels along a side of `length`, as Qt's sampler works it out.
inline qint64 room(int fixed, int delta, int length)
{
    if (delta > 0) return (qint64(length - 1) * FIXED - fixed) / delta;
    if (delta < 0) return (0 - qint64(fixed)) / delta;
    return std::numeric_limits<qint64>::max();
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
// Four pixels at a time, each in a 32-bit lane. A channel pair (red and blue, or alpha and green)
// sits in the two 16-bit halves of a lane, where the weighted sums of the four neighbours stay
// below 2^16 as weights add up to 256.
const __m128i PAIR_MASK = _mm_set1_epi32(0x00ff00ff);

// The weight in both halves of each lane.
inline __m128i both_halves(__m128i weight)
{
    return _mm_or_si128(weight, _mm_slli_epi32(weight, 16));
}

// Where four samples fall between pixels, in sixteenths rounded as Qt rounds them.
inline __m128i steps(__m128i fixed)
{
    const __m128i fraction = _mm_and_si128(fixed, _mm_set1_epi32(0xffff));
    return _mm_srli_epi32(_mm_add_epi32(_mm_srli_epi32(fraction, 8), _mm_set1_epi32(8)), 4);
}

inline __m128i weighted(__m128i tl, __m128i tr, __m128i bl, __m128i br, __m128i wtl, __m128i wtr, __m128i wbl,
                        __m128i wbr)
{
    const auto pairs = [&](__m128i (*take)(__m128i)) {
        return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(take(tl), wtl), _mm_mullo_epi16(take(tr), wtr)),
                             _mm_add_epi16(_mm_mullo_epi16(take(bl), wbl), _mm_mullo_epi16(take(br), wbr)));
    };
    const __m128i redBlue = pairs([](__m128i v) { return _mm_and_si128(v, PAIR_MASK); });
    const __m128i alphaGreen =
        pairs([](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 8), PAIR_MASK); });
    return _mm_or_si128(_mm_srli_epi16(redBlue, 8), _mm_andnot_si128(PAIR_MASK, alphaGreen));
}

// x / 255 rounded as Qt rounds it, in each 16-bit half.
inline __m128i div_255(__m128i x)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(0x80)), 8);
}

inline __m128i source_over(__m128i d, __m128i s)
{
    const __m128i through = both_halves(_mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24)));
    const __m128i redBlue = div_255(_mm_mullo_epi16(_mm_and_si128(d, PAIR_MASK), through));
    const __m128i alphaGreen =
        div_255(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(d, 8), PAIR_MASK), through));
    return _mm_add_epi32(s, _mm_or_si128(redBlue, _mm_slli_epi32(alphaGreen, 8)));
}

inline __m128i screen(__m128i d, __m128i s)
{
    const __m128i all = _mm_set1_epi32(-1), nd = _mm_xor_si128(d, all), ns = _mm_xor_si128(s, all);
    const __m128i redBlue =
        div_255(_mm_mullo_epi16(_mm_and_si128(nd, PAIR_MASK), _mm_and_si128(ns, PAIR_MASK)));
    const __m128i alphaGreen = div_255(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(nd, 8), PAIR_MASK),
                                                       _mm_and_si128(_mm_srli_epi32(ns, 8), PAIR_MASK)));
    return _mm_xor_si128(_mm_or_si128(redBlue, _mm_slli_epi32(alphaGreen, 8)), all);
}

// Samples pixels [x, end) of one row four at a time, in sixteenths; returns the first pixel left
// undone and moves fx and fy to it.
int sample_groups_sse2(uint32_t* line, int x, int end, int& fx, int& fy, int fdx, int fdy,
                       const uint32_t* origin, int stride, bool screened, intptr_t ahead)
{
    const __m128i strideBy = _mm_set1_epi32(stride);
    const __m128i stepX = _mm_set1_epi32(fdx * 4), stepY = _mm_set1_epi32(fdy * 4);
    __m128i fx4 = _mm_setr_epi32(fx, fx + fdx, fx + 2 * fdx, fx + 3 * fdx);
    __m128i fy4 = _mm_setr_epi32(fy, fy + fdy, fy + 2 * fdy, fy + 3 * fdy);
    for (; x + 4 <= end; x += 4) {
        // The top-left neighbour of each sample; the row above -1 is the padding's.
        alignas(16) int32_t at[4];
        _mm_store_si128(
            reinterpret_cast<__m128i*>(at),
            _mm_add_epi32(_mm_madd_epi16(_mm_srai_epi32(fy4, 16), strideBy), _mm_srai_epi32(fx4, 16)));
        prefetch(origin, at[0] + ahead, stride);
        const __m128i top01 =
            _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[0])),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[1])));
        const __m128i top23 =
            _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[2])),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[3])));
        const __m128i bottom01 =
            _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[0] + stride)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[1] + stride)));
        const __m128i bottom23 =
            _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[2] + stride)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(origin + at[3] + stride)));
        const __m128i dx = steps(fx4), dy = steps(fy4);
        const __m128i xy = _mm_mullo_epi16(dx, dy), dx16 = _mm_slli_epi32(dx, 4),
                      dy16 = _mm_slli_epi32(dy, 4);
        const __m128i wtl = _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(256), dx16), dy16), xy);
        const __m128i sample = weighted(
            _mm_unpacklo_epi64(top01, top23), _mm_unpackhi_epi64(top01, top23),
            _mm_unpacklo_epi64(bottom01, bottom23), _mm_unpackhi_epi64(bottom01, bottom23), both_halves(wtl),
            both_halves(_mm_sub_epi32(dx16, xy)), both_halves(_mm_sub_epi32(dy16, xy)), both_halves(xy));
        auto* target = reinterpret_cast<__m128i*>(line + x);
        const __m128i under = _mm_loadu_si128(target);
        _mm_storeu_si128(target, screened ? screen(under, sample) : source_over(under, sample));
        fx4 = _mm_add_epi32(fx4, stepX);
        fy4 = _mm_add_epi32(fy4, stepY);
    }
    fx = _mm_cvtsi128_si32(fx4);
    fy = _mm_cvtsi128_si32(fy4);
    return x;
}
#endif

#if defined(SONVEY_SETUP_AVX2)
#define AVX2_FN __attribute__((target("avx2"))) inline

AVX2_FN __m256i both_halves8(__m256i weight)
{
    return _mm256_or_si256(weight, _mm256_slli_epi32(weight, 16));
}

AVX2_FN __m256i div_255_8(__m256i x)
{
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(0x80)), 8);
}

// One channel pair (red and blue, or alpha and green, in the halves of each lane) of four
// neighbours, weighted.
AVX2_FN __m256i weighted_pairs8(__m256i tl, __m256i tr, __m256i bl, __m256i br, __m256i wtl, __m256i wtr,
                                __m256i wbl, __m256i wbr)
{
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(tl, wtl), _mm256_mullo_epi16(tr, wtr)),
                            _mm256_add_epi16(_mm256_mullo_epi16(bl, wbl), _mm256_mullo_epi16(br, wbr)));
}

// The first (left) or second (right) pixel of each 64-bit lane of a and b, as 0, 1, 4, 5 from a's
// lanes and b's in turn: the order the gathers' samples keep until they are put back.
AVX2_FN __m256i lefts8(__m256i a, __m256i b)
{
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

AVX2_FN __m256i rights8(__m256i a, __m256i b)
{
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Pixel order to the gathers' order and back (the swap is its own inverse).
AVX2_FN __m256i reorder8(__m256i v)
{
    return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
}

// Where eight samples fall between pixels, in sixteenths rounded as Qt rounds them, in the
// gathers' order.
AVX2_FN __m256i steps8(__m256i fixed)
{
    const __m256i fraction = _mm256_and_si256(fixed, _mm256_set1_epi32(0xffff));
    return reorder8(
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_srli_epi32(fraction, 8), _mm256_set1_epi32(8)), 4));
}

// Samples pixels [x, end) of one row eight at a time, in sixteenths; returns the first pixel left
// undone and moves fx and fy to it.
AVX2_FN int sample_groups_avx2(uint32_t* line, int x, int end, int& fx, int& fy, int fdx, int fdy,
                               const uint32_t* origin, int stride, bool screened, intptr_t ahead)
{
    if (x + 8 > end) return x;
    const __m256i mask = _mm256_set1_epi32(0x00ff00ff), strideBy = _mm256_set1_epi32(stride);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The gathers below hand the samples over as 0, 1, 4, 5, 2, 3, 6, 7: the weights are put in
    // that order too, and the result back in pixel order.
    __m256i fx8 = _mm256_add_epi32(_mm256_set1_epi32(fx), _mm256_mullo_epi32(_mm256_set1_epi32(fdx), lanes));
    __m256i fy8 = _mm256_add_epi32(_mm256_set1_epi32(fy), _mm256_mullo_epi32(_mm256_set1_epi32(fdy), lanes));
    const __m256i stepX = _mm256_set1_epi32(fdx * 8), stepY = _mm256_set1_epi32(fdy * 8);
    const auto* top = reinterpret_cast<const long long*>(origin);
    const auto* bottom = reinterpret_cast<const long long*>(origin + stride);
    for (; x + 8 <= end; x += 8) {
        // The top-left neighbour of each sample; the row above -1 is the padding's.
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(fy8, 16), strideBy),
                                            _mm256_srai_epi32(fx8, 16));
        const __m128i atLow = _mm256_castsi256_si128(at), atHigh = _mm256_extracti128_si256(at, 1);
        prefetch(origin, _mm256_cvtsi256_si32(at) + ahead, stride);
        // Each 64-bit lane: a top-left neighbour and the one to its right.
        const __m256i topLow = _mm256_i32gather_epi64(top, atLow, 4);
        const __m256i topHigh = _mm256_i32gather_epi64(top, atHigh, 4);
        const __m256i bottomLow = _mm256_i32gather_epi64(bottom, atLow, 4);
        const __m256i bottomHigh = _mm256_i32gather_epi64(bottom, atHigh, 4);
        const __m256i tl = lefts8(topLow, topHigh), tr = rights8(topLow, topHigh);
        const __m256i bl = lefts8(bottomLow, bottomHigh), br = rights8(bottomLow, bottomHigh);

        const __m256i dx = steps8(fx8), dy = steps8(fy8);
        const __m256i xy = _mm256_mullo_epi16(dx, dy), dx16 = _mm256_slli_epi32(dx, 4),
                      dy16 = _mm256_slli_epi32(dy, 4);
        const __m256i wtl = both_halves8(
            _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(256), dx16), dy16), xy));
        const __m256i wtr = both_halves8(_mm256_sub_epi32(dx16, xy));
        const __m256i wbl = both_halves8(_mm256_sub_epi32(dy16, xy));
        const __m256i wbr = both_halves8(xy);
        const __m256i redBlue =
            weighted_pairs8(_mm256_and_si256(tl, mask), _mm256_and_si256(tr, mask),
                            _mm256_and_si256(bl, mask), _mm256_and_si256(br, mask), wtl, wtr, wbl, wbr);
        const __m256i alphaGreen =
            weighted_pairs8(_mm256_and_si256(_mm256_srli_epi32(tl, 8), mask),
                            _mm256_and_si256(_mm256_srli_epi32(tr, 8), mask),
                            _mm256_and_si256(_mm256_srli_epi32(bl, 8), mask),
                            _mm256_and_si256(_mm256_srli_epi32(br, 8), mask), wtl, wtr, wbl, wbr);
        const __m256i sample =
            reorder8(_mm256_or_si256(_mm256_srli_epi16(redBlue, 8), _mm256_andnot_si256(mask, alphaGreen)));

        auto* target = reinterpret_cast<__m256i*>(line + x);
        const __m256i under = _mm256_loadu_si256(target);
        __m256i out;
        if (screened) {
            const __m256i all = _mm256_set1_epi32(-1), nd = _mm256_xor_si256(under, all),
                          ns = _mm256_xor_si256(sample, all);
            const __m256i rb =
                div_255_8(_mm256_mullo_epi16(_mm256_and_si256(nd, mask), _mm256_and_si256(ns, mask)));
            const __m256i ag =
                div_255_8(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(nd, 8), mask),
                                             _mm256_and_si256(_mm256_srli_epi32(ns, 8), mask)));
            out = _mm256_xor_si256(_mm256_or_si256(rb, _mm256_slli_epi32(ag, 8)), all);
        } else {
            const __m256i through =
                both_halves8(_mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(sample, 24)));
            const __m256i rb = div_255_8(_mm256_mullo_epi16(_mm256_and_si256(under, mask), through));
            const __m256i ag =
                div_255_8(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(under, 8), mask), through));
            out = _mm256_add_epi32(sample, _mm256_or_si256(rb, _mm256_slli_epi32(ag, 8)));
        }
        _mm256_storeu_si256(target, out);
        fx8 = _mm256_add_epi32(fx8, stepX);
        fy8 = _mm256_add_epi32(fy8, stepY);
    }
    fx = _mm256_cvtsi256_si32(fx8);
    fy = _mm256_cvtsi256_si32(fy8);
    return x;
}

#endif

// The row's pixels from `x` on sampled in Qt's groups, eight or four at a time as Qt's own sampler
// takes them on this processor; the rest is the caller's.
int sample_groups(uint32_t* line, int x, int end, int& fx, int& fy, int fdx, int fdy, const uint32_t* origin,
                  int stride, bool screened, intptr_t ahead)
{
#if defined(SONVEY_SETUP_AVX2)
    if (cpu_has_avx2())
        return sample_groups_avx2(line, x, end, fx, fy, fdx, fdy, origin, stride, screened, ahead);
#endif
#if defined(__SSE2__)
    return sample_groups_sse2(line, x, end, fx, fy, fdx, fdy, origin, stride, screened, ahead);
#else
    for (; x < end; ++x, fx += fdx, fy += fdy) {
        const uint32_t* top = origin + (fy >> 16) * stride + (fx >> 16);
        const uint32_t s = interpolate_16(top[0], top[1], top[stride], top[stride + 1], step(fx), step(fy));
        line[x] = screened ? screen(line[x], s) : source_over(line[x], s);
    }
    (void)ahead;
    return x;
#endif
}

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
    // Qt moves the picture by a 65536th of a pixel before it inverts the placement, so that its
    // fixed-point samples round off as it wants them to: the same here, for the same samples.
    const QTransform back =
        (QTransform::fromTranslate(1.0 / FIXED, 1.0 / FIXED) * placement).inverted(&invertible);
    if (!invertible) return;
    const int stride = int(padded_.bytesPerLine() / 4);
    // Row 0 and column 0 of the padding sit before the picture's first pixel.
    const auto* origin = reinterpret_cast<const uint32_t*>(padded_.constBits()) + stride + 1;
    const int fdx = int(back.m11() * FIXED), fdy = int(back.m12() * FIXED);
    const bool screened = blend_ == QPainter::CompositionMode_Screen;
    // Where the samples of a few rows further down lie, from each sample: fetched ahead, the
    // picture's pixels are there when those rows come to need them.
    const intptr_t ahead = intptr_t(std::lround(AHEAD_ROWS * back.m22())) * stride +
                           intptr_t(std::lround(AHEAD_ROWS * back.m21()));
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
        const auto lay = [&](uint32_t& pixel, uint32_t sample) {
            pixel = screened ? screen(pixel, sample) : source_over(pixel, sample);
        };
        const auto fine = [&](int atX, int atY) {
            const uint32_t* top = origin + (atY >> 16) * stride + (atX >> 16);
            return interpolate_256(top, top + stride, uint32_t((atX & 0xffff) >> 8),
                                   uint32_t((atY & 0xffff) >> 8));
        };
        // As Qt's sampler walks a row: in 256ths while a sample touches the picture's edge pixels,
        // then in groups in sixteenths up to where a sample would reach them again, and in 256ths
        // from the last whole group on.
        int x = first;
        for (; x <= last && touches_edge(fx, fy, size_); ++x, fx += fdx, fy += fdy)
            lay(line[x], fine(fx, fy));
        const qint64 steps =
            std::min({qint64(last + 1 - x), room(fx, fdx, size_.width()), room(fy, fdy, size_.height())});
        const int inner = x + int(steps);
        x = sample_groups(line, x, inner, fx, fy, fdx, fdy, origin, stride, screened, ahead);
        for (; x <= last; ++x, fx += fdx, fy += fdy)
            lay(line[x], fine(fx, fy));
    }
}

} // namespace setup_ui

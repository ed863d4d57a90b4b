/*
 * Finds the interface's resources and fonts and does its pixel work: cover pictures, the accent,
 * the backdrop's colour field and the stretch of the small canvas up to the card. Resource paths
 * and family names are looked up again at each call, so load_fonts has to run before the family
 * choice can see a font it registers. Both stretches work on raw 32-bit rows, rely on the caller
 * for the pixel formats and share mix and byte_mul; the full-area one adds vector loops with the
 * same arithmetic. The one state kept here between calls is that stretch's per-thread table of
 * sample positions.
 */
#include "accent_colour.h"
#include "cpu_features.h"
#include "glass_geometry.h"
#include "glass_paint.h"
#include "glow_effect.h"
#include "paths.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(SONVEY_SETUP_AVX2)
#include <immintrin.h>
#endif
#include <exception>

namespace setup_ui {

namespace {

// The setup program carries its own copies under ":/setup" (it runs from a download folder with
// nothing beside it); the installed player and the development tree read the bundle folder.
QString embeddedOr(const QString& relative, const QString& installed)
{
    const QString embedded = QStringLiteral(":/setup/") + relative;
    return QFileInfo::exists(embedded) ? embedded : installed;
}

} // namespace

QString COVERS_DIR()
{
    return embeddedOr(QStringLiteral("ui/covers"), QDir(paths::UI_DIR()).filePath(QStringLiteral("covers")));
}

QString FONTS_DIR()
{
    return embeddedOr(QStringLiteral("ui/fonts"), QDir(paths::UI_DIR()).filePath(QStringLiteral("fonts")));
}

QString ICON()
{
    return embeddedOr(QStringLiteral("assets/icon.png"),
                      QDir(paths::ASSETS_DIR()).filePath(QStringLiteral("icon.png")));
}

QString _rgba(QColor rgb, int alpha)
{
    // The alpha written is the argument, 0 to 255; the colour's own alpha is ignored.
    return QString::asprintf("rgba(%d,%d,%d,%d)", rgb.red(), rgb.green(), rgb.blue(), alpha);
}

int load_fonts(const QString& fontsDir)
{
    const QDir dir(QDir(fontsDir).filePath(QStringLiteral("inter")));
    int loaded = 0;
    // addApplicationFont answers -1 for a file it cannot take, so such a file is skipped without
    // being counted and the rest still load.
    for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++loaded;
    return loaded;
}

QString first_family(const QStringList& wanted, const QStringList& available)
{
    // The order of the wanted names decides, not that of the available ones, and names must match
    // in case too.
    for (const QString& family : wanted)
        if (available.contains(family)) return family;
    return QStringLiteral("sans-serif");
}

QString display_family()
{
    return first_family(
        {QStringLiteral("Inter"), QStringLiteral("Segoe UI Variable Display"), QStringLiteral("Segoe UI")},
        QFontDatabase::families());
}

QString text_family()
{
    return first_family(
        {QStringLiteral("Inter"), QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI")},
        QFontDatabase::families());
}

std::vector<QRect> visible_bands(const QImage& picture, int rows)
{
    // Premultiplied, a fully transparent pixel is exactly 0, so one comparison per pixel tells
    // whether it shows. A picture already in this format is read as it is, without a conversion.
    const QImage pixels = picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Runs of clear columns narrower than this stay inside a part: a drawing call costs more.
    constexpr int GAP = 16;
    std::vector<QRect> bands;
    std::vector<char> used(size_t(pixels.width()));
    // The last band is shorter when the height is no multiple of rows. The step must be positive,
    // or the loop would not move on.
    for (int top = 0; top < pixels.height(); top += rows) {
        const int bottom = std::min(pixels.height(), top + rows);
        // One flag per column, set when any row of this band has a visible pixel there; it must be
        // cleared for each band, or columns from the band above would carry over.
        std::fill(used.begin(), used.end(), 0);
        for (int y = top; y < bottom; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x)
                used[size_t(x)] |= line[x] != 0;
        }
        for (int x = 0; x < pixels.width();) {
            if (!used[size_t(x)]) {
                ++x;
                continue;
            }
            // The part runs from x to end, the last used column seen, and closes after GAP clear
            // columns or at the edge. With columns 0-9 and 20-29 used, the 10 clear ones between
            // are kept and one part 30 wide results. With 0-9 and 30-39 used, the scan stops at
            // column 25, the part is 10 wide, and the search goes on from column 10.
            int end = x, clear = 0;
            for (int at = x; at < pixels.width() && clear < GAP; ++at) {
                if (used[size_t(at)]) {
                    end = at;
                    clear = 0;
                } else {
                    ++clear;
                }
            }
            bands.emplace_back(x, top, end - x + 1, bottom - top);
            x = end + 1;
        }
    }
    return bands;
}

void draw_visible(QPainter& painter, QPointF at, const QImage& picture, const std::vector<QRect>& bands)
{
    // The target is in logical units and the source in the picture's own pixels, so only the
    // target is divided. At ratio 1.5 a band starting at column 30 and 60 wide lands 20 units in
    // and 40 wide. The bands must have been made from this same picture.
    const qreal ratio = picture.devicePixelRatio();
    for (const QRect& band : bands)
        painter.drawImage(QRectF(at + QPointF(band.topLeft()) / ratio, QSizeF(band.size()) / ratio), picture,
                          QRectF(band));
}

namespace {

// For each output pixel, the two source pixels around its centre and the second one's weight in
// 256ths, cut as the raster engine cuts it.
struct Tap
{
    // Both are kept inside the source; at an edge they are the same pixel, and the weight then no
    // longer matters.
    int first, second;
    uint32_t weight;
};

std::vector<Tap> taps(int out, int source)
{
    std::vector<Tap> result(size_t(std::max(0, out)));
    const double step = double(source) / out;
    for (int i = 0; i < out; ++i) {
        // Pixel centres lie at half positions, hence the two halves. Stretching 2 pixels to 6,
        // output 2 falls at 2.5 / 3 - 0.5 = 0.33: pixels 0 and 1, the second with weight 85.
        const double at = (i + 0.5) * step - 0.5;
        // Rounding down, not towards zero, matters at the near edge: output 0 of the same stretch
        // falls at -0.33, which must give -1 so that the weight stays between 0 and 255. The clamp
        // then makes both pixels 0.
        const int below = int(std::floor(at));
        const auto weight = uint32_t(std::floor((at - below) * 256));
        result[size_t(i)] = {std::clamp(below, 0, source - 1), std::clamp(below + 1, 0, source - 1), weight};
    }
    return result;
}

// The raster engine's own pixel arithmetic, two channels at a time: x and y mixed a : b (a + b =
// 256), and x scaled by a / 255.
inline uint32_t mix(uint32_t x, uint32_t a, uint32_t y, uint32_t b)
{
    // Channels 16 bits apart have room for their products, at most 255 × 256 = 65280, so none
    // spills into its neighbour. Alpha and green are moved down before multiplying and so end up
    // in their final place without a shift back. 200 and 100 mixed 171 : 85 give 42700 >> 8 = 166.
    const uint32_t redBlue = (((x & 0xff00ff) * a + (y & 0xff00ff) * b) >> 8) & 0xff00ff;
    const uint32_t alphaGreen = (((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b) & 0xff00ff00;
    return alphaGreen | redBlue;
}

inline uint32_t byte_mul(uint32_t x, uint32_t a)
{
    // Division by 255 without dividing: for a product t, (t + (t >> 8) + 128) >> 8. With 200 and a
    // = 128, t is 25600 and the result 100; with a = 255 the channel comes back unchanged.
    uint32_t redBlue = (x & 0xff00ff) * a;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t alphaGreen = ((x >> 8) & 0xff00ff) * a;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

#if defined(SONVEY_SETUP_AVX2)
// Lets just these functions use AVX2 while the rest of the file keeps the build's baseline, so
// they may be called only once the processor is known to have it.
#define AVX2_FN __attribute__((target("avx2"))) inline

// Two stretched rows mixed up : down and seen through the glass, a channel to a 16-bit lane.
AVX2_FN __m256i shade8(__m256i a, __m256i b, __m256i upBy, __m256i downBy, __m256i throughBy)
{
    // The sums can pass 32767, so the lanes count as unsigned and the shifts must be the logical
    // ones. Keeping the low 16 bits of each product loses nothing, as up and down add to 256.
    const __m256i mixed =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, upBy), _mm256_mullo_epi16(b, downBy)), 8);
    const __m256i scaled = _mm256_mullo_epi16(mixed, throughBy);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(scaled, _mm256_srli_epi16(scaled, 8)), _mm256_set1_epi16(0x80)), 8);
}

// One card row under the glass, eight pixels at a time, with the same arithmetic as the four at a
// time below; returns the first pixel left undone.
AVX2_FN int shade_row_avx2(const uint32_t* above, const uint32_t* below, uint32_t* line, int width,
                           uint32_t up, uint32_t down, uint32_t through, uint32_t pane)
{
    const __m256i zero = _mm256_setzero_si256(), paneBy = _mm256_set1_epi32(int(pane));
    const __m256i upBy = _mm256_set1_epi16(short(up)), downBy = _mm256_set1_epi16(short(down)),
                  throughBy = _mm256_set1_epi16(short(through));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + x));
        // Unpacking and packing both work within each 128-bit half, so the pixels come back in
        // their order without a permute.
        const __m256i low =
            shade8(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), upBy, downBy, throughBy);
        const __m256i high =
            shade8(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), upBy, downBy, throughBy);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x),
                            _mm256_add_epi8(_mm256_packus_epi16(low, high), paneBy));
    }
    return x;
}
#endif

} // namespace

void stretch_under_glass(const QImage& canvas, const std::vector<QRgb>& glass, QImage& out)
{
    const int width = out.width(), height = out.height(), sourceWidth = canvas.width();
    // Returning here leaves out as it was. The glass needs an entry for every output row, since
    // the loop below indexes it by y.
    if (canvas.isNull() || width == 0 || height == 0 || glass.size() < size_t(height)) return;
    // The same sizes at every frame: the taps are worked out once.
    static thread_local struct
    {
        QSize out, source;
        std::vector<Tap> columns, rows;
    } cached;
    // The taps depend on nothing but these two sizes, so both form the key. Being per thread, the
    // table needs no lock.
    if (cached.out != out.size() || cached.source != canvas.size()) {
        cached = {out.size(), canvas.size(), taps(width, sourceWidth), taps(height, canvas.height())};
    }
    const std::vector<Tap>&columns = cached.columns, &rows = cached.rows;
    // Canvas rows stretched across as the card's rows come to need them: each serves about three
    // of the card's rows, which mix two of them.
    std::vector<uint32_t> wide(size_t(width) * 2);
    // The source row each half of wide now holds, -1 for none. A row goes to the half given by its
    // parity, so the neighbours a card row mixes never overwrite each other. Going from rows 4 and
    // 5 to 5 and 6, row 5 is reused and 6 replaces 4.
    int held[2] = {-1, -1};
    const auto stretched = [&](int sourceRow) -> const uint32_t* {
        const int slot = sourceRow & 1;
        uint32_t* row = &wide[size_t(slot) * size_t(width)];
        if (held[slot] == sourceRow) return row;
        held[slot] = sourceRow;
        const auto* source = reinterpret_cast<const uint32_t*>(canvas.constScanLine(sourceRow));
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16(256);
        // The same sum as mix, on two pixels of four 16-bit channels; right is the second tap's
        // weight and left the rest of 256.
        const auto blend = [&](__m128i a, __m128i b, __m128i right) {
            const __m128i left = _mm_sub_epi16(whole, right);
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, left), _mm_mullo_epi16(b, right)), 8);
        };
        for (; x + 4 <= width; x += 4) {
            const Tap* at = &columns[size_t(x)];
            // The tapped pixels need not be adjacent, so they are gathered one by one. The
            // arguments go from the highest lane to the lowest, which puts pixel x first in
            // memory.
            const __m128i a = _mm_set_epi32(int(source[at[3].first]), int(source[at[2].first]),
                                            int(source[at[1].first]), int(source[at[0].first]));
            const __m128i b = _mm_set_epi32(int(source[at[3].second]), int(source[at[2].second]),
                                            int(source[at[1].second]), int(source[at[0].second]));
            // Spreads each pixel's weight over its four channels, p in the lower half to match the
            // pixels unpacked there.
            const auto weights = [&](const Tap& p, const Tap& q) {
                const auto w = short(p.weight), v = short(q.weight);
                return _mm_set_epi16(v, v, v, v, w, w, w, w);
            };
            const __m128i low =
                blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weights(at[0], at[1]));
            const __m128i high =
                blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weights(at[2], at[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(low, high));
        }
#endif
        for (; x < width; ++x) {
            const Tap column = columns[size_t(x)];
            row[x] = mix(source[column.first], 256 - column.weight, source[column.second], column.weight);
        }
        return row;
    };
    for (int y = 0; y < height; ++y) {
        const Tap row = rows[size_t(y)];
        const uint32_t* above = stretched(row.first);
        const uint32_t* below = stretched(row.second);
        const uint32_t down = row.weight, up = 256 - down;
        // The glass colour is already multiplied by its alpha, so only the field has to be scaled,
        // by what that alpha leaves over.
        const uint32_t pane = glass[size_t(y)], through = 255 - qAlpha(pane);
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
        int x = 0;
#if defined(SONVEY_SETUP_AVX2)
        // Each loop takes over where the one before stopped: at a width of 943 this one ends at
        // 936, the four-pixel one at 940, and the last three pixels are done singly.
        if (cpu_has_avx2()) x = shade_row_avx2(above, below, line, width, up, down, through, pane);
#endif
#if defined(__SSE2__)
        // The same arithmetic a channel to a 16-bit lane, four pixels at a time: no channel's sums
        // pass 16 bits, and the glass's premultiplied colour plus what shows through stays a byte.
        const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
        const __m128i upBy = _mm_set1_epi16(short(up)), downBy = _mm_set1_epi16(short(down)),
                      throughBy = _mm_set1_epi16(short(through)), paneBy = _mm_set1_epi32(int(pane));
        const auto shade = [&](__m128i a, __m128i b) {
            const __m128i mixed =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, upBy), _mm_mullo_epi16(b, downBy)), 8);
            const __m128i scaled = _mm_mullo_epi16(mixed, throughBy);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(scaled, _mm_srli_epi16(scaled, 8)), half), 8);
        };
        for (; x + 4 <= width; x += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
            const __m128i low = shade(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i high = shade(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x),
                             _mm_add_epi8(_mm_packus_epi16(low, high), paneBy));
        }
#endif
        // The plain 32-bit addition cannot carry between channels as long as no glass channel
        // exceeds its alpha. Over an opaque canvas the result is opaque: a glass alpha of 100
        // meets 155 from the field.
        for (; x < width; ++x)
            line[x] = pane + byte_mul(mix(above[x], up, below[x], down), through);
    }
}

void stretch_under_cut_glass(const QImage& canvas, const QImage& glass, const QImage& cut, const QRect& area,
                             QImage& out)
{
    // The area must lie inside both out and glass. An empty area paints nothing.
    if (canvas.isNull() || out.isNull()) return;
    // Where Qt's smooth scaling samples the canvas for an output pixel, in 16.16 fixed point: from
    // the pixel's centre, less the 65536th of a pixel Qt moves a drawing by, and cut to the edge
    // pixels.
    struct Sample
    {
        int first, second;
        uint32_t weight;
    };
    const auto sample = [](int i, int outLength, int sourceLength) {
        // For 2 pixels stretched to 6, output 2 gives 54612 - 32768 = 21844: first pixel 0, second
        // 1, weight 21844 >> 8 = 85. Output 0 gives a negative value, whose shift rounds down to
        // -1 and is then held at the edge.
        const int fixed = int((i + 0.5) * sourceLength / outLength * 65536.0 - 1.0) - 32768;
        int first = fixed >> 16, second = first + 1;
        if (first < 0)
            first = second = 0;
        else if (first >= sourceLength - 1)
            first = second = sourceLength - 1;
        return Sample{first, second, uint32_t((fixed & 0xffff) >> 8)};
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const Sample row = sample(y, out.height(), canvas.height());
        const auto* above = reinterpret_cast<const uint32_t*>(canvas.constScanLine(row.first));
        const auto* below = reinterpret_cast<const uint32_t*>(canvas.constScanLine(row.second));
        const auto* panes = reinterpret_cast<const uint32_t*>(glass.constScanLine(y));
        // The cut starts at the area's corner, while glass and out share the full picture's
        // coordinates; hence the subtraction here and for x below.
        const auto* covers = reinterpret_cast<const uint32_t*>(cut.constScanLine(y - area.top()));
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const Sample column = sample(x, out.width(), canvas.width());
            // Down each column of the pair first, then across, in 256ths.
            const uint32_t left = mix(above[column.first], 256 - row.weight, below[column.first], row.weight);
            const uint32_t right =
                mix(above[column.second], 256 - row.weight, below[column.second], row.weight);
            const uint32_t field = mix(left, 256 - column.weight, right, column.weight);
            // As Qt draws the field through an antialiased clip, then the glass over it.
            const uint32_t inside = byte_mul(field, qAlpha(covers[x - area.left()]));
            const uint32_t pane = panes[x];
            // Replaces the pixel rather than blending with what out held. Where the cut is 0 only
            // the glass remains, and along the clip's edge the result is partly transparent.
            line[x] = pane + byte_mul(inside, 255 - qAlpha(pane));
        }
    }
}

void glow(QWidget* widget, qreal radius, int alpha)
{
    // The widget takes ownership of the effect and deletes one set earlier, so calling this again
    // replaces the glow.
    auto* effect = new GlowEffect(widget);
    effect->setBlurRadius(radius);
    effect->setOffset(0, 0);
    effect->setColor(QColor(255, 255, 255, alpha));
    widget->setGraphicsEffect(effect);
}

QPixmap rounded_pixmap(const QImage& image, int size, qreal radius, bool gray)
{
    // The shorter side becomes size and the longer one overhangs: 200 by 100 at size 50 becomes
    // 100 by 50, drawn from x = -25 so that the middle shows.
    QImage scaled = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (gray)
        scaled = scaled.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    QPixmap out(size, size);
    // A new pixmap's contents are undefined; without this the corners outside the clip would show
    // them.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(int(std::floor((size - scaled.width()) / 2.0)),
                      int(std::floor((size - scaled.height()) / 2.0)), scaled);
    // The pen is centred on the clip's own path, so with the clip still on, the outer half of the
    // outline would be cut away at the corners.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
    return out;
}

QColor accent_of(const QImage& image)
{
    if (image.isNull()) return FALLBACK_ACCENT;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The accent is worked out from encoded bytes, hence the PNG in memory. The reduction to 64 by
    // 64 ignores the shape of the picture and bounds the work whatever the cover's size.
    if (!image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(&buffer, "PNG"))
        return FALLBACK_ACCENT;
    // An exception from the computation or from reading its three numbers ends in the fallback, so
    // callers get a usable colour either way.
    try {
        const Json rgb = accent::accent_from_bytes(png).at("rgb");
        return QColor(rgb.at(0).get<int>(), rgb.at(1).get<int>(), rgb.at(2).get<int>());
    } catch (const std::exception&) {
        return FALLBACK_ACCENT;
    }
}

QPixmap make_blob(const QImage& cover, int side)
{
    // The 32-bit format is needed for writing single pixels back, which an image with a colour
    // table does not support.
    QImage small = cover.scaled(14, 14, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            small.setPixelColor(x, y, blob_tint(small.pixelColor(x, y)));
    // Smooth scaling interpolates between the 196 tinted pixels, so the field holds soft patches
    // of colour and no detail of the cover.
    const QImage field = small.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap blob(side, side);
    blob.fill(Qt::transparent);
    QPainter painter(&blob);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), 0.4 * side, 0.4 * side);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, field);
    return blob;
}

} // namespace setup_ui

#pragma once

// What the glass window and its widgets share: their resource folders, the font choice, the
// accent of a cover, rounded cover pictures, the backdrop's colour field and the white text glow.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;
class QWidget;

namespace setup_ui {

// Below the bundle folder (paths::BUNDLE_DIR), where the installed layout keeps them.
QString COVERS_DIR(); // ui/covers
QString FONTS_DIR();  // ui/fonts
QString ICON();       // assets/icon.png

// "rgba(r,g,b,a)" for the style sheet.
QString _rgba(QColor rgb, int alpha);

// Registers every "*.ttf" in `fontsDir`/inter, in sorted order; returns how many were taken. A
// missing folder registers nothing: the family choice then falls back.
int load_fonts(const QString& fontsDir = FONTS_DIR());

// The first of `wanted` that `available` lists, else "sans-serif".
QString first_family(const QStringList& wanted, const QStringList& available);
// Inter, else the Windows display or text face, asked of the font database at each call.
QString display_family();
QString text_family();

// Where `picture` is not wholly transparent, band by band of `rows` device rows: the stretches of
// each band that hold visible pixels, in device pixels. Laying only these parts over something
// gives the same pixels as laying the whole picture.
std::vector<QRect> visible_bands(const QImage& picture, int rows = 16);

// Lays `picture` at `at` (logical) over the painter's device, only where it is visible.
void draw_visible(QPainter& painter, QPointF at, const QImage& picture, const std::vector<QRect>& bands);

// `canvas` (opaque) stretched over the whole of `out` (both 32-bit RGB formats), sampled between
// its pixels as Qt's smooth transform samples them, edges held, under a glass that changes only
// from row to row: `glass[y]` is row y's premultiplied colour, laid over as Qt lays it. The same
// pixels as Qt's stretch and glass drawing, to a level or two, at a fraction of their cost.
void stretch_under_glass(const QImage& canvas, const std::vector<QRgb>& glass, QImage& out);

// The same stretch within `area` of `out` only, through a cut: `cut` (area-sized) holds in its
// alpha how much of each pixel an antialiased clip lets through, and `glass` (out-sized,
// premultiplied) lies over the field as Qt lays one picture over another.
void stretch_under_cut_glass(const QImage& canvas, const QImage& glass, const QImage& cut, const QRect& area,
                             QImage& out);

// A white glow around the widget's text.
void glow(QWidget* widget, qreal radius, int alpha);

// A square picture of `size` with rounded corners and a faint white outline: the image scaled to
// cover the square and centred, in grey when asked.
QPixmap rounded_pixmap(const QImage& image, int size, qreal radius, bool gray = false);

// The accent of a cover, computed as the player computes it; the violet fallback when the image is
// null or the computation fails.
QColor accent_of(const QImage& image);

// The backdrop's soft colour field of a cover: a 14-by-14 reduction, saturated and darkened, blown
// up to a square of `side` with corners rounded at 40 % of the side.
QPixmap make_blob(const QImage& cover, int side);

} // namespace setup_ui

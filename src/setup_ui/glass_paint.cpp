#include "accent_colour.h"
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
    return QString::asprintf("rgba(%d,%d,%d,%d)", rgb.red(), rgb.green(), rgb.blue(), alpha);
}

int load_fonts(const QString& fontsDir)
{
    const QDir dir(QDir(fontsDir).filePath(QStringLiteral("inter")));
    int loaded = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++loaded;
    return loaded;
}

QString first_family(const QStringList& wanted, const QStringList& available)
{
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

void draw_in_bands(QPainter& painter, const QRect& area, const std::function<void()>& draw)
{
    // Qt splits a drawing once it spans about a hundred rows; a band of 16 device rows stays whole.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int rows = std::max(1, int(16 / ratio));
    for (int y = area.top(); y <= area.bottom(); y += rows) {
        painter.save();
        painter.setClipRect(QRect(area.left(), y, area.width(), std::min(rows, area.bottom() + 1 - y)),
                            Qt::IntersectClip);
        draw();
        painter.restore();
    }
}

void glow(QWidget* widget, qreal radius, int alpha)
{
    auto* effect = new GlowEffect(widget);
    effect->setBlurRadius(radius);
    effect->setOffset(0, 0);
    effect->setColor(QColor(255, 255, 255, alpha));
    widget->setGraphicsEffect(effect);
}

QPixmap rounded_pixmap(const QImage& image, int size, qreal radius, bool gray)
{
    QImage scaled = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (gray)
        scaled = scaled.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    painter.drawImage(int(std::floor((size - scaled.width()) / 2.0)),
                      int(std::floor((size - scaled.height()) / 2.0)), scaled);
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
    if (!image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(&buffer, "PNG"))
        return FALLBACK_ACCENT;
    try {
        const Json rgb = accent::accent_from_bytes(png).at("rgb");
        return QColor(rgb.at(0).get<int>(), rgb.at(1).get<int>(), rgb.at(2).get<int>());
    } catch (const std::exception&) {
        return FALLBACK_ACCENT;
    }
}

QPixmap make_blob(const QImage& cover, int side)
{
    QImage small = cover.scaled(14, 14, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            small.setPixelColor(x, y, blob_tint(small.pixelColor(x, y)));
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

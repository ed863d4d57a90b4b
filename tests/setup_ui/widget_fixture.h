#pragma once

// Small pictures and renders shared by the installer window tests.

#include "eras.h"

#include <QImage>
#include <QWidget>

inline QImage solid(QColor colour, int side = 64)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What the widget itself paints, over transparency (grab() would add a window's background).
inline QImage rendered(QWidget& widget)
{
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    widget.render(&picture, {}, {}, QWidget::DrawChildren);
    return picture;
}

// The first `count` eras with covers of distinct hues.
inline setup_ui::Covers coversOf(size_t count, size_t skip = setup_ui::ERAS.size())
{
    setup_ui::Covers covers;
    for (size_t i = 0; i < count; ++i)
        if (i != skip)
            covers.push_back(
                {QString::fromUtf8(setup_ui::ERAS[i].name), solid(QColor::fromHsv(int(i) * 30, 220, 220))});
    return covers;
}

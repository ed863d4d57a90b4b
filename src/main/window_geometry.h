#pragma once

#include "json_util.h"

#include <QImage>
#include <QRect>

inline constexpr int MIN_W = 1140;
inline constexpr int MIN_H = 680;
inline constexpr int DEFAULT_W = 1400;
inline constexpr int DEFAULT_H = 880;

// Where the window opens: the stored `windowGeometry` when it is usable, shrunk to and moved inside
// the screen area; otherwise the default size centred on it.
QRect restoredGeometry(const Json& stored, const QRect& screenArea);

// A rendering that came out empty, fully transparent or black: the screenshot then falls back to a
// grab of the screen.
bool isBlankImage(const QImage& image);

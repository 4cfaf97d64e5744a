#pragma once

#include "raster/raster.h"

#include <QImage>
#include <QRect>

// The canvas paints a QImage in Format_ARGB32_Premultiplied, the format
// Qt's raster engine draws and scales fastest; these keep such a copy of the
// raster. The copy's memory is reused whenever it has the right size and is
// not shared; when a painter still holds the old image, writing detaches and
// the painter keeps what it had.

// Brings `display` level with the raster in the whole picture.
void refreshDisplay(const Raster& raster, QImage& display);

// Brings `display` level with the raster inside `area` only; when display is
// not a copy of the right size, the whole picture is converted.
void refreshDisplayArea(const Raster& raster, QImage& display, const QRect& area);

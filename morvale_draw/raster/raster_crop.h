#pragma once

#include "raster/raster.h"

#include <QRect>

// The pixels of `area` (inside the raster) as a raster of their own, in the
// same channel layout. Null when memory runs out.
Raster croppedRaster(const Raster& raster, const QRect& area);

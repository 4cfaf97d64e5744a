/*
 * Copies the pixels of `area` that lie inside the raster into a new raster of the same image
 * format, one memcpy per row.
 */
#include "raster/raster_crop.h"

#include <cstring>

Raster croppedRaster(const Raster& raster, const QRect& area) {
    // Clipping first means an area partly outside yields only its inside part, and one wholly
    // outside yields a null raster.
    const QRect inside = area.intersected(QRect(0, 0, raster.width(), raster.height()));
    if (inside.isEmpty()) {
        return Raster();
    }
    Raster result(QImage(inside.width(), inside.height(), raster.image().format()));
    if (result.isNull()) {
        return result;
    }
    const int channels = raster.channels();
    const std::size_t rowBytes = static_cast<std::size_t>(inside.width()) * channels;
    for (int y = 0; y < inside.height(); ++y) {
        std::memcpy(result.scanLine(y),
                    raster.constScanLine(inside.y() + y) +
                        static_cast<std::size_t>(inside.x()) * channels,
                    rowBytes);
    }
    return result;
}

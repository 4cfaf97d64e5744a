/*
 * Builds and accesses a Raster over a QImage stored as RGB888 or RGBA8888, with channels() derived
 * from that format. A pixel sits at its scan line plus x times the channel count, with bytes in R,
 * G, B, A order.
 */
#include "raster/raster.h"

Raster::Raster(int width, int height, int channels, Rgba fill)
    : image_(width, height, channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888) {
    image_.fill(QColor(fill.r, fill.g, fill.b, fill.a));
}

Raster::Raster(QImage image) {
    if (image.format() == QImage::Format_RGBA8888 || image.format() == QImage::Format_RGB888) {
        image_ = std::move(image);
    } else {
        // In place where the target is no wider, so a large picture is not
        // held twice while it changes format.
        const QImage::Format target =
            image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        image_ = std::move(image).convertToFormat(target);
    }
}

Rgba Raster::pixel(int x, int y) const {
    // The multiplication is done in qsizetype so that a very wide row cannot overflow int.
    const std::uint8_t* p = constScanLine(y) + static_cast<qsizetype>(x) * channels();
    return {p[0], p[1], p[2], hasAlpha() ? p[3] : std::uint8_t(255)};
}

void Raster::setPixel(int x, int y, Rgba value) {
    const int n = channels();
    std::uint8_t* p = scanLine(y) + static_cast<qsizetype>(x) * n;
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    if (n == 4) {
        p[3] = value.a;
    }
}

Raster Raster::detachedCopy() const {
    // QImage::copy makes a deep copy in the same format, so the constructor keeps it as it is.
    return Raster(image_.copy());
}

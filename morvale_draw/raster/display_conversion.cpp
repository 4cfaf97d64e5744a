#include "raster/display_conversion.h"

#include <QRgb>
#include <cstring>

namespace {

void convertRgbaRow(const std::uint8_t* __restrict source, std::uint32_t* __restrict target,
                    int count) {
    // Bytes R, G, B, A read as one little-endian word are 0xAABBGGRR; swapping
    // red and blue gives 0xAARRGGBB. Kept free of branches so it vectorises.
    std::uint32_t allAlpha = 0xFF;
    for (int x = 0; x < count; ++x) {
        std::uint32_t p;
        std::memcpy(&p, source + 4 * x, 4);
        target[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        allAlpha &= p >> 24;
    }
    if (allAlpha == 0xFF) {
        return;
    }
    for (int x = 0; x < count; ++x) {
        if (qAlpha(target[x]) != 255) {
            target[x] = qPremultiply(target[x]);
        }
    }
}

void convertRgbRow(const std::uint8_t* __restrict source, std::uint32_t* __restrict target,
                   int count) {
    // Four pixels are three little-endian words: R0 G0 B0 R1 | G1 B1 R2 G2 |
    // B2 R3 G3 B3.
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        std::uint32_t w[3];
        std::memcpy(w, source + 3 * x, 12);
        target[x] = 0xFF000000u | ((w[0] & 0xFFu) << 16) | (w[0] & 0xFF00u) | ((w[0] >> 16) & 0xFFu);
        target[x + 1] = 0xFF000000u | ((w[0] >> 24) << 16) | ((w[1] & 0xFFu) << 8) | ((w[1] >> 8) & 0xFFu);
        target[x + 2] = 0xFF000000u | (w[1] & 0xFF0000u) | ((w[1] >> 24) << 8) | (w[2] & 0xFFu);
        target[x + 3] = 0xFF000000u | ((w[2] & 0xFF00u) << 8) | ((w[2] >> 8) & 0xFF00u) | (w[2] >> 24);
    }
    for (; x < count; ++x) {
        const std::uint8_t* p = source + 3 * x;
        target[x] = 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) |
                    std::uint32_t(p[2]);
    }
}

void convertArea(const Raster& raster, QImage& display, const QRect& area) {
    const int channels = raster.channels();
    const int left = area.left();
    const int count = area.width();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const std::uint8_t* source = raster.constScanLine(y) + static_cast<qsizetype>(left) * channels;
        auto* target = reinterpret_cast<std::uint32_t*>(display.scanLine(y)) + left;
        if (channels == 4) {
            convertRgbaRow(source, target, count);
        } else {
            convertRgbRow(source, target, count);
        }
    }
}

bool fitsRaster(const QImage& display, const Raster& raster) {
    return display.format() == QImage::Format_ARGB32_Premultiplied &&
           display.width() == raster.width() && display.height() == raster.height();
}

} // namespace

void refreshDisplay(const Raster& raster, QImage& display) {
    if (raster.isNull()) {
        return;
    }
    if (!fitsRaster(display, raster)) {
        display = QImage(raster.width(), raster.height(), QImage::Format_ARGB32_Premultiplied);
    }
    convertArea(raster, display, QRect(0, 0, raster.width(), raster.height()));
}

void refreshDisplayArea(const Raster& raster, QImage& display, const QRect& area) {
    if (raster.isNull()) {
        return;
    }
    if (!fitsRaster(display, raster)) {
        refreshDisplay(raster, display);
        return;
    }
    const QRect clipped = area.intersected(QRect(0, 0, raster.width(), raster.height()));
    if (!clipped.isEmpty()) {
        convertArea(raster, display, clipped);
    }
}

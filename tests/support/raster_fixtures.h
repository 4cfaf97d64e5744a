#pragma once

#include "raster/raster.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <cstring>

// A raster of random pixels (alpha too, where it has alpha), the same for the
// same seed: any brush leaves a visible trace on it.
inline Raster noiseRaster(int width, int height, int channels, quint32 seed) {
    Raster raster(width, height, channels);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const quint32 v = random.generate();
            raster.setPixel(x, y,
                            {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                             std::uint8_t(v >> 24)});
        }
    }
    return raster;
}

// Same size, channel layout and pixel bytes (row padding ignored).
inline bool samePixels(const Raster& a, const Raster& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y),
                        static_cast<std::size_t>(a.width()) * a.channels()) != 0) {
            return false;
        }
    }
    return true;
}

// A picture of one colour encoded by Qt's own PNG writer, as pasted or
// generated pictures arrive.
inline QByteArray solidPng(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

#pragma once

#include "raster/raster.h"

#include <QRandomGenerator>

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

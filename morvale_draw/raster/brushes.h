#pragma once

#include "raster/raster.h"

#include <QRect>
#include <QRgb>
#include <cstdint>
#include <vector>

// The four pixel brushes. One call is one dab at an integer centre (cx, cy)
// with radius r; the dab covers the disc (x - cx)² + (y - cy)² ≤ r² clipped to
// the raster. Nothing outside the raster is read or written. Each returns the
// raster area it may have changed (empty when the dab missed the raster), so
// the display can follow without converting the whole picture.

// Buffers the blur keeps between dabs; a stroke makes hundreds of dabs, and
// allocating per dab would dominate its cost.
struct BlurScratch {
    std::vector<std::uint8_t> rows;         // horizontal averages, one row per region row
    std::vector<std::uint32_t> columnSums;  // running vertical sums
    std::vector<std::uint64_t> reciprocals; // exact floor division by window sizes
};

// The channels a brush paints for a colour: 255 × fraction, rounded, modulo 256.
Rgba brushChannels(QRgb color);

QRect applyDraw(Raster& raster, int cx, int cy, int r, Rgba color);
// Paints opaque white; erasing never makes pixels transparent.
QRect applyErase(Raster& raster, int cx, int cy, int r);
// Replaces every blockSize × blockSize block of the grid anchored at the
// top-left corner that the disc touches with its floor average, whole.
QRect applyPixelate(Raster& raster, int cx, int cy, int r, int blockSize);
// Box blur of radius k (two passes of floor averages over the region k
// beyond the disc), written to the disc only.
QRect applyBlur(Raster& raster, int cx, int cy, int r, int k, BlurScratch& scratch);
QRect applyBlur(Raster& raster, int cx, int cy, int r, int k);

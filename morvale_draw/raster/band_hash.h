#pragma once

#include "raster/raster.h"

#include <cstdint>
#include <vector>

// Fingerprints of horizontal bands of a raster, to find the bands that
// changed between two versions of a picture without keeping the old pixels.
// A 64-bit hash in the style of xxHash64 over the pixel bytes of each row
// (row padding is left out); equal hashes are taken as equal pixels.
std::vector<std::uint64_t> bandHashes(const Raster& raster, int bandRows);

// The same fingerprint over `rows` rows of `rowBytes` bytes each, `bytesPerLine`
// apart: a rectangle of a raster, or a tile's packed rows.
std::uint64_t hashPixels(const std::uint8_t* bits, qsizetype bytesPerLine, int rowBytes, int rows);

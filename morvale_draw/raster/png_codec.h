#pragma once

#include "raster/raster.h"

#include <QByteArray>
#include <optional>

// PNG in and out of a Raster. Decoders keep the file's channel layout: RGB
// stays three channels and anything with alpha (including a palette or grey
// picture with transparency) becomes four; 16-bit samples become 8-bit, grey
// and palette pictures become RGB. Gamma chunks are not applied.

// PNG only: other formats, truncated or corrupt data give none.
std::optional<Raster> decodePng(const QByteArray& bytes);

// Any format Qt can read, recognised by content; PNG goes through decodePng.
std::optional<Raster> decodeAnyImage(const QByteArray& bytes);

// The file format of saved pictures: every row Paeth-filtered, deflate level 6.
QByteArray encodePng(const Raster& raster);

// Lossless and fast, for history snapshots that are decoded only by
// decodePngInto.
QByteArray encodeSnapshotPng(const Raster& raster);

// Decodes PNG bytes into `target`. When target is an unshared raster of the
// same size and channel layout, its memory is reused, which spares the page
// faults of a fresh buffer. False (and target untouched) when the bytes do
// not decode.
bool decodePngInto(const QByteArray& bytes, Raster& target);

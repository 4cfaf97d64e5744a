#pragma once

// A second PNG decoder and encoder for tests, on libpng and zlib directly
// (never Qt's image plugins), so that files the editor writes are checked by
// something other than the code that wrote them.

#include "raster/raster.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

struct PngPicture {
    bool ok = false;
    int width = 0;
    int height = 0;
    int channels = 0; // as stored in the file
    int bitDepth = 0;
    int colorType = 0;                // PNG_COLOR_TYPE_*
    std::vector<std::uint8_t> pixels; // rows packed, as stored (8-bit files only)

    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// Decodes with libpng and no transformations.
PngPicture readPngWithLibpng(const QByteArray& bytes);

// The filter type byte of every row, read from the inflated IDAT stream, and
// the compression level hint of the zlib header (FLEVEL: 0 fastest ... 2
// default ... 3 best).
struct PngStream {
    bool ok = false;
    std::vector<int> rowFilters;
    int levelHint = -1;
};
PngStream readPngStream(const QByteArray& bytes);

// Any kind of PNG for tests to open: `rows` hold the samples as the colour
// type and bit depth want them (16-bit samples big-endian).
struct PngRecipe {
    int width = 1;
    int height = 1;
    int colorType = 2;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<std::uint8_t> palette;      // r, g, b triples
    std::vector<std::uint8_t> transparency; // tRNS entries for a palette
};
QByteArray writePngWithLibpng(const PngRecipe& recipe);

// PNG files put together chunk by chunk, for files no encoder would write:
// the signature, a chunk with its length and CRC, a zlib stream.
QByteArray pngSignature();
QByteArray pngChunk(const char type[4], const QByteArray& data);
QByteArray pngHeaderChunk(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                          int interlace = 0);
QByteArray zlibCompressed(const QByteArray& data);

QByteArray readFileBytes(const QString& path);
void writeFileBytes(const QString& path, const QByteArray& bytes);

// The file decoded without error, 8 bits a sample, holds exactly the raster's
// rows: same size, channel layout and bytes.
inline bool samePngRows(const PngPicture& file, const Raster& raster) {
    if (!file.ok || file.width != raster.width() || file.height != raster.height() ||
        file.channels != raster.channels() || file.bitDepth != 8) {
        return false;
    }
    for (int y = 0; y < raster.height(); ++y) {
        if (std::memcmp(file.at(0, y), raster.constScanLine(y),
                        std::size_t(raster.width()) * raster.channels()) != 0) {
            return false;
        }
    }
    return true;
}

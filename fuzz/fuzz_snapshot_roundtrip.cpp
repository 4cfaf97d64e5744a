// The history's snapshots of random small rasters: encode, change some
// bands, encode again, and every snapshot decodes to identical pixels, both
// through the codec and through libpng.

#include "raster/png_codec.h"
#include "raster/snapshot_codec.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads the fuzzer's bytes in order, then zeros.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return offset_ < size_ ? data_[offset_++] : 0; }
    bool empty() const { return offset_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

bool libpngReads(const QByteArray& bytes, const Raster& raster) {
    const PngPicture picture = readPngWithLibpng(bytes);
    if (!picture.ok || picture.width != raster.width() || picture.height != raster.height() ||
        picture.channels != raster.channels() || picture.bitDepth != 8) {
        return false;
    }
    for (int y = 0; y < raster.height(); ++y) {
        if (std::memcmp(picture.at(0, y), raster.constScanLine(y),
                        static_cast<std::size_t>(raster.width()) * raster.channels()) != 0) {
            return false;
        }
    }
    return true;
}

// Pixels from the input: runs of one colour and copies of the row above,
// as screens have, with the input's own bytes in between.
void paint(Raster& raster, Input& input, int fromRow, int toRow) {
    for (int y = fromRow; y < toRow; ++y) {
        const std::uint8_t kind = input.next();
        std::uint8_t* row = raster.scanLine(y);
        const std::size_t bytes = static_cast<std::size_t>(raster.width()) * raster.channels();
        if (kind % 4 == 0 && y > 0) {
            std::memcpy(row, raster.constScanLine(y - 1), bytes);
        } else if (kind % 4 == 1) {
            std::memset(row, input.next(), bytes);
        } else {
            for (std::size_t i = 0; i < bytes; ++i) {
                row[i] = input.empty() ? static_cast<std::uint8_t>(i * kind) : input.next();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const int width = 1 + input.next() % 80;
    const int height = 1 + input.next() % 130;
    const int channels = input.next() % 2 ? 4 : 3;
    Raster raster(width, height, channels);
    paint(raster, input, 0, height);

    SnapshotCodec codec;
    const QByteArray first = codec.encode(raster);
    const Raster firstPixels = raster.detachedCopy();
    Raster decoded;
    if (!decodePngInto(first, decoded) || !samePixels(decoded, raster) ||
        !libpngReads(first, raster)) {
        std::abort();
    }

    // Change a few rows: the codec compresses only the bands that changed
    // and shares the rest with the first snapshot.
    const int from = input.next() % height;
    const int to = std::min(height, from + 1 + input.next() % 40);
    paint(raster, input, from, to);
    const QByteArray second = codec.encode(raster);
    if (!libpngReads(second, raster)) {
        std::abort();
    }
    // Back and forth through the codec, which rewrites changed bands only.
    Raster target = raster.detachedCopy();
    if (!codec.decodeInto(first, target) || !samePixels(target, firstPixels) ||
        !codec.decodeInto(second, target) || !samePixels(target, raster)) {
        std::abort();
    }
    return 0;
}

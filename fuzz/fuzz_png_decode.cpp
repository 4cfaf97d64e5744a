// PNG decoding from arbitrary bytes: the general decoder and the history's
// reader must refuse or decode without a crash, a leak or an oversized
// allocation, and agree on what they decode.

#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "raster/snapshot_codec.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DecodedPicture general = decodePngPicture(bytes);
    if (general.raster && !pictureSizeAllowed(general.raster->width(), general.raster->height())) {
        std::abort();
    }

    Raster target(2, 2, 4, {1, 2, 3, 4});
    const bool read = decodePngInto(bytes, target);
    if (!read && (target.width() != 2 || target.pixel(1, 1) != Rgba{1, 2, 3, 4})) {
        std::abort(); // a refused picture must leave the target alone
    }
    if (read && general.raster) {
        const Raster& a = *general.raster;
        if (a.width() != target.width() || a.height() != target.height() ||
            a.channels() != target.channels()) {
            std::abort();
        }
        for (int y = 0; y < a.height(); ++y) {
            if (std::memcmp(a.constScanLine(y), target.constScanLine(y),
                            static_cast<std::size_t>(a.width()) * a.channels()) != 0) {
                std::abort();
            }
        }
    }

    SnapshotCodec codec;
    Raster codecTarget(2, 2, 3);
    codec.decodeInto(bytes, codecTarget);
    return 0;
}

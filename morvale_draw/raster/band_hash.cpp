/*
 * Hashes pixel bytes a row at a time into four 64-bit accumulators, then folds and mixes them into
 * one value. bandHashes runs this over consecutive bands of bandRows rows, and the last band holds
 * whatever rows remain. For example, a height of 100 with 32-row bands gives four hashes, the
 * fourth over 4 rows.
 */
#include "raster/band_hash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63ULL;

inline std::uint64_t rotateLeft(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

inline std::uint64_t round(std::uint64_t accumulator, std::uint64_t input) {
    accumulator += input * prime2;
    accumulator = rotateLeft(accumulator, 31);
    return accumulator * prime1;
}

inline std::uint64_t load(const std::uint8_t* p) {
    std::uint64_t value;
    std::memcpy(&value, p, 8);
    return value;
}

} // namespace

std::vector<std::uint64_t> bandHashes(const Raster& raster, int bandRows) {
    std::vector<std::uint64_t> hashes;
    for (int y = 0; y < raster.height(); y += bandRows) {
        // The row length is width × channels, which leaves out any padding bytesPerLine holds
        // beyond it.
        hashes.push_back(hashPixels(raster.constScanLine(y), raster.bytesPerLine(),
                                    raster.width() * raster.channels(),
                                    std::min(bandRows, raster.height() - y)));
    }
    return hashes;
}

std::uint64_t hashPixels(const std::uint8_t* bits, qsizetype bytesPerLine, int rowBytesCount,
                         int rows) {
    const auto rowBytes = static_cast<std::size_t>(rowBytesCount);
    std::uint64_t lanes[4] = {prime1 + prime2, prime2, 0, 0 - prime1};
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* p = bits + y * bytesPerLine;
        std::size_t i = 0;
        // Four independent lanes keep the multipliers busy.
        for (; i + 32 <= rowBytes; i += 32) {
            lanes[0] = round(lanes[0], load(p + i));
            lanes[1] = round(lanes[1], load(p + i + 8));
            lanes[2] = round(lanes[2], load(p + i + 16));
            lanes[3] = round(lanes[3], load(p + i + 24));
        }
        // Bytes left after the 32-byte steps go eight at a time into the first lane.
        for (; i + 8 <= rowBytes; i += 8) {
            lanes[0] = round(lanes[0], load(p + i));
        }
        if (i < rowBytes) {
            std::uint64_t tail = 0;
            std::memcpy(&tail, p + i, rowBytes - i);
            // The last partial word is zero-padded and XORed with its length. A 12-byte row puts
            // bytes 0–7 into lane 0, and bytes 8–11, XORed with 4, into lane 1.
            lanes[1] = round(lanes[1], tail ^ (rowBytes - i));
        }
    }
    std::uint64_t hash = rotateLeft(lanes[0], 1) + rotateLeft(lanes[1], 7) +
                         rotateLeft(lanes[2], 12) + rotateLeft(lanes[3], 18);
    for (std::uint64_t lane : lanes) {
        hash ^= round(0, lane);
        hash = hash * prime1 + prime4;
    }
    // Folds the amount of hashed data into the value before the final shifts and multiplies mix
    // its bits.
    hash += static_cast<std::uint64_t>(rows) * rowBytes;
    hash ^= hash >> 33;
    hash *= prime2;
    hash ^= hash >> 29;
    hash *= prime3;
    hash ^= hash >> 32;
    return hash;
}

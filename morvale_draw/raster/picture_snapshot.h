#pragma once

#include "raster/raster.h"

#include <QRect>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A picture held for history as a grid of tiles (128 pixels wide, 32 rows
// high). Snapshots taken one after another share every tile that did not
// change in between, so thirty steps of small strokes hold the picture about
// once. A tile starts as a raw copy of its pixels; a worker compresses it
// soon after, and once the raw copies of all tiles exceed a budget the oldest
// keep only their compressed form (see SnapshotStore). A picture narrower
// than a tile gets taller tiles, so that a strip of one pixel by 150 million
// is not cut into millions of them.

struct TileGrid {
    static constexpr int tileWidth = 128;
    static constexpr int tileRows = 32;

    int width = 0;
    int height = 0;
    int channels = 0;

    static TileGrid of(const Raster& raster) {
        return {raster.width(), raster.height(), raster.channels()};
    }
    friend bool operator==(const TileGrid&, const TileGrid&) = default;

    int columns() const { return (width + tileWidth - 1) / tileWidth; }
    // At least tileWidth × tileRows pixels a tile, however narrow the picture.
    int rowsPerTile() const {
        const int narrow = std::clamp(width, 1, tileWidth);
        return tileRows * ((tileWidth + narrow - 1) / narrow);
    }
    int rows() const { return (height + rowsPerTile() - 1) / rowsPerTile(); }
    std::size_t count() const { return static_cast<std::size_t>(columns()) * rows(); }
    QRect rect(std::size_t index) const;
    std::size_t rawSize(std::size_t index) const;
    // Every tile that `area` touches, in index order.
    std::vector<std::size_t> tilesIn(const QRect& area) const;
};

using TileBlock = std::unique_ptr<std::uint8_t[]>;

// What the tiles' raw and compressed bytes add up to, across every snapshot
// of one store; shared by the tiles, which may outlive the store. Raw blocks
// that tiles let go of are kept for the next tiles, up to poolLimit bytes:
// fresh memory costs a page fault per 4 KiB on first write, which for a
// whole 5K picture is more than the copy itself.
struct TileAccount {
    std::atomic<std::size_t> rawBytes{0};
    std::atomic<std::size_t> packedBytes{0};
    std::atomic<std::size_t> pooledBytes{0};
    std::atomic<std::size_t> poolLimit{0};

    // A block of `size` bytes, contents undefined.
    TileBlock take(std::size_t size);
    void give(TileBlock block, std::size_t size);

private:
    std::mutex poolMutex_;
    std::vector<std::pair<std::size_t, std::vector<TileBlock>>> pool_;
};

// The pixels of one tile, rows tightly packed. The pixels never change; only
// how they are kept does (raw, compressed, or both), under the tile's lock.
class PictureTile {
public:
    PictureTile(std::uint64_t hash, TileBlock raw, std::size_t rawSize,
                std::shared_ptr<TileAccount> account);
    PictureTile(std::uint64_t hash, std::size_t rawSize, std::vector<std::uint8_t> packed,
                std::shared_ptr<TileAccount> account);
    ~PictureTile();
    PictureTile(const PictureTile&) = delete;
    PictureTile& operator=(const PictureTile&) = delete;

    std::uint64_t hash() const { return hash_; }
    std::size_t rawSize() const { return rawSize_; }

    // Writes the tile's pixels into `rect` of a picture whose first row
    // starts at `bits`. False when its compressed form does not inflate to
    // the right size; the target may then hold part of the tile.
    bool writeTo(std::uint8_t* bits, qsizetype bytesPerLine, const QRect& rect, int channels) const;

    // Gives a tile that holds only its compressed form a raw copy again, from
    // pixels known to equal it; true when it did.
    bool keepRaw(const std::uint8_t* bits, qsizetype bytesPerLine, const QRect& rect, int channels);

    // Worker side: compresses the raw copy (once), and lets go of it.
    bool pack();
    bool hasRaw() const;
    bool dropRaw();

private:
    const std::uint64_t hash_;
    const std::size_t rawSize_;
    std::shared_ptr<TileAccount> account_;
    mutable std::mutex mutex_;
    TileBlock raw_;
    std::vector<std::uint8_t> packed_;
};

using PictureTilePtr = std::shared_ptr<PictureTile>;

struct PictureSnapshot {
    TileGrid grid;
    std::vector<PictureTilePtr> tiles;
};

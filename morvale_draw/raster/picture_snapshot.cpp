/*
 * Keeps history pictures as tiles whose pixels live in a raw block, a deflated copy, or both.
 * TileGrid maps a tile index to its rectangle and an area to the tiles it touches. A tile starts
 * raw. pack() then deflates it and dropRaw() hands the raw block back to the shared TileAccount's
 * pool. writeTo() restores pixels from whichever form is there, and keepRaw() gives a packed-only
 * tile a raw copy again. Each change of form updates the account's byte counters, and the
 * destructor takes back whatever the tile still counts.
 */
#include "raster/picture_snapshot.h"

#include <algorithm>
#include <cstring>
#include <isa-l/igzip_lib.h>

namespace {

// Deflate's fastest level: tiles are compressed in the background, and
// inflated on the UI thread when an old step is restored.
std::vector<std::uint8_t> deflateTile(const std::uint8_t* data, std::size_t size) {
    // One level buffer and one output buffer per thread, reused on every call; the output gets
    // room beyond `size` for data that does not shrink.
    thread_local std::vector<std::uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    thread_local std::vector<std::uint8_t> out;
    out.resize(size + size / 16 + 256);
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    stream.level = 1;
    stream.level_buf = levelBuffer.data();
    stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.end_of_stream = 1;
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<std::uint32_t>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<std::uint32_t>(out.size());
    // Leftover input means the output buffer was too small; the empty result tells pack() that the
    // tile stays raw only.
    if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_in != 0) {
        return {};
    }
    // Copied out at its exact length, because `out` is reused by the next call on this thread.
    return std::vector<std::uint8_t>(out.begin(), out.begin() + stream.total_out);
}

bool inflateTile(const std::vector<std::uint8_t>& packed, std::uint8_t* out, std::size_t size) {
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    state.next_in = const_cast<std::uint8_t*>(packed.data());
    state.avail_in = static_cast<std::uint32_t>(packed.size());
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(size);
    // Anything but exactly `size` bytes counts as failure; a full 128 × 32 RGBA tile must give
    // 16384.
    return isal_inflate_stateless(&state) == ISAL_DECOMP_OK && state.total_out == size;
}

void copyRows(const std::uint8_t* source, std::uint8_t* bits, qsizetype bytesPerLine,
              const QRect& rect, int channels) {
    // The source rows are tightly packed and the target rows are bytesPerLine apart; a tile at
    // left 128 with 4 channels starts 512 bytes into each target row.
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * channels;
    for (int r = 0; r < rect.height(); ++r) {
        std::memcpy(bits + (rect.top() + r) * bytesPerLine +
                        static_cast<qsizetype>(rect.left()) * channels,
                    source + rowBytes * r, rowBytes);
    }
}

} // namespace

QRect TileGrid::rect(std::size_t index) const {
    const int column = static_cast<int>(index % columns());
    const int row = static_cast<int>(index / columns());
    const int x = column * tileWidth;
    const int y = row * rowsPerTile();
    // For a picture 300 wide and 100 high there are 3 columns and 32-row tiles, so index 11 is
    // column 2, row 3: x 256, y 96, size 44 × 4.
    return {x, y, std::min(tileWidth, width - x), std::min(rowsPerTile(), height - y)};
}

std::size_t TileGrid::rawSize(std::size_t index) const {
    const QRect r = rect(index);
    return static_cast<std::size_t>(r.width()) * r.height() * channels;
}

std::vector<std::size_t> TileGrid::tilesIn(const QRect& area) const {
    // Clipped first, so parts of `area` outside the picture add no tiles and an area wholly
    // outside gives none.
    const QRect clipped = area.intersected(QRect(0, 0, width, height));
    std::vector<std::size_t> result;
    if (clipped.isEmpty()) {
        return result;
    }
    // right() and bottom() are inclusive, so an area that ends on a tile boundary does not reach
    // the next tile: x 100, width 28 ends at 127, column 0 only.
    const int firstColumn = clipped.left() / tileWidth;
    const int lastColumn = clipped.right() / tileWidth;
    const int rowsPerTile = this->rowsPerTile();
    for (int row = clipped.top() / rowsPerTile; row <= clipped.bottom() / rowsPerTile; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            result.push_back(static_cast<std::size_t>(row) * columns() + column);
        }
    }
    return result;
}

TileBlock TileAccount::take(std::size_t size) {
    {
        std::lock_guard lock(poolMutex_);
        // Only a block of exactly the same size is reused; otherwise a new one is allocated
        // outside the lock.
        for (auto& [blockSize, blocks] : pool_) {
            if (blockSize == size && !blocks.empty()) {
                TileBlock block = std::move(blocks.back());
                blocks.pop_back();
                pooledBytes -= size;
                return block;
            }
        }
    }
    return TileBlock(new std::uint8_t[size]);
}

void TileAccount::give(TileBlock block, std::size_t size) {
    // When the pool would pass poolLimit, the block is freed as `block` goes out of scope.
    if (pooledBytes.load() + size > poolLimit.load()) {
        return; // freed
    }
    std::lock_guard lock(poolMutex_);
    auto sized = std::find_if(pool_.begin(), pool_.end(),
                              [size](const auto& entry) { return entry.first == size; });
    if (sized == pool_.end()) {
        // Blocks come in a few sizes only: whole tiles, and those at the
        // right and bottom edges.
        pool_.emplace_back(size, std::vector<TileBlock>());
        sized = pool_.end() - 1;
    }
    sized->second.push_back(std::move(block));
    pooledBytes += size;
}

PictureTile::PictureTile(std::uint64_t hash, TileBlock raw, std::size_t rawSize,
                         std::shared_ptr<TileAccount> account)
    : hash_(hash), rawSize_(rawSize), account_(std::move(account)), raw_(std::move(raw)) {
    // Each constructor counts the form it starts with; the destructor takes back the same amounts.
    account_->rawBytes += rawSize_;
}

PictureTile::PictureTile(std::uint64_t hash, std::size_t rawSize, std::vector<std::uint8_t> packed,
                         std::shared_ptr<TileAccount> account)
    : hash_(hash), rawSize_(rawSize), account_(std::move(account)), packed_(std::move(packed)) {
    account_->packedBytes += packed_.size();
}

PictureTile::~PictureTile() {
    if (raw_) {
        account_->rawBytes -= rawSize_;
        account_->give(std::move(raw_), rawSize_);
    }
    // Zero for a tile that was never packed.
    account_->packedBytes -= packed_.size();
}

bool PictureTile::writeTo(std::uint8_t* bits, qsizetype bytesPerLine, const QRect& rect,
                          int channels) const {
    // Held while copying the raw block, so dropRaw() cannot free it mid-copy.
    std::unique_lock lock(mutex_);
    if (raw_) {
        copyRows(raw_.get(), bits, bytesPerLine, rect, channels);
        return true;
    }
    lock.unlock(); // packed_ never changes once the raw copy is gone
    // Grows to the largest tile inflated on this thread and is kept for the next call.
    thread_local std::vector<std::uint8_t> scratch;
    if (scratch.size() < rawSize_) {
        scratch.resize(rawSize_);
    }
    if (!inflateTile(packed_, scratch.data(), rawSize_)) {
        return false;
    }
    copyRows(scratch.data(), bits, bytesPerLine, rect, channels);
    return true;
}

bool PictureTile::keepRaw(const std::uint8_t* bits, qsizetype bytesPerLine, const QRect& rect,
                          int channels) {
    std::lock_guard lock(mutex_);
    // Only a tile holding nothing but its packed form takes a copy; otherwise the pixels would be
    // held twice or could not be checked.
    if (raw_ || packed_.empty()) {
        return false;
    }
    TileBlock raw = account_->take(rawSize_);
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width()) * channels;
    for (int r = 0; r < rect.height(); ++r) {
        std::memcpy(raw.get() + rowBytes * r,
                    bits + (rect.top() + r) * bytesPerLine +
                        static_cast<qsizetype>(rect.left()) * channels,
                    rowBytes);
    }
    raw_ = std::move(raw);
    account_->rawBytes += rawSize_;
    return true;
}

bool PictureTile::pack() {
    // Only the worker packs and drops, so raw_ stays put while it reads.
    if (!packed_.empty() || !raw_) {
        return !packed_.empty();
    }
    // Compressed without the lock, so writeTo() on another thread is not held up by deflate.
    std::vector<std::uint8_t> packed = deflateTile(raw_.get(), rawSize_);
    if (packed.empty()) {
        return false;
    }
    // Locked only to publish packed_, which writeTo() reads once it no longer finds the raw block.
    std::lock_guard lock(mutex_);
    packed_ = std::move(packed);
    account_->packedBytes += packed_.size();
    return true;
}

bool PictureTile::hasRaw() const {
    std::lock_guard lock(mutex_);
    return raw_ != nullptr;
}

bool PictureTile::dropRaw() {
    std::lock_guard lock(mutex_);
    // Refused while no packed form exists, so the tile never loses its only copy of the pixels.
    if (packed_.empty() || !raw_) {
        return false;
    }
    account_->rawBytes -= rawSize_;
    account_->give(std::move(raw_), rawSize_);
    return true;
}

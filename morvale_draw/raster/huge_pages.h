#pragma once

#include "raster/raster.h"

#include <cstddef>
#include <cstdint>

// Memory for work on a whole picture that is held only while the work runs.
// A fresh block of a picture's size costs one page fault per 4 KB, hundreds
// of milliseconds at 5K; mapped in transparent huge pages it costs one per
// 2 MB, so such a block can be taken for each use and given back after it.

// Whether the kernel gives huge pages to memory that asks for them.
bool hugePagesUsable();

// An anonymous mapping of at least `size` bytes, zero-filled, in huge pages
// where the kernel gives them (a small one in plain pages). Move-only;
// unmapped when destroyed.
class HugePageBlock {
public:
    HugePageBlock() = default;
    // Throws std::bad_alloc when the memory cannot be mapped.
    explicit HugePageBlock(std::size_t size);
    ~HugePageBlock();
    HugePageBlock(HugePageBlock&& other) noexcept;
    HugePageBlock& operator=(HugePageBlock&& other) noexcept;
    HugePageBlock(const HugePageBlock&) = delete;
    HugePageBlock& operator=(const HugePageBlock&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* mapping_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// An image of undefined pixels, laid out as QImage lays out its own. A large
// one lives in a HugePageBlock that goes when the last copy sharing it
// goes; a small one (where a huge page would be mostly waste) is a plain
// QImage. A null image when memory runs out. Writing to it in place works
// as for any other image; a copy that detaches gets memory of its own.
QImage hugePageImage(int width, int height, QImage::Format format);

// The same as a raster of 3 or 4 channels.
Raster hugePageRaster(int width, int height, int channels);

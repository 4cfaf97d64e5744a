/*
 * Maps anonymous memory for whole-picture buffers, asking for transparent huge pages when a block
 * is at least 8 MiB, and wraps such a block in a QImage whose cleanup function deletes it.
 * hugePagesUsable reads the kernel setting once and caches it. A huge block maps one extra huge
 * page and starts its data at the first 2 MiB boundary inside, so mapping_ and mappedSize_ (what
 * munmap needs) differ from data_ and size_. Smaller images are ordinary QImages.
 */
#include "raster/huge_pages.h"

#include <QFile>
#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace {

// A power of two, which the alignment mask in the constructor depends on.
constexpr std::size_t hugePageSize = std::size_t(2) << 20;
// Below this, huge pages would hold more waste than they spare faults.
constexpr std::size_t smallestHugeBlock = std::size_t(8) << 20;

// An unreadable setting counts as no huge pages.
bool readHugePagesUsable() {
    QFile setting(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!setting.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The chosen mode is the bracketed one: "always [madvise] never".
    const QByteArray modes = setting.readAll();
    return modes.contains("[always]") || modes.contains("[madvise]");
}

} // namespace

bool hugePagesUsable() {
    // Initialised on the first call only; later calls reuse the answer.
    static const bool usable = readHugePagesUsable();
    return usable;
}

HugePageBlock::HugePageBlock(std::size_t size) {
    const bool huge = size >= smallestHugeBlock;
    // Small: plain pages, a huge one would be mostly waste.
    const std::size_t rounded = huge ? (size + hugePageSize - 1) / hugePageSize * hugePageSize
                                     : std::max<std::size_t>(size, 1);
    // One huge page more, so that the block can start on a huge page boundary.
    const std::size_t mappedSize = huge ? rounded + hugePageSize : rounded;
    void* mapping =
        mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    mapping_ = mapping;
    mappedSize_ = mappedSize;
    size_ = size;
    if (!huge) {
        data_ = static_cast<std::uint8_t*>(mapping);
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    // Rounding up moves the start at most 2 MiB - 1 bytes, so `rounded` bytes from data_ still fit
    // in the mapping.
    data_ = reinterpret_cast<std::uint8_t*>((start + hugePageSize - 1) & ~(hugePageSize - 1));
    // Only a hint: without huge pages the block works the same, slower.
    madvise(data_, rounded, MADV_HUGEPAGE);
}

HugePageBlock::~HugePageBlock() {
    if (mapping_) {
        munmap(mapping_, mappedSize_);
    }
}

HugePageBlock::HugePageBlock(HugePageBlock&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappedSize_(std::exchange(other.mappedSize_, 0)), data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

HugePageBlock& HugePageBlock::operator=(HugePageBlock&& other) noexcept {
    if (this != &other) {
        // Moving the old contents into a local unmaps them when `gone` is destroyed, after the new
        // fields are taken.
        HugePageBlock gone(std::move(*this));
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappedSize_ = std::exchange(other.mappedSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

QImage hugePageImage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0) {
        return QImage();
    }
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows padded to a multiple of 4 bytes, as QImage pads its own: width 5 at 24 bits gives (120
    // + 31) / 32 * 4 = 16.
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 31) / 32 * 4;
    if (bytesPerLine * height < qsizetype(smallestHugeBlock)) {
        return QImage(width, height, format);
    }
    HugePageBlock* block = nullptr;
    try {
        block = new HugePageBlock(std::size_t(bytesPerLine) * std::size_t(height));
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    QImage image(
        block->data(), width, height, bytesPerLine, format,
        [](void* info) { delete static_cast<HugePageBlock*>(info); }, block);
    // When no image could be made, the block is deleted here rather than by the cleanup function.
    if (image.isNull()) {
        delete block;
    }
    return image;
}

Raster hugePageRaster(int width, int height, int channels) {
    // Any channel count other than 4 gives RGB888.
    QImage image = hugePageImage(width, height,
                                 channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return image.isNull() ? Raster() : Raster(std::move(image));
}

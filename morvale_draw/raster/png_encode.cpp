#include "raster/huge_pages.h"
#include "raster/png_codec.h"
#include "raster/png_filters.h"
#include "raster/png_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <libdeflate.h>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int savedFileLevel = 6;

void putBigEndian(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// Filters and compresses the whole picture in memory. libdeflate works on one
// buffer at a time, so the filtered rows take a buffer as large as the
// picture; the stream is compressed straight into the file's bytes. The rows'
// buffer is held only while a save encodes, in huge pages, which make a fresh
// one cheap; where the kernel gives none it is kept between saves, because a
// fresh buffer of that size then costs more in page faults than the filtering.
// Throws std::bad_alloc when memory runs out.
class PngWriter {
public:
    ~PngWriter() {
        for (libdeflate_compressor* compressor : compressors_) {
            libdeflate_free_compressor(compressor);
        }
    }

    QByteArray write(const Raster& raster, pngfilter::Type filter, int level) {
        const int width = raster.width();
        const int height = raster.height();
        const int channels = raster.channels();
        const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
        const std::size_t filteredSize = (rowBytes + 1) * static_cast<std::size_t>(height);
        struct ReleaseAfter {
            PngWriter& writer;
            ~ReleaseAfter() {
                if (hugePagesUsable()) {
                    writer.release();
                }
            }
        } releaseAfter{*this};
        std::uint8_t* filtered = filteredRows(filteredSize);
        const std::uint8_t* prior = nullptr;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = filtered + static_cast<std::size_t>(y) * (rowBytes + 1);
            const std::uint8_t* row = raster.constScanLine(y);
            out[0] = filter;
            pngfilter::filterRow(filter, row, prior, out + 1, rowBytes, channels);
            prior = row;
        }

        libdeflate_compressor* compressor = compressorFor(level);
        if (!compressor) {
            throw std::bad_alloc();
        }
        // The file as it will be: signature, IHDR, the IDAT chunks, IEND. The
        // stream goes where the first chunk's data starts; the chunks after
        // the first then move up to make room for the framing between them.
        // Only the pages written become memory: the file is far smaller
        // than the bound.
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor, filteredSize);
        const std::size_t maxChunks = std::max<std::size_t>(1, chunksFor(bound));
        constexpr std::size_t streamStart = 8 + 25 + 8;
        QByteArray png;
        png.resize(static_cast<qsizetype>(streamStart + bound + 12 * maxChunks + 4));
        auto* file = reinterpret_cast<unsigned char*>(png.data());
        const std::size_t idatSize =
            libdeflate_zlib_compress(compressor, filtered, filteredSize, file + streamStart, bound);
        if (idatSize == 0) {
            throw std::bad_alloc();
        }
        const std::size_t chunkCount = chunksFor(idatSize);
        for (std::size_t i = chunkCount; i-- > 1;) {
            std::memmove(file + streamStart + i * (maxIdatChunk + 12),
                         file + streamStart + i * maxIdatChunk, chunkLength(idatSize, i));
        }

        unsigned char* out = file;
        const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::memcpy(out, signature, 8);
        out += 8;
        unsigned char header[13];
        putBigEndian(header, static_cast<std::uint32_t>(width));
        putBigEndian(header + 4, static_cast<std::uint32_t>(height));
        header[8] = 8;                     // bit depth
        header[9] = channels == 4 ? 6 : 2; // RGBA or RGB
        header[10] = header[11] = header[12] = 0;
        out = putChunk(out, "IHDR", header, sizeof header);
        for (std::size_t i = 0; i < chunkCount; ++i) {
            out = frameChunk(out, "IDAT", chunkLength(idatSize, i));
        }
        putChunk(out, "IEND", nullptr, 0);
        png.resize(static_cast<qsizetype>(8 + 25 + idatSize + 12 * chunkCount + 12));
        return png;
    }

    void release() {
        std::vector<std::uint8_t>().swap(keptRows_);
        rows_ = HugePageBlock();
    }

private:
    static constexpr std::size_t maxIdatChunk = std::size_t(1) << 20;

    static std::size_t chunksFor(std::size_t streamSize) {
        return (streamSize + maxIdatChunk - 1) / maxIdatChunk;
    }

    static std::size_t chunkLength(std::size_t streamSize, std::size_t index) {
        return std::min(maxIdatChunk, streamSize - index * maxIdatChunk);
    }

    std::uint8_t* filteredRows(std::size_t size) {
        if (hugePagesUsable()) {
            rows_ = HugePageBlock(size);
            return rows_.data();
        }
        if (keptRows_.size() < size) {
            keptRows_.resize(size);
        }
        return keptRows_.data();
    }

    // Writes the length, type and CRC around `length` bytes of data that are
    // in place already, 8 bytes after `out`.
    static unsigned char* frameChunk(unsigned char* out, const char type[4], std::size_t length) {
        putBigEndian(out, static_cast<std::uint32_t>(length));
        std::memcpy(out + 4, type, 4);
        const std::uint32_t crc = libdeflate_crc32(0, out + 4, length + 4);
        putBigEndian(out + 8 + length, crc);
        return out + 12 + length;
    }

    static unsigned char* putChunk(unsigned char* out, const char type[4],
                                   const unsigned char* data, std::size_t length) {
        putBigEndian(out, static_cast<std::uint32_t>(length));
        std::memcpy(out + 4, type, 4);
        if (length > 0) {
            std::memcpy(out + 8, data, length);
        }
        const std::uint32_t crc = libdeflate_crc32(0, out + 4, length + 4);
        putBigEndian(out + 8 + length, crc);
        return out + 12 + length;
    }

    libdeflate_compressor* compressorFor(int level) {
        libdeflate_compressor*& compressor = compressors_.at(static_cast<std::size_t>(level));
        if (!compressor) {
            compressor = libdeflate_alloc_compressor(level);
        }
        return compressor;
    }

    HugePageBlock rows_;
    std::vector<std::uint8_t> keptRows_;
    std::array<libdeflate_compressor*, 13> compressors_{};
};

// Saves encode on worker threads; one writer serves them in turn.
std::mutex writerMutex;

PngWriter& writer() {
    static PngWriter instance;
    return instance;
}

} // namespace

QByteArray encodePng(const Raster& raster) {
    std::lock_guard lock(writerMutex);
    try {
        return writer().write(raster, pngfilter::paeth, savedFileLevel);
    } catch (const std::bad_alloc&) {
        writer().release();
        return {};
    }
}

void releasePngScratch() {
    {
        std::lock_guard lock(writerMutex);
        writer().release();
    }
    pngscan::releaseReaderScratch();
}

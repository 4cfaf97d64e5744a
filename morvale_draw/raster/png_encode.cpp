#include "raster/huge_pages.h"
#include "raster/png_codec.h"
#include "raster/png_filters.h"
#include "raster/png_scan.h"

#include <algorithm>
#include <cstring>
#include <QSemaphore>
#include <QThreadPool>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#include <zlib.h>

namespace {

constexpr int savedFileLevel = 6;
// Rows filtered at a time: a few megabytes even for an 8K picture, so a save
// holds no copy of the picture beside it.
constexpr std::size_t bandBytes = std::size_t(2) << 20;
// Below this many filtered bytes one thread does the whole stream: a second
// thread would cost more to start than it saves.
constexpr std::size_t splitFromBytes = std::size_t(4) << 20;
constexpr std::size_t maxIdatChunk = std::size_t(1) << 20;

void putBigEndian(unsigned char* p, std::uint32_t value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

// One run of rows turned into deflate data. The first run of a picture
// writes the zlib header; a run that is not the last ends with a full flush,
// so it stops on a byte boundary and the next run, compressed on another
// thread with a fresh window, refers to nothing before it. The last run ends
// the stream but leaves the checksum to the caller, which combines the runs'.
class RowRunEncoder {
public:
    ~RowRunEncoder() {
        if (started_) {
            deflateEnd(&stream_);
        }
    }

    // False when memory runs out or zlib fails.
    bool encode(const Raster& raster, pngfilter::Type filter, int level, int firstRow,
                int endRow, bool first, bool last) {
        const std::size_t rowBytes = static_cast<std::size_t>(raster.width()) * raster.channels();
        const std::size_t filteredRow = rowBytes + 1;
        const std::size_t runBytes = filteredRow * static_cast<std::size_t>(endRow - firstRow);
        const int bandRows = static_cast<int>(std::max<std::size_t>(1, bandBytes / filteredRow));
        const std::size_t bandSize =
            filteredRow * static_cast<std::size_t>(std::min(bandRows, endRow - firstRow));
        if (band_.size() < bandSize) {
            band_ = HugePageBlock(bandSize);
        }

        if (started_) {
            deflateEnd(&stream_);
            started_ = false;
        }
        stream_ = z_stream{};
        // The first run carries the zlib header; the others are raw deflate.
        const int windowBits = first ? 15 : -15;
        if (deflateInit2(&stream_, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            return false;
        }
        started_ = true;
        size_ = 0;
        const std::size_t bound = deflateBound(&stream_, runBytes) + 64;
        // A mapping of its own: only the pages written become memory, and
        // they go back when the save ends (from the heap, a block this large
        // would stay with the thread's arena).
        out_ = HugePageBlock(bound);
        checksum_ = libdeflate_adler32(1, nullptr, 0);
        length_ = runBytes;

        for (int y = firstRow; y < endRow; y += bandRows) {
            const int rows = std::min(bandRows, endRow - y);
            for (int r = 0; r < rows; ++r) {
                std::uint8_t* out = band_.data() + static_cast<std::size_t>(r) * filteredRow;
                const int row = y + r;
                out[0] = filter;
                pngfilter::filterRow(filter, raster.constScanLine(row),
                                     row > 0 ? raster.constScanLine(row - 1) : nullptr, out + 1,
                                     rowBytes, raster.channels());
            }
            const std::size_t n = filteredRow * static_cast<std::size_t>(rows);
            checksum_ = libdeflate_adler32(checksum_, band_.data(), n);
            const bool endOfRun = y + rows >= endRow;
            const int flush = !endOfRun ? Z_NO_FLUSH : (last ? Z_FINISH : Z_FULL_FLUSH);
            if (!compress(band_.data(), n, flush)) {
                return false;
            }
        }
        return true;
    }

    const std::uint8_t* data() const { return out_.data(); }
    std::size_t size() const { return size_; }
    std::uint32_t checksum() const { return checksum_; }
    std::size_t inputLength() const { return length_; }

    void release() {
        out_ = HugePageBlock();
        size_ = 0;
        band_ = HugePageBlock();
        if (started_) {
            deflateEnd(&stream_);
            started_ = false;
        }
    }

private:
    bool compress(std::uint8_t* data, std::size_t n, int flush) {
        stream_.next_in = data;
        stream_.avail_in = static_cast<uInt>(n);
        for (;;) {
            stream_.next_out = out_.data() + size_;
            stream_.avail_out = static_cast<uInt>(out_.size() - size_);
            const int result = deflate(&stream_, flush);
            size_ = out_.size() - stream_.avail_out;
            if (result == Z_STREAM_ERROR) {
                return false;
            }
            const bool done = flush == Z_FINISH ? result == Z_STREAM_END
                                                : stream_.avail_in == 0 && stream_.avail_out > 0;
            if (done) {
                return true;
            }
            if (stream_.avail_out == 0) {
                grow();
            }
        }
    }

    // The bound covers what deflate can write; growing is for the flush
    // markers only, never expected in practice. Throws std::bad_alloc.
    void grow() {
        HugePageBlock next(out_.size() + out_.size() / 2 + 4096);
        std::memcpy(next.data(), out_.data(), size_);
        out_ = std::move(next);
    }

    z_stream stream_{};
    bool started_ = false;
    HugePageBlock band_;
    HugePageBlock out_;
    std::size_t size_ = 0;
    std::uint32_t checksum_ = 1;
    std::size_t length_ = 0;
};

// Writes the length, type and CRC around `length` bytes of data that are in
// place already, 8 bytes after `out`.
unsigned char* frameChunk(unsigned char* out, const char type[4], std::size_t length) {
    putBigEndian(out, static_cast<std::uint32_t>(length));
    std::memcpy(out + 4, type, 4);
    const std::uint32_t crc = libdeflate_crc32(0, out + 4, length + 4);
    putBigEndian(out + 8 + length, crc);
    return out + 12 + length;
}

unsigned char* putChunk(unsigned char* out, const char type[4], const unsigned char* data,
                        std::size_t length) {
    if (length > 0) {
        std::memcpy(out + 8, data, length);
    }
    return frameChunk(out, type, length);
}

// Filters and compresses a picture in bands of rows, the top and bottom
// halves at once on two threads where a second one is idle, into one zlib stream at level 6. Only the
// bands and the compressed output are held, never a filtered copy of the
// whole picture. Nothing is kept between saves: the bands and the output live
// in mappings of their own and go back when the save ends.
class PngWriter {
public:
    QByteArray write(const Raster& raster, pngfilter::Type filter, int level) {
        const int width = raster.width();
        const int height = raster.height();
        const std::size_t filteredSize =
            (static_cast<std::size_t>(width) * raster.channels() + 1) * static_cast<std::size_t>(height);
        struct ReleaseAfter {
            PngWriter& writer;
            ~ReleaseAfter() { writer.release(); }
        } releaseAfter{*this};

        const bool split = filteredSize >= splitFromBytes && height >= 2;
        const int middle = split ? height / 2 : height;
        // The bottom half goes to an idle thread of the shared pool, whose
        // stack and heap exist already; when none is idle this thread does
        // both halves, one after the other, rather than wait for one.
        bool bottomOk = true;
        QSemaphore bottomDone;
        bool bottomStarted = false;
        if (split) {
            bottomStarted = QThreadPool::globalInstance()->tryStart([&] {
                bottomOk = encodeRun(bottom_, raster, filter, level, middle, height, false, true);
                bottomDone.release();
            });
        }
        const bool topOk = encodeRun(top_, raster, filter, level, 0, middle, true, !split);
        if (bottomStarted) {
            bottomDone.acquire();
        } else if (split) {
            bottomOk = encodeRun(bottom_, raster, filter, level, middle, height, false, true);
        }
        if (!topOk || !bottomOk) {
            throw std::bad_alloc();
        }

        std::uint32_t checksum = top_.checksum();
        std::size_t streamSize = top_.size() + 4;
        if (split) {
            checksum = static_cast<std::uint32_t>(
                adler32_combine(checksum, bottom_.checksum(), static_cast<z_off_t>(bottom_.inputLength())));
            streamSize += bottom_.size();
        } else {
            // A single run was finished by zlib, which wrote the checksum itself.
            streamSize -= 4;
        }
        unsigned char trailer[4];
        putBigEndian(trailer, checksum);
        struct Piece {
            const std::uint8_t* data;
            std::size_t size;
        };
        const Piece pieces[3] = {{top_.data(), top_.size()},
                                 {split ? bottom_.data() : nullptr, split ? bottom_.size() : 0},
                                 {trailer, split ? std::size_t(4) : 0}};

        const std::size_t chunkCount = std::max<std::size_t>(1, (streamSize + maxIdatChunk - 1) / maxIdatChunk);
        QByteArray png;
        png.resize(static_cast<qsizetype>(8 + 25 + streamSize + 12 * chunkCount + 12));
        auto* out = reinterpret_cast<unsigned char*>(png.data());
        const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::memcpy(out, signature, 8);
        out += 8;
        unsigned char header[13];
        putBigEndian(header, static_cast<std::uint32_t>(width));
        putBigEndian(header + 4, static_cast<std::uint32_t>(height));
        header[8] = 8;                             // bit depth
        header[9] = raster.channels() == 4 ? 6 : 2; // RGBA or RGB
        header[10] = header[11] = header[12] = 0;
        out = putChunk(out, "IHDR", header, sizeof header);

        std::size_t piece = 0;
        std::size_t offset = 0;
        std::size_t left = streamSize;
        for (std::size_t i = 0; i < chunkCount; ++i) {
            const std::size_t length = std::min(maxIdatChunk, left);
            std::size_t filled = 0;
            while (filled < length) {
                while (offset == pieces[piece].size) {
                    ++piece;
                    offset = 0;
                }
                const std::size_t n = std::min(length - filled, pieces[piece].size - offset);
                std::memcpy(out + 8 + filled, pieces[piece].data + offset, n);
                filled += n;
                offset += n;
            }
            out = frameChunk(out, "IDAT", length);
            left -= length;
        }
        putChunk(out, "IEND", nullptr, 0);
        return png;
    }

    void release() {
        top_.release();
        bottom_.release();
    }

private:
    // An exception must not escape a pool thread, nor leave one unwaited for.
    static bool encodeRun(RowRunEncoder& run, const Raster& raster, pngfilter::Type filter,
                          int level, int firstRow, int endRow, bool first, bool last) {
        try {
            return run.encode(raster, filter, level, firstRow, endRow, first, last);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    RowRunEncoder top_;
    RowRunEncoder bottom_;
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

#include "raster/huge_pages.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "raster/png_filters.h"
#include "raster/png_scan.h"

#include <QImage>
#include <csetjmp>
#include <cstring>
#include <isa-l/igzip_lib.h>
#include <mutex>
#include <new>
#include <png.h>
#include <vector>

namespace {

// No ancillary chunk (text, ICC profile, EXIF) may make libpng allocate more
// than this, whatever its length field says.
constexpr png_alloc_size_t maxChunkBytes = 8u << 20;
constexpr png_uint_32 maxCachedChunks = 256;

struct MemoryReader {
    const png_byte* data;
    png_size_t size;
    png_size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset) {
        png_error(png, "truncated PNG data");
    }
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void ignoreWarning(png_structp, png_const_charp) {}

// A file that does not decode is an ordinary outcome here, not worth a line on
// stderr: jump back without printing.
[[noreturn]] void quietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// What readWithLibpng hands back; outside its frame, so that a longjmp skips
// no destructor and leaves what was set so far readable.
struct LibpngRead {
    QImage image;
    std::vector<png_bytep> rows;
    bool pixelsDone = false;
    bool outOfMemory = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
};

bool readWithLibpng(png_structp png, png_infop info, LibpngRead* read) {
    if (setjmp(png_jmpbuf(png))) {
        // Every row decoded and the zlib checksum matched: what is missing
        // or broken after the pixels (a cut-off IEND, a trailing text chunk)
        // costs the user nothing, so the picture is kept.
        return read->pixelsDone;
    }
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    read->width = png_get_image_width(png, info);
    read->height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8 ||
        !pictureSizeAllowed(read->width, read->height)) {
        return false;
    }
    // A whole picture's pixels: in huge pages, a fresh buffer costs a few
    // page faults rather than one per 4 KB.
    read->image = hugePageImage(static_cast<int>(read->width), static_cast<int>(read->height),
                                channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (read->image.isNull() || read->rows.capacity() < read->height) {
        read->outOfMemory = true;
        return false;
    }
    read->rows.resize(read->height);
    for (png_uint_32 y = 0; y < read->height; ++y) {
        read->rows[y] = read->image.scanLine(static_cast<int>(y));
    }
    png_read_image(png, read->rows.data());
    read->pixelsDone = true;
    png_read_end(png, nullptr);
    return true;
}

DecodedPicture notDecodable() {
    return {std::nullopt, DecodedPicture::Failure::notDecodable, {}, QStringLiteral("PNG")};
}

DecodedPicture tooLarge(std::int64_t width, std::int64_t height) {
    return {std::nullopt, DecodedPicture::Failure::tooLarge, pictureTooLargeReason(width, height),
            QStringLiteral("PNG")};
}

DecodedPicture outOfMemory(std::int64_t width, std::int64_t height) {
    return {std::nullopt, DecodedPicture::Failure::outOfMemory,
            pictureOutOfMemoryReason(width, height), QStringLiteral("PNG")};
}

DecodedPicture decodeWithLibpng(const QByteArray& bytes, std::int64_t width, std::int64_t height) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, ignoreWarning);
    if (!png) {
        return outOfMemory(width, height);
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return outOfMemory(width, height);
    }
    const auto limit =
        static_cast<png_uint_32>(std::min<std::int64_t>(maxPicturePixels, 0x7FFFFFFF));
    png_set_user_limits(png, limit, limit);
    png_set_chunk_malloc_max(png, maxChunkBytes);
    png_set_chunk_cache_max(png, maxCachedChunks);
    // Text, profiles and the like are never used here, and libpng would
    // allocate whatever their length field says before it reads them:
    // skipped unread instead, as are chunks it does not know.
    static constexpr png_byte unusedChunks[] = "iTXt\0tEXt\0zTXt\0iCCP\0eXIf\0sPLT\0"
                                               "pCAL\0sCAL\0hIST\0tIME\0bKGD\0sBIT\0"
                                               "cHRM\0gAMA\0sRGB\0pHYs\0oFFs\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unusedChunks,
                                static_cast<int>(sizeof unusedChunks / 5));
    MemoryReader reader{reinterpret_cast<const png_byte*>(bytes.constData()),
                        static_cast<png_size_t>(bytes.size()), 0};
    png_set_read_fn(png, &reader, readFromMemory);
    LibpngRead read;
    bool ok = false;
    try {
        // The row table is the one allocation inside the jump region; made
        // here, so that running out of memory for it throws outside.
        read.rows.reserve(static_cast<std::size_t>(height));
        ok = readWithLibpng(png, info, &read);
    } catch (const std::bad_alloc&) {
        read.outOfMemory = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (read.outOfMemory) {
        return outOfMemory(width, height);
    }
    if (!ok) {
        return notDecodable();
    }
    return {
        Raster(std::move(read.image)), DecodedPicture::Failure::none, {}, QStringLiteral("PNG")};
}

// The layout the snapshot codec writes (8-bit RGB or RGBA, not interlaced,
// no transparency chunk) decodes without libpng: the IDAT stream is inflated
// in one call and the rows unfiltered straight into the target. It answers
// `notMine` for anything else, which the general decoder then reads.
class FastPngReader {
public:
    enum class Outcome { decoded, notMine, failed };

    FastPngReader() = default;
    // A reader for one picture on a worker: its buffers are huge pages,
    // taken fresh and let go with the reader, instead of being kept.
    struct OneShot {};
    explicit FastPngReader(OneShot) : oneShot_(true) {}

    Outcome read(const QByteArray& bytes, Raster& target) {
        const std::optional<pngscan::Layout> layout = pngscan::scan(bytes, joined_);
        if (!layout) {
            return Outcome::failed;
        }
        if (!layout->plainRgb8) {
            return Outcome::notMine;
        }
        const int width = static_cast<int>(layout->header.width);
        const int height = static_cast<int>(layout->header.height);
        const int channels = layout->channels;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
        const std::size_t filteredSize = (rowBytes + 1) * static_cast<std::size_t>(height);
        if (!pngscan::streamCanHold(layout->header, layout->idatSize) ||
            layout->idatSize > 0xFFFFFFFFu) {
            return Outcome::failed;
        }
        std::uint8_t* filtered = nullptr;
        if (oneShot_) {
            oneShotRows_ = HugePageBlock(filteredSize);
            filtered = oneShotRows_.data();
        } else {
            if (filtered_.size() < filteredSize || filtered_.size() > filteredSize * 2) {
                std::vector<std::uint8_t>().swap(filtered_);
                filtered_.resize(filteredSize);
            }
            filtered = filtered_.data();
        }
        inflate_state state;
        isal_inflate_init(&state);
        state.crc_flag = ISAL_ZLIB; // parses the header, checks the Adler-32
        state.next_in = const_cast<std::uint8_t*>(layout->idat);
        state.avail_in = static_cast<std::uint32_t>(layout->idatSize);
        state.next_out = filtered;
        state.avail_out = static_cast<std::uint32_t>(filteredSize);
        const int result = isal_inflate_stateless(&state);
        std::vector<std::uint8_t>().swap(joined_); // only files of several IDATs need it
        if (result != ISAL_DECOMP_OK || state.total_out != filteredSize) {
            release();
            return Outcome::failed;
        }
        for (int y = 0; y < height; ++y) {
            if (filtered[static_cast<std::size_t>(y) * (rowBytes + 1)] > pngfilter::paeth) {
                return Outcome::failed;
            }
        }
        const bool reusable = !target.isNull() && target.image().isDetached() &&
                              target.width() == width && target.height() == height &&
                              target.channels() == channels;
        if (!reusable) {
            Raster fresh = oneShot_ ? hugePageRaster(width, height, channels)
                                    : Raster(width, height, channels);
            if (fresh.isNull()) {
                return Outcome::failed;
            }
            target = std::move(fresh);
        }
        const std::uint8_t* prior = nullptr;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* source = filtered + static_cast<std::size_t>(y) * (rowBytes + 1);
            std::uint8_t* row = target.scanLine(y);
            std::memcpy(row, source + 1, rowBytes);
            pngfilter::unfilterRow(source[0], row, prior, rowBytes, channels);
            prior = row;
        }
        return Outcome::decoded;
    }

    void release() {
        std::vector<std::uint8_t>().swap(filtered_);
        std::vector<std::uint8_t>().swap(joined_);
        oneShotRows_ = HugePageBlock();
    }

private:
    bool oneShot_ = false;
    std::vector<std::uint8_t> joined_;
    std::vector<std::uint8_t> filtered_;
    HugePageBlock oneShotRows_;
};

// Whether the bytes end with the IEND chunk, as libpng wants them to.
bool endsWithEnd(const QByteArray& bytes) {
    static const QByteArray end("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    return bytes.endsWith(end);
}

// History is decoded on the UI thread only; the reader keeps its buffers.
FastPngReader& snapshotReader() {
    static FastPngReader reader;
    return reader;
}

} // namespace

DecodedPicture decodePngPicture(const QByteArray& bytes) {
    const std::optional<pngscan::Header> header = pngscan::header(bytes);
    if (!header) {
        return notDecodable();
    }
    if (!pictureSizeAllowed(header->width, header->height)) {
        return tooLarge(header->width, header->height);
    }
    if (!pngscan::streamCanHold(*header, pngscan::idatBytes(bytes))) {
        return notDecodable();
    }
    // The plain layout of most screenshots decodes as history snapshots do,
    // in a fraction of libpng's time. Whatever that reader does not take or
    // cannot decode goes to libpng, so that every failure keeps its outcome.
    if (endsWithEnd(bytes)) {
        try {
            FastPngReader reader(FastPngReader::OneShot{});
            Raster raster;
            if (reader.read(bytes, raster) == FastPngReader::Outcome::decoded) {
                return {
                    std::move(raster), DecodedPicture::Failure::none, {}, QStringLiteral("PNG")};
            }
        } catch (const std::bad_alloc&) {
            // libpng needs less memory at once
        }
    }
    return decodeWithLibpng(bytes, header->width, header->height);
}

std::optional<Raster> decodePng(const QByteArray& bytes) {
    return decodePngPicture(bytes).raster;
}

bool decodePngInto(const QByteArray& bytes, Raster& target) {
    try {
        switch (snapshotReader().read(bytes, target)) {
        case FastPngReader::Outcome::decoded:
            return true;
        case FastPngReader::Outcome::failed:
            return false;
        case FastPngReader::Outcome::notMine:
            break;
        }
        DecodedPicture decoded = decodePngPicture(bytes);
        if (!decoded.raster) {
            return false;
        }
        target = std::move(*decoded.raster);
        return true;
    } catch (const std::bad_alloc&) {
        snapshotReader().release();
        return false;
    }
}

void pngscan::releaseReaderScratch() {
    snapshotReader().release();
}

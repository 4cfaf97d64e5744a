#include "raster/png_codec.h"
#include "raster/png_filters.h"

#include <QImage>
#include <csetjmp>
#include <cstring>
#include <libdeflate.h>
#include <png.h>
#include <vector>

namespace {

constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool hasPngSignature(const QByteArray& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), signature, 8) == 0;
}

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

// Everything between setjmp and longjmp lives on the heap or outside this
// frame, so the jump skips no destructor that matters.
bool readWithLibpng(png_structp png, png_infop info, QImage* image, std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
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

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8) {
        return false;
    }
    *image = QImage(static_cast<int>(width), static_cast<int>(height),
                    channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image->isNull()) {
        return false;
    }
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        (*rows)[y] = image->scanLine(static_cast<int>(y));
    }
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

// The layout encodeSnapshotPng writes (8-bit RGB or RGBA, not interlaced)
// decodes without libpng: the IDAT stream is inflated in one call and the
// rows unfiltered straight into the target. Anything else returns false.
class FastPngReader {
public:
    FastPngReader() = default;
    FastPngReader(const FastPngReader&) = delete;
    FastPngReader& operator=(const FastPngReader&) = delete;
    ~FastPngReader() {
        if (decompressor_) {
            libdeflate_free_decompressor(decompressor_);
        }
    }

    bool read(const QByteArray& bytes, Raster& target) {
        if (!parse(bytes)) {
            return false;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * channels_;
        const std::size_t filteredSize = (rowBytes + 1) * static_cast<std::size_t>(height_);
        if (filtered_.size() < filteredSize) {
            filtered_.resize(filteredSize);
        }
        if (!decompressor_) {
            decompressor_ = libdeflate_alloc_decompressor();
        }
        std::size_t produced = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(
            decompressor_, idat_, idatSize_, filtered_.data(), filteredSize, &produced);
        if (result != LIBDEFLATE_SUCCESS || produced != filteredSize) {
            return false;
        }
        for (int y = 0; y < height_; ++y) {
            if (filtered_[static_cast<std::size_t>(y) * (rowBytes + 1)] > pngfilter::paeth) {
                return false;
            }
        }
        const bool reusable = !target.isNull() && target.image().isDetached() &&
                              target.width() == width_ && target.height() == height_ &&
                              target.channels() == channels_;
        if (!reusable) {
            target = Raster(width_, height_, channels_);
        }
        const std::uint8_t* prior = nullptr;
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* source =
                filtered_.data() + static_cast<std::size_t>(y) * (rowBytes + 1);
            std::uint8_t* row = target.scanLine(y);
            std::memcpy(row, source + 1, rowBytes);
            pngfilter::unfilterRow(source[0], row, prior, rowBytes, channels_);
            prior = row;
        }
        return true;
    }

private:
    static std::uint32_t readBigEndian(const unsigned char* p) {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
               (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
    }

    bool parse(const QByteArray& bytes) {
        if (!hasPngSignature(bytes)) {
            return false;
        }
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        const std::size_t size = static_cast<std::size_t>(bytes.size());
        std::size_t offset = 8;
        bool haveHeader = false;
        idat_ = nullptr;
        idatSize_ = 0;
        joined_.clear();
        int idatCount = 0;
        while (offset + 12 <= size) {
            const std::size_t length = readBigEndian(data + offset);
            const unsigned char* type = data + offset + 4;
            const unsigned char* body = data + offset + 8;
            if (length > size - offset - 12) {
                return false;
            }
            if (std::memcmp(type, "IHDR", 4) == 0) {
                if (length != 13) {
                    return false;
                }
                width_ = static_cast<int>(readBigEndian(body));
                height_ = static_cast<int>(readBigEndian(body + 4));
                const int bitDepth = body[8];
                const int colorType = body[9];
                const bool plain = body[10] == 0 && body[11] == 0 && body[12] == 0;
                if (bitDepth != 8 || (colorType != 2 && colorType != 6) || !plain || width_ <= 0 ||
                    height_ <= 0) {
                    return false;
                }
                channels_ = colorType == 6 ? 4 : 3;
                haveHeader = true;
            } else if (std::memcmp(type, "IDAT", 4) == 0) {
                if (!haveHeader) {
                    return false;
                }
                // One IDAT is read where it lies; several are joined.
                if (idatCount == 0) {
                    idat_ = body;
                    idatSize_ = length;
                } else {
                    if (idatCount == 1) {
                        joined_.assign(idat_, idat_ + idatSize_);
                    }
                    joined_.insert(joined_.end(), body, body + length);
                    idat_ = joined_.data();
                    idatSize_ = joined_.size();
                }
                ++idatCount;
            } else if (std::memcmp(type, "IEND", 4) == 0) {
                return haveHeader && idatCount > 0;
            } else if ((type[0] & 0x20) == 0) {
                return false; // an unknown critical chunk, such as PLTE
            }
            offset += length + 12;
        }
        return false;
    }

    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
    const unsigned char* idat_ = nullptr;
    std::size_t idatSize_ = 0;
    std::vector<unsigned char> joined_;
    std::vector<std::uint8_t> filtered_;
    libdeflate_decompressor* decompressor_ = nullptr;
};

} // namespace

std::optional<Raster> decodePng(const QByteArray& bytes) {
    if (!hasPngSignature(bytes)) {
        return std::nullopt;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, ignoreWarning);
    if (!png) {
        return std::nullopt;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    MemoryReader reader{reinterpret_cast<const png_byte*>(bytes.constData()),
                        static_cast<png_size_t>(bytes.size()), 0};
    png_set_read_fn(png, &reader, readFromMemory);
    QImage image;
    std::vector<png_bytep> rows;
    const bool ok = readWithLibpng(png, info, &image, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        return std::nullopt;
    }
    return Raster(std::move(image));
}

std::optional<Raster> decodeAnyImage(const QByteArray& bytes) {
    if (hasPngSignature(bytes)) {
        return decodePng(bytes);
    }
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        return std::nullopt;
    }
    return Raster(image);
}

bool decodePngInto(const QByteArray& bytes, Raster& target) {
    // History is decoded on the UI thread only; the reader keeps its buffers.
    static FastPngReader reader;
    if (reader.read(bytes, target)) {
        return true;
    }
    std::optional<Raster> decoded = decodePng(bytes);
    if (!decoded) {
        return false;
    }
    target = std::move(*decoded);
    return true;
}

/*
 * Checks PNG files independently of Qt. readPngWithLibpng decodes through libpng from an in-memory
 * buffer. readPngStream walks the chunks itself and inflates IDAT with zlib to read row filters
 * and the compression hint. writePngWithLibpng encodes a PngRecipe into a QByteArray. libpng
 * reports errors by jumping back to the setjmp in decode or encode, which return false so the
 * caller can still destroy the libpng structs; the remaining helpers assemble files chunk by
 * chunk.
 */
#include "support/png_reader.h"

#include <QFile>
#include <cstring>
#include <png.h>
#include <zlib.h>

namespace {

// Read cursor over the caller's bytes; it only points at the array, which must outlive the decode.
struct Reader {
    const QByteArray* bytes;
    qsizetype offset = 0;
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // Asking for more than remains raises a libpng error, which jumps back to decode's setjmp so
    // it returns false instead of reading past the end.
    if (reader->offset + static_cast<qsizetype>(length) > reader->bytes->size()) {
        png_error(png, "truncated");
    }
    std::memcpy(out, reader->bytes->constData() + reader->offset, length);
    reader->offset += static_cast<qsizetype>(length);
}

bool decode(png_structp png, png_infop info, PngPicture* picture) {
    // Every later libpng failure lands here with a nonzero value and yields false; the picture's
    // fields may already be partly filled by then.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    picture->width = static_cast<int>(png_get_image_width(png, info));
    picture->height = static_cast<int>(png_get_image_height(png, info));
    picture->channels = png_get_channels(png, info);
    picture->bitDepth = png_get_bit_depth(png, info);
    picture->colorType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // With no transformations each row keeps its stored size: an 8-bit RGBA file 10 pixels wide
    // gives 40 bytes a row, 400 bytes for 10 rows.
    picture->pixels.assign(rowBytes * picture->height, 0);
    std::vector<png_bytep> rows(picture->height);
    for (int y = 0; y < picture->height; ++y) {
        rows[y] = picture->pixels.data() + rowBytes * y;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

// PNG stores integers big-endian: the bytes 00 00 01 02 give 258.
std::uint32_t big32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

bool encode(png_structp png, png_infop info, const PngRecipe& recipe) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colorType,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Palette bytes are taken three at a time, and one or two trailing bytes that do not complete
    // a triple are dropped, so 7 bytes give 2 entries.
    for (std::size_t i = 0; i + 2 < recipe.palette.size(); i += 3) {
        palette.push_back({recipe.palette[i], recipe.palette[i + 1], recipe.palette[i + 2]});
    }
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!recipe.transparency.empty()) {
        png_set_tRNS(png, info, recipe.transparency.data(),
                     static_cast<int>(recipe.transparency.size()), nullptr);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const auto& row : recipe.rows) {
        rows.push_back(const_cast<png_bytep>(row.data()));
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

} // namespace

PngPicture readPngWithLibpng(const QByteArray& bytes) {
    PngPicture picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&bytes};
    png_set_read_fn(png, &reader, readBytes);
    // ok is false whenever a libpng error jumped out of decode.
    picture.ok = decode(png, info, &picture);
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

PngStream readPngStream(const QByteArray& bytes) {
    PngStream result;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::vector<unsigned char> idat;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    // Starts past the 8-byte signature and steps over each chunk as length, type, body and CRC,
    // hence length + 12; CRCs are not checked, and IDAT bodies are joined in order because one
    // zlib stream may span several chunks.
    for (std::size_t offset = 8; offset + 12 <= size;) {
        const std::size_t length = big32(data + offset);
        const unsigned char* type = data + offset + 4;
        const unsigned char* body = data + offset + 8;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            width = static_cast<int>(big32(body));
            height = static_cast<int>(big32(body + 4));
            // Byte 9 of the IHDR body is the colour type: 6 (RGBA) gives 4 bytes a pixel, 2 (RGB)
            // gives 3, and any other type leaves 0 so the function gives up below.
            bytesPerPixel = body[9] == 6 ? 4 : body[9] == 2 ? 3 : 0;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.insert(idat.end(), body, body + length);
        }
        offset += length + 12;
    }
    if (bytesPerPixel == 0 || idat.size() < 2) {
        return result;
    }
    // The second zlib header byte holds FLEVEL in its top two bits: the common 0x9C gives 2.
    result.levelHint = idat[1] >> 6;
    // Each inflated row is one filter byte followed by the samples at one byte each, so 3 RGBA
    // pixels make 13 bytes.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel + 1;
    std::vector<unsigned char> raw(rowBytes * height);
    uLongf rawLength = static_cast<uLongf>(raw.size());
    // The buffer is exactly the expected size, so a stream that inflates to any other length
    // counts as failure.
    if (uncompress(raw.data(), &rawLength, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
        rawLength != raw.size()) {
        return result;
    }
    for (int y = 0; y < height; ++y) {
        result.rowFilters.push_back(raw[rowBytes * y]);
    }
    result.ok = true;
    return result;
}

QByteArray writePngWithLibpng(const PngRecipe& recipe) {
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, appendBytes, nullptr);
    const bool ok = encode(png, info, recipe);
    png_destroy_write_struct(&png, &info);
    // An empty array stands for failure.
    return ok ? bytes : QByteArray();
}

QByteArray pngSignature() {
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

QByteArray pngChunk(const char type[4], const QByteArray& data) {
    QByteArray chunk;
    auto put32 = [&chunk](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            chunk.append(static_cast<char>(value >> shift));
        }
    };
    put32(static_cast<std::uint32_t>(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    // The CRC covers type and data but not the length field, hence the start at offset 4 and the
    // size + 4.
    put32(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), data.size() + 4)));
    return chunk;
}

QByteArray pngHeaderChunk(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                          int interlace) {
    // The 13-byte IHDR body: width and height big-endian, bit depth, colour type, compression and
    // filter methods both 0, then interlace (1 for Adam7).
    QByteArray body;
    for (std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            body.append(static_cast<char>(value >> shift));
        }
    }
    body.append(static_cast<char>(bitDepth));
    body.append(static_cast<char>(colorType));
    body.append('\0');
    body.append('\0');
    body.append(static_cast<char>(interlace));
    return pngChunk("IHDR", body);
}

QByteArray zlibCompressed(const QByteArray& data) {
    // compressBound gives the worst-case size; the buffer is then cut to the length compress2
    // reports writing at level 6.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(length), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(data.constData()), static_cast<uLong>(data.size()), 6);
    out.resize(static_cast<qsizetype>(length));
    return out;
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    // An unreadable file gives the same empty array as an empty one.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // When the file cannot be opened nothing is written and nothing is reported.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

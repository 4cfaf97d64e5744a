/*
 * Reads the chunk layout of PNG bytes without inflating them. Each chunk is a 4-byte big-endian
 * length, a 4-byte type, the data, and a CRC-32 over the type and data. header checks the
 * signature and the IHDR chunk. idatBytes and streamCanHold give a cheap size check from length
 * fields alone. scan walks every chunk with CRC checks, gathers the IDAT data, joining several
 * chunks into the caller's buffer, and decides whether the picture is plain enough for the
 * snapshot reader. findChunk and insertChunkBeforeEnd locate and add single chunks.
 */
#include "raster/png_scan.h"

#include "raster/picture_limits.h"

#include <algorithm>
#include <cstring>
#include <isa-l/crc.h>

namespace pngscan {
namespace {

constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isType(const unsigned char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

} // namespace

bool hasSignature(const QByteArray& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), signature, 8) == 0;
}

std::uint32_t readBigEndian(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// Callers start a chunk's CRC from 0, as every call in this file does.
std::uint32_t crc32(std::uint32_t crc, const unsigned char* data, std::size_t length) {
    return crc32_gzip_refl(crc, data, length);
}

std::optional<Header> header(const QByteArray& bytes) {
    // The 8 signature bytes, 12 bytes of chunk framing and 13 bytes of IHDR data make 33, the
    // least that can hold a header.
    if (!hasSignature(bytes) || bytes.size() < 8 + 12 + 13) {
        return std::nullopt;
    }
    const auto* chunk = reinterpret_cast<const unsigned char*>(bytes.constData()) + 8;
    // The CRC covers the 4 type bytes plus 13 data bytes (17 bytes in all), and it is stored right
    // after them, at 8 + 13 = 21.
    if (readBigEndian(chunk) != 13 || !isType(chunk + 4, "IHDR") ||
        crc32(0, chunk + 4, 17) != readBigEndian(chunk + 21)) {
        return std::nullopt;
    }
    const unsigned char* body = chunk + 8;
    Header result;
    result.width = readBigEndian(body);
    result.height = readBigEndian(body + 4);
    result.bitDepth = body[8];
    result.colorType = body[9];
    result.interlace = body[12];
    // The upper bound keeps both dimensions within the signed 32-bit range.
    if (result.width == 0 || result.height == 0 || result.width > 0x7FFFFFFF ||
        result.height > 0x7FFFFFFF) {
        return std::nullopt;
    }
    return result;
}

std::size_t idatBytes(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::size_t total = 0;
    std::size_t offset = 8;
    // Each chunk needs 12 bytes of framing. `available` clamps a length that runs past the end, so
    // a cut-off last IDAT counts only the bytes present, and the next check then stops the walk.
    while (offset + 12 <= size) {
        const std::size_t length = readBigEndian(data + offset);
        const std::size_t available = std::min(length, size - offset - 8);
        if (isType(data + offset + 4, "IDAT")) {
            total += available;
        } else if (isType(data + offset + 4, "IEND")) {
            break;
        }
        if (length > size - offset - 12) {
            break;
        }
        offset += length + 12;
    }
    return total;
}

bool streamCanHold(const Header& header, std::size_t idatBytes) {
    const int channels = header.colorType == 2   ? 3
                         : header.colorType == 4 ? 2
                         : header.colorType == 6 ? 4
                                                 : 1;
    // For example, 8-bit RGB at 1000 by 1000 is 3000 bytes a row and 3,000,000 in all. Since
    // 3,000,000 / 1032 = 2906, at least 2842 bytes of IDAT are required. The int64 products cannot
    // overflow for widths up to 0x7FFFFFFF.
    const std::int64_t rowBits = header.width * channels * header.bitDepth;
    const std::int64_t pixelBytes = header.height * ((rowBits + 7) / 8);
    return pixelBytes / 1032 <= static_cast<std::int64_t>(idatBytes) + 64;
}

std::optional<Layout> scan(const QByteArray& bytes, std::vector<std::uint8_t>& joined) {
    const std::optional<Header> head = header(bytes);
    // The size limit is checked before any chunk is walked or any buffer grows.
    if (!head || !pictureSizeAllowed(head->width, head->height)) {
        return std::nullopt;
    }
    Layout layout;
    layout.header = *head;
    layout.channels = head->colorType == 6 ? 4 : 3;
    // Bytes 26 and 27 of the file are IHDR's compression and filter method, which header() does
    // not copy, so they are read here and must both be 0.
    layout.plainRgb8 = head->bitDepth == 8 && (head->colorType == 2 || head->colorType == 6) &&
                       head->interlace == 0 && bytes.constData()[8 + 8 + 10] == 0 &&
                       bytes.constData()[8 + 8 + 11] == 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    // The walk starts after the signature and the 25-byte IHDR chunk that header() has already
    // checked.
    std::size_t offset = 8 + 25;
    int idatCount = 0;
    bool idatEnded = false;
    joined.clear();
    while (offset < size) {
        // Fewer than 12 bytes left is a partial chunk. A file that ends exactly after a chunk
        // leaves the loop normally.
        if (size - offset < 12) {
            return std::nullopt;
        }
        const std::size_t length = readBigEndian(data + offset);
        const unsigned char* type = data + offset + 4;
        const unsigned char* body = data + offset + 8;
        // The length is checked against the space left before it is added to the offset, so a huge
        // length cannot wrap past the end.
        if (length > size - offset - 12 ||
            crc32(0, type, length + 4) != readBigEndian(body + length)) {
            return std::nullopt;
        }
        if (isType(type, "IDAT")) {
            if (idatEnded) {
                return std::nullopt; // IDAT chunks must follow each other
            }
            // A single IDAT is pointed to in place with no copy. At the second IDAT the first is
            // copied into `joined`, and `idat` is re-pointed after every insert because the insert
            // may reallocate.
            if (idatCount == 0) {
                layout.idat = body;
                layout.idatSize = length;
            } else {
                if (idatCount == 1) {
                    joined.assign(layout.idat, layout.idat + layout.idatSize);
                }
                joined.insert(joined.end(), body, body + length);
                layout.idat = joined.data();
                layout.idatSize = joined.size();
            }
            ++idatCount;
        } else {
            // The first non-IDAT chunk after any IDAT sets this, so a later IDAT is refused.
            idatEnded = idatCount > 0;
            if (isType(type, "IEND")) {
                break;
            }
            if (isType(type, "IHDR")) {
                return std::nullopt;
            }
            // tRNS turns a colour into transparency, PLTE and unknown critical
            // chunks change how the pixels read: libpng handles those.
            if (isType(type, "tRNS") || (type[0] & 0x20) == 0) {
                layout.plainRgb8 = false;
            }
        }
        offset += length + 12;
    }
    if (idatCount == 0) {
        return std::nullopt;
    }
    return layout;
}

// Chunks that are skipped get no CRC check. A match is returned even when it is cut short, and
// `whole` and `crcMatches` tell the caller how far to trust it.
std::optional<Chunk> findChunk(const QByteArray& bytes, const char type[4]) {
    if (!hasSignature(bytes)) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::size_t offset = 8;
    while (offset < size && size - offset >= 8) {
        const std::size_t length = readBigEndian(data + offset);
        const unsigned char* chunkType = data + offset + 4;
        if (isType(chunkType, type)) {
            Chunk chunk;
            chunk.data = data + offset + 8;
            chunk.length = length;
            // Whole means the `length` data bytes and the 4 CRC bytes all lie within the bytes.
            chunk.whole = length <= size - offset - 8 && size - offset - 8 - length >= 4;
            chunk.crcMatches = chunk.whole && crc32(0, chunkType, length + 4) ==
                                                  readBigEndian(chunk.data + length);
            return chunk;
        }
        // The walk stops at IEND, or when the next offset would fall outside the bytes.
        if (isType(chunkType, "IEND") || length > size - offset - 12) {
            break;
        }
        offset += length + 12;
    }
    return std::nullopt;
}

bool insertChunkBeforeEnd(QByteArray& png, const char type[4], const QByteArray& data) {
    // `end` is a complete IEND chunk: zero length, its type and its fixed CRC. Bytes that do not
    // end with it, including trailing data, give false.
    static const QByteArray end("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    if (!png.endsWith(end) || static_cast<std::uint64_t>(data.size()) > 0x7FFFFFFFu) {
        return false;
    }
    QByteArray chunk;
    chunk.resize(12 + data.size());
    auto* out = reinterpret_cast<unsigned char*>(chunk.data());
    const auto length = static_cast<std::uint32_t>(data.size());
    out[0] = static_cast<unsigned char>(length >> 24);
    out[1] = static_cast<unsigned char>(length >> 16);
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length);
    std::memcpy(out + 4, type, 4);
    if (!data.isEmpty()) {
        std::memcpy(out + 8, data.constData(), static_cast<std::size_t>(data.size()));
    }
    const std::uint32_t crc = crc32(0, out + 4, static_cast<std::size_t>(data.size()) + 4);
    unsigned char* tail = out + 8 + data.size();
    tail[0] = static_cast<unsigned char>(crc >> 24);
    tail[1] = static_cast<unsigned char>(crc >> 16);
    tail[2] = static_cast<unsigned char>(crc >> 8);
    tail[3] = static_cast<unsigned char>(crc);
    // Inserting 12 bytes before the end keeps IEND as the last chunk.
    png.insert(png.size() - end.size(), chunk);
    return true;
}

} // namespace pngscan

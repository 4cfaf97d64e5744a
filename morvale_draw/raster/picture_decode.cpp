#include "raster/picture_decode.h"

#include "raster/huge_pages.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "raster/png_scan.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace {

struct Signature {
    const char* format;   // as shown to the user
    const char* qtFormat; // the name of Qt's reader
    qsizetype offset;
    QByteArrayView magic;
};

// RIFF....WEBP: the four bytes between are the file's length.
const std::array<Signature, 8> signatures{{
    {"JPEG", "jpeg", 0, QByteArrayView("\xFF\xD8\xFF", 3)},
    {"WebP", "webp", 8, QByteArrayView("WEBP", 4)},
    {"BMP", "bmp", 0, QByteArrayView("BM", 2)},
    {"GIF", "gif", 0, QByteArrayView("GIF87a", 6)},
    {"GIF", "gif", 0, QByteArrayView("GIF89a", 6)},
    {"TIFF", "tiff", 0, QByteArrayView("II*\0", 4)},
    {"TIFF", "tiff", 0, QByteArrayView("MM\0*", 4)},
    {"ICO", "ico", 0, QByteArrayView("\0\0\1\0", 4)},
}};

const Signature* signatureOf(const QByteArray& bytes) {
    const QByteArrayView view(bytes);
    for (const Signature& signature : signatures) {
        if (view.size() < signature.offset + signature.magic.size() ||
            view.sliced(signature.offset, signature.magic.size()) != signature.magic) {
            continue;
        }
        if (QByteArrayView(signature.qtFormat) == "webp" && !view.startsWith("RIFF")) {
            continue;
        }
        return &signature;
    }
    return nullptr;
}

// The reader's device: gives no more bytes once the decode is no longer
// wanted, so the reader gives up at its next read.
class StoppableBuffer : public QBuffer {
public:
    explicit StoppableBuffer(const std::atomic<bool>* stop) : stop_(stop) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (stopped()) {
            return -1;
        }
        return QBuffer::readData(data, maxSize);
    }

public:
    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* stop_;
};

DecodedPicture failed(DecodedPicture::Failure failure, QString reason, QString format) {
    DecodedPicture result;
    result.failure = failure;
    result.reason = std::move(reason);
    result.format = std::move(format);
    return result;
}

} // namespace

QString pictureFormatOf(const QByteArray& bytes) {
    if (pngscan::hasSignature(bytes)) {
        return QStringLiteral("PNG");
    }
    const Signature* signature = signatureOf(bytes);
    return signature ? QString::fromLatin1(signature->format) : QString();
}

bool jpegComplete(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) {
        return false;
    }
    qsizetype i = 2;
    while (i + 1 < n) {
        // Stray bytes between segments are tolerated, as libjpeg does.
        if (p[i] != 0xFF || p[i + 1] == 0xFF) {
            ++i;
            continue;
        }
        const unsigned char marker = p[i + 1];
        i += 2;
        if (marker == 0xD9) {
            return true;
        }
        const bool standalone = marker == 0x00 || marker == 0x01 || marker == 0xD8 ||
                                (marker >= 0xD0 && marker <= 0xD7);
        if (standalone) {
            continue;
        }
        if (i + 2 > n) {
            return false;
        }
        const qsizetype length = (qsizetype(p[i]) << 8) | p[i + 1];
        if (length < 2) {
            return false;
        }
        i += length;
        if (marker != 0xDA) {
            continue;
        }
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart marker.
        while (i + 1 < n) {
            const unsigned char next = p[i + 1];
            if (p[i] == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) {
                break;
            }
            ++i;
        }
    }
    return false;
}

namespace {

std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t littleEndian16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// One picture of an ICO file, by the size its own data declares (the
// directory's bytes may say anything).
struct IconEntry {
    int index = 0;
    QSize size;
};

// Every entry of an ICO file with the size from the header of its data: a
// PNG's IHDR or a BMP's info header (whose height counts the mask too).
// None when the directory points outside the file or an entry's data has no
// header that can be read.
std::optional<std::vector<IconEntry>> iconEntries(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 6) {
        return std::nullopt;
    }
    const int count = littleEndian16(p + 4);
    if (count == 0 || 6 + qsizetype(count) * 16 > n) {
        return std::nullopt;
    }
    std::vector<IconEntry> entries;
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = p + 6 + i * 16;
        const qint64 length = littleEndian32(entry + 8);
        const qint64 offset = littleEndian32(entry + 12);
        if (offset >= n || length > n - offset) {
            return std::nullopt;
        }
        const QByteArray data = QByteArray::fromRawData(bytes.constData() + offset, length);
        IconEntry icon;
        icon.index = i;
        if (pngscan::hasSignature(data)) {
            const std::optional<pngscan::Header> header = pngscan::header(data);
            if (!header) {
                return std::nullopt;
            }
            icon.size = QSize(int(std::min<std::int64_t>(header->width, INT_MAX)),
                              int(std::min<std::int64_t>(header->height, INT_MAX)));
        } else {
            if (length < 12) {
                return std::nullopt;
            }
            const auto* info = reinterpret_cast<const unsigned char*>(data.constData());
            const auto width = static_cast<std::int32_t>(littleEndian32(info + 4));
            const auto height = static_cast<std::int32_t>(littleEndian32(info + 8));
            icon.size = QSize(width, height / 2);
        }
        entries.push_back(icon);
    }
    return entries;
}

// Whether a file of `fileBytes` could hold the pixels its header declares,
// by the most each format can pack into a byte. Files cut short, or made to
// declare a huge picture over a few bytes, are refused before the reader
// allocates and fills that picture; real files are far from these bounds.
bool bytesCanHold(const char* qtFormat, const QByteArray& bytes, QSize size) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 fileBytes = bytes.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    const QByteArrayView format(qtFormat);
    if (format == "gif") {
        // An LZW code of at most 12 bits stands for at most 4096 pixels.
        return fileBytes * 8 / 12 * 4096 >= pixels;
    }
    // The plain Windows info header and its later, longer forms.
    if (format == "bmp" && fileBytes >= 34 && littleEndian32(p + 14) >= 40) {
        const std::uint32_t dataOffset = littleEndian32(p + 10);
        const int bitsPerPixel = littleEndian16(p + 28);
        const std::uint32_t compression = littleEndian32(p + 30);
        // Uncompressed rows (plain or with bit fields) are all there or the
        // file is cut short.
        if ((compression == 0 || compression == 3 || compression == 6) && bitsPerPixel > 0) {
            const qint64 rowBytes = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
            return dataOffset <= fileBytes &&
                   rowBytes <= (fileBytes - dataOffset) / std::max(1, size.height());
        }
        return true;
    }
    if (format == "jpeg") {
        // Huffman-coded scans give every 8 x 8 block at least one bit in the
        // first scan of its DC values.
        // Walked as libjpeg walks it: bytes between segments that are no
        // marker, and fill bytes, are skipped.
        for (qint64 i = 2; i + 3 < fileBytes;) {
            const unsigned char marker = p[i + 1];
            if (p[i] != 0xFF || marker == 0xFF) {
                ++i;
                continue;
            }
            if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
                i += 2;
                continue;
            }
            if (marker == 0xDA || marker == 0xD9) {
                return true; // no frame header before the scan: the reader refuses it
            }
            if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
                return fileBytes * 8 * 64 >= pixels;
            }
            if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                return true; // lossless or arithmetic coding: no such bound
            }
            i += 2 + ((qint64(p[i + 2]) << 8) | p[i + 3]);
        }
        return true;
    }
    return true;
}

// Where the reader is to write: the format its header announces, in huge
// pages, so a large picture costs one page fault per 2 MB instead of one per
// 4 KB. Only for BMP, whose reader writes into the image it is given when
// size and format match; the block is mapped whole at once, so for a reader
// that makes its own image it would be memory held for nothing.
QImage readerTarget(QImageReader& reader, const char* qtFormat, QSize size) {
    const QImage::Format format = reader.imageFormat();
    if (QByteArrayView(qtFormat) != "bmp" || format == QImage::Format_Invalid) {
        return {};
    }
    return hugePageImage(size.width(), size.height(), format);
}

// The raster of a reader's picture. Formats at least as wide as the
// raster's change in their own memory (Raster's constructor); narrower ones
// (palette, grey, 1-bit) are converted a few rows at a time into a raster
// in huge pages, so the picture is never held twice at full width.
Raster rasterOf(QImage image) {
    const bool alpha = image.hasAlphaChannel();
    const int channels = alpha ? 4 : 3;
    if (image.format() == QImage::Format_RGBA8888 || image.format() == QImage::Format_RGB888 ||
        image.depth() >= channels * 8) {
        return Raster(std::move(image));
    }
    Raster raster = hugePageRaster(image.width(), image.height(), channels);
    if (raster.isNull()) {
        return raster;
    }
    const QImage::Format target = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const QList<QRgb> colors = image.colorTable();
    const auto rowBytes = std::size_t(image.width()) * std::size_t(channels);
    // Small enough that the band's memory is reused from one band to the
    // next rather than mapped afresh.
    const int bandRows = std::max(1, int((64 << 10) / std::max<std::size_t>(rowBytes, 1)));
    for (int y = 0; y < image.height(); y += bandRows) {
        const int rows = std::min(bandRows, image.height() - y);
        QImage band(image.constScanLine(y), image.width(), rows, image.bytesPerLine(),
                    image.format());
        if (!colors.isEmpty()) {
            band.setColorTable(colors);
        }
        const QImage converted = band.convertToFormat(target);
        if (converted.isNull()) {
            return {};
        }
        for (int row = 0; row < rows; ++row) {
            std::memcpy(raster.scanLine(y + row), converted.constScanLine(row), rowBytes);
        }
    }
    return raster;
}

} // namespace

QSize declaredPictureSize(const QByteArray& bytes) {
    if (pngscan::hasSignature(bytes)) {
        const std::optional<pngscan::Header> header = pngscan::header(bytes);
        if (!header) {
            return {};
        }
        return {int(std::min<std::int64_t>(header->width, INT_MAX)),
                int(std::min<std::int64_t>(header->height, INT_MAX))};
    }
    const Signature* signature = signatureOf(bytes);
    if (!signature) {
        return {};
    }
    if (QByteArrayView(signature->qtFormat) == "ico") {
        const std::optional<std::vector<IconEntry>> entries = iconEntries(bytes);
        if (!entries) {
            return {};
        }
        QSize largest(0, 0);
        for (const IconEntry& entry : *entries) {
            largest = largest.expandedTo(entry.size);
        }
        return largest;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, signature->qtFormat);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    return reader.size();
}

DecodedPicture decodeAnyPicture(const QByteArray& bytes, const std::atomic<bool>* stop) {
    if (pngscan::hasSignature(bytes)) {
        return decodePngPicture(bytes);
    }
    const Signature* signature = signatureOf(bytes);
    if (!signature) {
        return failed(DecodedPicture::Failure::notDecodable, {}, {});
    }
    const QString format = QString::fromLatin1(signature->format);
    const QByteArrayView qtFormat(signature->qtFormat);
    // libjpeg paints the missing part of a cut-off file grey and only warns.
    if (qtFormat == "jpeg" && !jpegComplete(bytes)) {
        return failed(DecodedPicture::Failure::notDecodable, {}, format);
    }
    // libtiff writes outside its own strip buffer when a read fails half
    // way, so a TIFF is never cut off: a superseded one is read to the end
    // and then dropped.
    StoppableBuffer buffer(qtFormat == "tiff" ? nullptr : stop);
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, signature->qtFormat);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    // The size from the header, before any pixel is allocated; a reader that
    // cannot tell it cannot be trusted with the allocation either. An ICO
    // holds several pictures, each with a header of its own that its
    // directory need not match: every one is checked, and the largest (the
    // one drawn for the biggest screens) is the one opened.
    QSize size;
    if (qtFormat == "ico") {
        const std::optional<std::vector<IconEntry>> entries = iconEntries(bytes);
        if (!entries) {
            return failed(DecodedPicture::Failure::notDecodable, {}, format);
        }
        const IconEntry* largest = nullptr;
        for (const IconEntry& entry : *entries) {
            if (!pictureSizeAllowed(entry.size.width(), entry.size.height())) {
                return failed(DecodedPicture::Failure::tooLarge,
                              pictureTooLargeReason(entry.size.width(), entry.size.height()),
                              format);
            }
            if (!largest || qint64(entry.size.width()) * entry.size.height() >
                                qint64(largest->size.width()) * largest->size.height()) {
                largest = &entry;
            }
        }
        if (largest->index != 0 && !reader.jumpToImage(largest->index)) {
            return failed(DecodedPicture::Failure::notDecodable, {}, format);
        }
        size = largest->size;
    } else {
        size = reader.size();
    }
    if (!size.isValid()) {
        return failed(DecodedPicture::Failure::notDecodable, {}, format);
    }
    if (!pictureSizeAllowed(size.width(), size.height())) {
        return failed(DecodedPicture::Failure::tooLarge,
                      pictureTooLargeReason(size.width(), size.height()), format);
    }
    if (!bytesCanHold(signature->qtFormat, bytes, size)) {
        return failed(DecodedPicture::Failure::notDecodable, {}, format);
    }
    // Qt's readers refuse anything over this on their own; set to the
    // largest picture at eight bytes a pixel.
    constexpr int allocationLimitMiB = static_cast<int>(maxPicturePixels * 8 / (1 << 20)) + 1;
    if (QImageReader::allocationLimit() != allocationLimitMiB) {
        QImageReader::setAllocationLimit(allocationLimitMiB);
    }
    QImage image = readerTarget(reader, signature->qtFormat, size);
    try {
        if (!reader.read(&image)) {
            image = QImage();
        }
    } catch (const std::bad_alloc&) {
        return failed(DecodedPicture::Failure::outOfMemory,
                      pictureOutOfMemoryReason(size.width(), size.height()), format);
    }
    if (image.isNull() || buffer.stopped() || (stop && stop->load())) {
        return failed(DecodedPicture::Failure::notDecodable, {}, format);
    }
    // A frame may be larger than the size its header announced.
    if (!pictureSizeAllowed(image.width(), image.height())) {
        return failed(DecodedPicture::Failure::tooLarge,
                      pictureTooLargeReason(image.width(), image.height()), format);
    }
    Raster raster = rasterOf(std::move(image));
    if (raster.isNull()) {
        return failed(DecodedPicture::Failure::outOfMemory,
                      pictureOutOfMemoryReason(size.width(), size.height()), format);
    }
    DecodedPicture decoded;
    decoded.raster = std::move(raster);
    decoded.format = format;
    return decoded;
}

std::optional<Raster> decodeAnyImage(const QByteArray& bytes) {
    return decodeAnyPicture(bytes).raster;
}

#include "raster/picture_decode.h"

#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "raster/png_scan.h"

#include <QBuffer>
#include <QImageReader>
#include <array>
#include <new>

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

DecodedPicture decodeAnyPicture(const QByteArray& bytes) {
    if (pngscan::hasSignature(bytes)) {
        return decodePngPicture(bytes);
    }
    const Signature* signature = signatureOf(bytes);
    if (!signature) {
        return failed(DecodedPicture::Failure::notDecodable, {}, {});
    }
    const QString format = QString::fromLatin1(signature->format);
    // libjpeg paints the missing part of a cut-off file grey and only warns.
    if (QByteArrayView(signature->qtFormat) == "jpeg" && !jpegComplete(bytes)) {
        return failed(DecodedPicture::Failure::notDecodable, {}, format);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, signature->qtFormat);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    // The size from the header, before any pixel is allocated; a reader that
    // cannot tell it cannot be trusted with the allocation either.
    const QSize size = reader.size();
    if (!size.isValid()) {
        return failed(DecodedPicture::Failure::notDecodable, {}, format);
    }
    if (!pictureSizeAllowed(size.width(), size.height())) {
        return failed(DecodedPicture::Failure::tooLarge,
                      pictureTooLargeReason(size.width(), size.height()), format);
    }
    // Qt's readers refuse anything over this on their own; set to the
    // largest picture at eight bytes a pixel.
    constexpr int allocationLimitMiB = static_cast<int>(maxPicturePixels * 8 / (1 << 20)) + 1;
    if (QImageReader::allocationLimit() != allocationLimitMiB) {
        QImageReader::setAllocationLimit(allocationLimitMiB);
    }
    QImage image;
    try {
        image = reader.read();
    } catch (const std::bad_alloc&) {
        return failed(DecodedPicture::Failure::outOfMemory,
                      pictureOutOfMemoryReason(size.width(), size.height()), format);
    }
    if (image.isNull()) {
        return failed(DecodedPicture::Failure::notDecodable, {}, format);
    }
    // A frame may be larger than the size its header announced.
    if (!pictureSizeAllowed(image.width(), image.height())) {
        return failed(DecodedPicture::Failure::tooLarge,
                      pictureTooLargeReason(image.width(), image.height()), format);
    }
    Raster raster(std::move(image));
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

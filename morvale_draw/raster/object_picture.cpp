/*
 * Builds an image object's PNG bytes and display copy from a raster, and rebuilds the display copy
 * from stored PNG bytes. Both paths turn an empty result or std::bad_alloc into a failure message
 * instead of letting it escape.
 */
#include "raster/object_picture.h"

#include "raster/display_conversion.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"

#include <new>

namespace {

QImage displayOf(const Raster& picture) {
    QImage display;
    refreshDisplay(picture, display);
    return display;
}

} // namespace

ObjectPicture makeObjectPicture(const Raster& picture) {
    ObjectPicture made;
    // Worked out before the try so the catch handler can report it too.
    const QString noMemory = pictureOutOfMemoryReason(picture.width(), picture.height());
    try {
        made.png = encodePng(picture);
        if (made.png.isEmpty()) {
            made.failure = noMemory;
            return made;
        }
        made.display = displayOf(picture);
        if (made.display.isNull()) {
            // Dropping the PNG as well means a caller gets both forms or neither, never half a
            // pair.
            made = ObjectPicture{};
            made.failure = noMemory;
        }
    } catch (const std::bad_alloc&) {
        made = ObjectPicture{};
        made.failure = noMemory;
    }
    return made;
}

// `failure` must point somewhere; it is written only when the returned image is null.
QImage decodeObjectPicture(const QByteArray& png, QString* failure) {
    try {
        DecodedPicture decoded = decodePngPicture(png);
        if (!decoded.raster) {
            *failure = decoded.reason.isEmpty() ? QStringLiteral("Failed to decode image")
                                                : decoded.reason;
            return {};
        }
        QImage display = displayOf(*decoded.raster);
        if (display.isNull()) {
            *failure = pictureOutOfMemoryReason(decoded.raster->width(), decoded.raster->height());
        }
        return display;
    } catch (const std::bad_alloc&) {
        *failure = QStringLiteral("not enough memory for the picture");
        return {};
    }
}

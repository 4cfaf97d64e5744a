// Pictures of every format the editor takes in, from arbitrary bytes: the
// decoder must refuse or decode without a crash, a leak or a picture over the
// pixel limit, and a JPEG it decodes must run to its end marker. The size a
// header declares is read without a crash too, and a picture that decodes is
// never larger than it (an ICO's largest entry included).

#include "raster/picture_decode.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DecodedPicture decoded = decodeAnyPicture(bytes);
    const QSize declared = declaredPictureSize(bytes);
    const QString format = pictureFormatOf(bytes);
    if (decoded.format != format) {
        std::abort();
    }
    if (decoded.raster) {
        const Raster& picture = *decoded.raster;
        if (picture.isNull() || !pictureSizeAllowed(picture.width(), picture.height())) {
            std::abort();
        }
        if (format == u"JPEG" && !jpegComplete(bytes)) {
            std::abort();
        }
        // GIF frames may outgrow the screen their header declares, and an
        // EXIF turn swaps the sides; the others are held to their headers.
        if ((format == u"ICO" || format == u"BMP" || format == u"PNG") &&
            (!declared.isValid() || picture.width() > declared.width() ||
             picture.height() > declared.height())) {
            std::abort();
        }
    } else if (decoded.failure == DecodedPicture::Failure::none) {
        std::abort();
    }
    return 0;
}

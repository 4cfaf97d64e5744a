/*
 * Reads QR codes and barcodes from a picture region and tells whether a code's text is a web link.
 * readCodes clips the region to the picture, converts it to an 8-bit grey copy and passes it to
 * readGrey, which runs ZXing and shifts each box by the region's origin back into picture pixels.
 * When nothing is found, the copy is inverted and read once more.
 */
#include "reading/code_reading.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace {

std::vector<ReadCode> readGrey(const QImage& grey, QPoint origin) {
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(),
                                ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    std::vector<ReadCode> codes;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) {
            continue;
        }
        const ZXing::Position& corners = result.position();
        // The box is the min/max of all corner points, so a rotated code gets an upright box that
        // encloses it.
        int left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
        for (const auto& corner : corners) {
            left = std::min(left, corner.x);
            right = std::max(right, corner.x);
            top = std::min(top, corner.y);
            bottom = std::max(bottom, corner.y);
        }
        codes.push_back({QString::fromStdString(result.text()),
                         QString::fromLatin1(ZXing::ToString(result.format())),
                         QRect(QPoint(left, top) + origin, QPoint(right, bottom) + origin)});
    }
    return codes;
}

} // namespace

std::vector<ReadCode> readCodes(const QImage& picture, QRect region) {
    const QRect area = region.isEmpty() ? picture.rect() : region.intersected(picture.rect());
    // A region lying wholly outside the picture clips to empty and yields no codes.
    if (area.isEmpty()) {
        return {};
    }
    QImage grey = picture.copy(area).convertToFormat(QImage::Format_Grayscale8);
    std::vector<ReadCode> codes = readGrey(grey, area.topLeft());
    // The inverted pass runs only when the first found nothing, so a picture holding both kinds
    // returns only the dark-on-light codes.
    if (codes.empty()) {
        // A dark theme's code, light modules on a dark ground.
        grey.invertPixels();
        codes = readGrey(grey, area.topLeft());
    }
    return codes;
}

std::optional<QUrl> webAddressIn(const QString& text) {
    const QString trimmed = text.trimmed();
    // Whitespace inside the text rules it out before parsing: a sentence that merely contains a
    // link is not a web address.
    if (trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char(' '))) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

/*
 * Burns objects into a raster for saving, copying and flattening. rasterizeObjects first samples,
 * for every object, what it reads from the raster with the document's redactions shown over it. It
 * then burns the objects in list order through each kind's row. Most kinds burn by painting with a
 * QPainter on the raster's image; pictures are decoded, resized nearest-neighbour and blended
 * pixel by pixel with blendOver.
 */
#include "render/rasterize.h"

#include "core/geometry.h"
#include "raster/png_codec.h"
#include "render/annotation_drawing.h"
#include "render/kind_drawing_parts.h"
#include "render/object_drawing.h"
#include "render/object_kind_drawing.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Burns an object through its canvas drawing, anti-aliased as the canvas
// paints it and at the same coordinates, so the file shows what was seen.
template <typename Paint>
void burnAsPainted(Raster& raster, const DrawObject& object, const QImage& mosaic, Paint paint) {
    // The painter ends when it leaves scope, so the pixels are complete when the burn returns.
    // Smooth pixmap transform is off, so scaled pixmaps are sampled by nearest neighbour.
    QPainter painter(&raster.image());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    paint(painter, object, mosaic);
}

inline std::uint8_t divide255(int value) {
    // Division by 255 rounded to nearest, for non-negative values: 200·128 = 25600 gives 25727/255
    // = 100.
    return static_cast<std::uint8_t>((value + 127) / 255);
}

// Straight-alpha source-over of one source pixel onto a target pixel.
inline void blendOver(std::uint8_t* target, int targetChannels, Rgba source) {
    const int sa = source.a;
    // Fully transparent leaves the target as it is; fully opaque copies the colour and, with four
    // channels, sets alpha to 255.
    if (sa == 0) {
        return;
    }
    if (sa == 255) {
        target[0] = source.r;
        target[1] = source.g;
        target[2] = source.b;
        if (targetChannels == 4) {
            target[3] = 255;
        }
        return;
    }
    // A three-channel target has no alpha and counts as opaque, so the colours are mixed by source
    // alpha alone.
    if (targetChannels == 3) {
        target[0] = divide255(source.r * sa + target[0] * (255 - sa));
        target[1] = divide255(source.g * sa + target[1] * (255 - sa));
        target[2] = divide255(source.b * sa + target[2] * (255 - sa));
        return;
    }
    // Straight-alpha over with everything scaled by 255. For source red 255 at alpha 128 over
    // opaque black: weight 32385, total 65025, red (8323200 + 32512)/65025 = 128, alpha 255.
    const int da = target[3];
    const int weight = da * (255 - sa);  // destination weight, scaled by 255
    const int total = sa * 255 + weight; // output alpha, scaled by 255
    if (total == 0) {
        return;
    }
    auto mix = [&](int s, int d) {
        return static_cast<std::uint8_t>((s * sa * 255 + d * weight + total / 2) / total);
    };
    target[0] = mix(source.r, target[0]);
    target[1] = mix(source.g, target[1]);
    target[2] = mix(source.b, target[2]);
    target[3] = divide255(total);
}

} // namespace

Rgba toImgColor(QRgb color) {
    return {static_cast<std::uint8_t>(qRed(color)), static_cast<std::uint8_t>(qGreen(color)),
            static_cast<std::uint8_t>(qBlue(color)), static_cast<std::uint8_t>(qAlpha(color))};
}

void compositeResized(Raster& raster, const Raster& picture, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0 || picture.isNull()) {
        return;
    }
    // These are the columns and rows of the resized picture that land inside the raster. With x =
    // −3, width 10 and a raster 5 wide, columns 3 to 7 are drawn, onto target columns 0 to 4.
    const int firstColumn = std::max(0, -x);
    const int endColumn = std::min(width, raster.width() - x);
    const int firstRow = std::max(0, -y);
    const int endRow = std::min(height, raster.height() - y);
    if (firstColumn >= endColumn || firstRow >= endRow) {
        return;
    }
    // 64-bit, so i·sourceWidth cannot overflow int for large pictures.
    const qint64 sourceWidth = picture.width();
    const qint64 sourceHeight = picture.height();
    // The source column for each target column is worked out once and reused on every row.
    std::vector<int> sourceColumn(static_cast<std::size_t>(endColumn - firstColumn));
    for (int i = firstColumn; i < endColumn; ++i) {
        sourceColumn[static_cast<std::size_t>(i - firstColumn)] =
            static_cast<int>(i * sourceWidth / width);
    }
    const int channels = raster.channels();
    for (int j = firstRow; j < endRow; ++j) {
        // Resizing a 2-row source to height 4 maps rows 0 and 1 to source row 0, and rows 2 and 3
        // to source row 1.
        const int sourceY = static_cast<int>(j * sourceHeight / height);
        std::uint8_t* row = raster.scanLine(y + j);
        for (int i = firstColumn; i < endColumn; ++i) {
            const Rgba source =
                picture.pixel(sourceColumn[static_cast<std::size_t>(i - firstColumn)], sourceY);
            blendOver(row + static_cast<qsizetype>(x + i) * channels, channels, source);
        }
    }
}

bool rasterizeImageObject(Raster& raster, const DrawObject& object) {
    if (!object.imageBytes) {
        return false;
    }
    // The bytes are decoded again on each call.
    const std::optional<Raster> picture = decodeAnyImage(*object.imageBytes);
    return picture && rasterizeImageObject(raster, object, *picture);
}

bool rasterizeImageObject(Raster& raster, const DrawObject& object, const Raster& picture) {
    // The rectangle is normalised, so start and end may be any two opposite corners. Start (10.4,
    // 5) and end (2.2, 8) give left 2.2, a width of 8 and a top-left corner at (2, 5).
    const double left = std::min(object.start.x(), object.end.x());
    const double top = std::min(object.start.y(), object.end.y());
    const int width = roundHalfAway(std::max(object.start.x(), object.end.x()) - left);
    const int height = roundHalfAway(std::max(object.start.y(), object.end.y()) - top);
    // A width or height under half a pixel rounds to 0, and nothing is drawn.
    if (width < 1 || height < 1) {
        return false;
    }
    compositeResized(raster, picture, roundHalfAway(left), roundHalfAway(top), width, height);
    return true;
}

void kind_parts::burnLine(Raster& raster, const DrawObject& object, const QImage& mosaic) {
    burnAsPainted(raster, object, mosaic, paintLine);
}

void kind_parts::burnArrow(Raster& raster, const DrawObject& object, const QImage& mosaic) {
    burnAsPainted(raster, object, mosaic, paintArrow);
}

void kind_parts::burnRectangle(Raster& raster, const DrawObject& object, const QImage& mosaic) {
    burnAsPainted(raster, object, mosaic, paintRectangle);
}

void kind_parts::burnText(Raster& raster, const DrawObject& object, const QImage& mosaic) {
    burnAsPainted(raster, object, mosaic, paintText);
}

// The mosaic is not used here, and the result is ignored, so an undecodable picture leaves the
// raster unchanged.
void kind_parts::burnImage(Raster& raster, const DrawObject& object, const QImage&) {
    rasterizeImageObject(raster, object);
}

void kind_parts::burnDrawn(Raster& raster, const DrawObject& object, const QImage& mosaic) {
    // A redaction covers whole pixels whatever the hint.
    burnAsPainted(raster, object, mosaic, drawAnnotation);
}

void rasterizeObjects(Raster& raster, const ObjectList& objects) {
    // Mosaics read the background as it is before any object is burnt in,
    // with the redactions over it, as the canvas shows them.
    std::vector<QImage> mosaics(objects.size());
    {
        // The ShownRedactions exists only inside this block, so it is gone before the first burn
        // writes to the raster's image.
        const ShownRedactions around(raster.image(), objects);
        for (std::size_t index = 0; index < objects.size(); ++index) {
            mosaics[index] = backgroundSample(around, *objects[index]);
        }
    }
    for (std::size_t index = 0; index < objects.size(); ++index) {
        const DrawObject& object = *objects[index];
        // mosaics[index] is a null image for any kind that reads nothing around it.
        kindDrawing(object.type).burn(raster, object, mosaics[index]);
    }
}

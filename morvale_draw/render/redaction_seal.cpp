/*
 * Paints, into a region of a raster, what each redaction object shows, and seals that region for
 * as long as a RedactionSeal lives. paintRedactionsAsShown clips the region to the raster and
 * gathers the redactions that meet it. It takes every mosaic from ShownRedactions before it writes
 * any pixel, then writes each cover fully opaque, in list order. RedactionSeal's constructor
 * copies the region's pixels into kept_ and paints; its destructor writes back only the painted
 * areas. The seal keeps a reference to the raster, so the raster must outlive it.
 */
#include "render/redaction_seal.h"

#include "render/annotation_drawing.h"

#include <cstring>

std::vector<QRect> paintRedactionsAsShown(Raster& raster, const ObjectList& objects,
                                          QRect region) {
    std::vector<QRect> met;
    // Clipping first keeps every later row and column inside the raster; a region wholly outside
    // it returns no areas.
    region = region.intersected(QRect(0, 0, raster.width(), raster.height()));
    if (region.isEmpty()) {
        return met;
    }
    struct Cover {
        const DrawObject* object;
        QRect area;
        QImage mosaic;
    };
    std::vector<Cover> covers;
    for (const DrawObjectPtr& object : objects) {
        if (object->type != ObjectType::redact) {
            continue;
        }
        const QRect area = redactionArea(*object);
        if (!area.intersects(region)) {
            continue;
        }
        // The mosaic is left empty here and filled below, once every cover is known.
        covers.push_back({object.get(), area, {}});
    }
    // Every mosaic first, from the background and the redactions over it,
    // as they are shown.
    {
        // Held only inside this block, so it is gone before the first pixel is written.
        const ShownRedactions around(raster.image(), objects);
        for (Cover& cover : covers) {
            cover.mosaic = around.mosaicOf(*cover.object);
        }
    }
    const int channels = raster.channels();
    for (const Cover& cover : covers) {
        const QRect part = cover.area.intersected(region);
        met.push_back(part);
        const int block = redactionBlock(*cover.object);
        QRgb solid = cover.object->color;
        // A mosaic redaction whose mosaic came back null is painted mid grey rather than in its
        // own colour.
        if (cover.object->mosaic && cover.mosaic.isNull()) {
            solid = qRgb(128, 128, 128);
        }
        for (int y = part.top(); y <= part.bottom(); ++y) {
            // The first three bytes of each pixel are taken as red, green and blue; a fourth, when
            // present, is alpha.
            std::uint8_t* pixel = raster.scanLine(y) + qsizetype(part.left()) * channels;
            for (int x = part.left(); x <= part.right(); ++x, pixel += channels) {
                QRgb shown = solid;
                if (cover.object->mosaic && !cover.mosaic.isNull()) {
                    // Mosaic cells are counted from the whole area's top-left, not the clipped
                    // part's, so a box cut by the region keeps its grid; with block 8 and area
                    // left 100, x 117 reads mosaic column (117 - 100) / 8 = 2.
                    shown = cover.mosaic.pixel((x - cover.area.left()) / block,
                                               (y - cover.area.top()) / block);
                }
                pixel[0] = static_cast<std::uint8_t>(qRed(shown));
                pixel[1] = static_cast<std::uint8_t>(qGreen(shown));
                pixel[2] = static_cast<std::uint8_t>(qBlue(shown));
                if (channels == 4) {
                    pixel[3] = 255; // a redaction is opaque
                }
            }
        }
    }
    return met;
}

RedactionSeal::RedactionSeal(Raster& raster, const ObjectList& objects, QRect region)
    : raster_(raster), region_(region.intersected(QRect(0, 0, raster.width(), raster.height()))) {
    if (region_.isEmpty()) {
        return;
    }
    // With no redaction in the region nothing is copied, kept_ stays null, sealed() is false and
    // the destructor does nothing.
    bool any = false;
    for (const DrawObjectPtr& object : objects) {
        if (object->type == ObjectType::redact && redactionArea(*object).intersects(region_)) {
            any = true;
            break;
        }
    }
    if (!any) {
        return;
    }
    // The copy is taken before painting, since painting overwrites exactly these pixels.
    kept_ = raster.image().copy(region_);
    areas_ = paintRedactionsAsShown(raster, objects, region_);
}

RedactionSeal::~RedactionSeal() {
    if (kept_.isNull()) {
        return;
    }
    const int channels = raster_.channels();
    // Only the painted areas are written back, so changes made elsewhere in the region while
    // sealed stay, while anything written inside a redaction area is undone.
    for (const QRect& area : areas_) {
        const qsizetype bytes = qsizetype(area.width()) * channels;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            // kept_ starts at region_'s corner: with region top 40, raster row 52 is kept_ row 12.
            const std::uint8_t* from = kept_.constScanLine(y - region_.top()) +
                                       qsizetype(area.left() - region_.left()) * channels;
            std::memcpy(raster_.scanLine(y) + qsizetype(area.left()) * channels, from, bytes);
        }
    }
}

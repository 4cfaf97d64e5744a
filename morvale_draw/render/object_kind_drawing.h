#pragma once

#include "core/draw_object.h"
#include "core/geometry.h"
#include "raster/raster.h"

#include <QImage>
#include <QRect>
#include <optional>

class QPainter;
class ShownRedactions;

// How each kind of object becomes pixels: on the canvas (CanvasPainter) and
// burnt into a raster for saving, copying and flattening (rasterizeObjects).
// Both forward to the row of the object's kind; the model's side of a kind
// is core/object_kinds.h.
struct KindDrawing {
    ObjectType type;
    // For kinds drawn alike on the canvas and in saved pictures (the
    // annotation kinds): that one drawing, which drawAnnotation forwards to.
    // `mosaic` is what sample() made. Null for kinds drawn apart.
    void (*draw)(QPainter& painter, const DrawObject& object, const QImage& mosaic);
    // Paints on the canvas; `mosaic` is what sample() made of the shown picture.
    void (*paint)(QPainter& canvas, const DrawObject& object, const QImage& mosaic);
    // Burns into a raster; `mosaic` is what sample() made of the raster
    // before any object was burnt in.
    void (*burn)(Raster& raster, const DrawObject& object, const QImage& mosaic);
    // Everything the object may paint, before pen widths and smoothing.
    Edges (*paintBox)(const DrawObject& object);
    // For kinds that take colours from the picture around them: the area
    // whose surroundings are read, and what is read (from the picture as the
    // redactions of the list show it). Null otherwise.
    std::optional<QRect> (*readsAround)(const DrawObject& object);
    QImage (*sample)(const ShownRedactions& around, const DrawObject& object);
};

// The row of a kind; every kind has one (checked when the table is built).
const KindDrawing& kindDrawing(ObjectType type);

// What `object` takes from the picture around it (see KindDrawing::sample);
// a null image when it takes nothing.
QImage backgroundSample(const ShownRedactions& around, const DrawObject& object);

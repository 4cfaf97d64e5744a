#pragma once

#include "core/draw_object.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QRgb>
#include <optional>
#include <vector>

class QPainter;

// Drawing of the annotation kinds (ellipse, marker, highlighter, pen,
// redaction), shared by the canvas and by the pictures that are saved or
// copied, so both show the same thing. The caller's anti-aliasing hint
// stands, except for redactions, which always cover whole pixels.

// Draws one annotation object. A mosaic redaction fills its area with
// `mosaic` (from redactionMosaic), scaled up block by block.
void drawAnnotation(QPainter& painter, const DrawObject& object, const QImage& mosaic = {});

// The drawing of each annotation kind, for its row in the kind table
// (render/object_kind_drawing.h); drawAnnotation picks by the object's kind.
void drawEllipseObject(QPainter& painter, const DrawObject& object, const QImage& mosaic);
void drawMarkerObject(QPainter& painter, const DrawObject& object, const QImage& mosaic);
void drawStrokeObject(QPainter& painter, const DrawObject& object, const QImage& mosaic);
void drawRedactionObject(QPainter& painter, const DrawObject& object, const QImage& mosaic);

// The whole pixels a redaction covers: its box with each edge rounded.
QRect redactionArea(const DrawObject& object);

// The block colours of a mosaic redaction over `background`, one pixel per
// block, blocks laid from the area's top-left corner. Each block takes the
// mean of the pixels just outside the nearest side of the area that lies in
// the picture, along the block's own stretch of that side: no pixel inside
// the area is ever read. Mid grey when no side lies in the picture. Opaque.
QImage redactionMosaic(const QImage& background, QRect area, int block);

// What the redactions of a list show, for the mosaics among them. A mosaic
// takes its colours from the pixels just around its box; where another
// redaction covers those pixels it takes what that one shows instead (a
// solid box its colour, a mosaic its mosaic), so nothing hidden under a
// neighbour reaches it. Mosaics are made in list order: one later in the
// list is not made yet and counts as the plain grey of a mosaic with nothing
// around it. The canvas and the saved picture both take their mosaics from
// here, so they agree.
class ShownRedactions {
public:
    // Both are only referred to, and must outlive this.
    ShownRedactions(const QImage& background, const ObjectList& objects);

    // The mosaic `object` shows (null when it shows none). An object that is
    // not in the list (one being drawn) counts as lying on top of it.
    QImage mosaicOf(const DrawObject& object) const;

private:
    QImage makeMosaic(const DrawObject& object, std::size_t index) const;
    const QImage& mosaicAt(std::size_t index) const;
    // The pixel at (x, y) as the redactions show it to the mosaic at `index`.
    QRgb shownAround(int x, int y, std::size_t index) const;

    const QImage& background_;
    std::vector<const DrawObject*> redactions_; // in list order
    std::vector<QRect> areas_;
    mutable std::vector<std::optional<QImage>> mosaics_;
};

// The mosaic block of a redaction object, at least 4 pixels.
int redactionBlock(const DrawObject& object);

// White or black, whichever reads better on a marker's fill.
QColor markerNumberColor(QRgb fill);

// A smoothed path through stroke points: quadratic curves through the
// midpoints, touching the first and last points.
QPainterPath smoothedStroke(const std::vector<QPointF>& points);

#pragma once

#include "core/geometry.h"

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRgb>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

enum class ObjectType {
    line,
    arrow,
    rectangle,
    text,
    image,
    // Annotation kinds, after the first five whose indexes stay fixed.
    ellipse,     // outline in the box spanned by start and end
    marker,      // numbered disc centred on start, `size` across
    highlighter, // wide multiply stroke along `points`
    pen,         // smoothed stroke along `points`
    redact,      // box spanned by start and end, burnt in solid or as a mosaic
};

// Next id handed to a new DrawObject; one counter for the whole process, never
// reused within a run.
extern qint64 nextObjectId;

// One vector object over the background. Objects are held by shared pointer:
// the live list, history entries and running operations may all refer to one.
class DrawObject {
public:
    DrawObject(ObjectType type, QPointF start, QPointF end, QRgb color, double size,
               QString text = {}, std::optional<QByteArray> imageBytes = std::nullopt);

    DrawObject(const DrawObject&) = delete;
    DrawObject& operator=(const DrawObject&) = delete;

    qint64 id;
    ObjectType type;
    QPointF start;
    QPointF end;
    QRgb color;
    double size;
    QString text;
    // Encoded picture of an image object; shared (not copied) with clones.
    std::optional<QByteArray> imageBytes;
    // Decoded imageBytes, filled by getUiImage; a null image means not decoded.
    QImage uiImage;
    // The path of a pen or highlighter stroke, in image coordinates; start
    // and end are its first and last points.
    std::vector<QPointF> points;
    // The step a marker shows, 1 for the first; kept 1..n by renumberMarkers.
    int number = 0;
    // Text objects: the font's pixel size; the box scales with it.
    double fontSize = 48.0;
    // Redactions: a mosaic of the surroundings (block `size`) instead of a
    // solid fill in `color`.
    bool mosaic = false;
    // Arrows: a filled triangle for a head instead of two strokes.
    bool filledHead = false;
    // The outline of a pen or highlighter stroke as last drawn, so repaints
    // fill it instead of stroking the path again. Keyed on what it was made
    // from: every point (a move shifts them all, a drag adds points, a
    // straight stroke moves its last one) and the width; never copied to
    // clones.
    struct StrokeOutline {
        std::vector<QPointF> points;
        double width = -1;
        QPainterPath outline;
    };
    mutable StrokeOutline strokeOutline;

    Edges boundingRect() const;
    bool hitTest(QPointF point) const;
    void move(QPointF delta);
    std::shared_ptr<DrawObject> clone() const;
    QString autoName() const;

    // The decoded picture, decoding imageBytes on first use. A null image when
    // there are no bytes; throws EditorError when the bytes do not decode.
    QImage getUiImage();
};

using DrawObjectPtr = std::shared_ptr<DrawObject>;
using ObjectList = std::vector<DrawObjectPtr>;

// The topmost object (last in the list) hit at a point, or null.
DrawObjectPtr topmostHit(const ObjectList& objects, QPointF point);

double distanceToSegment(QPointF p, QPointF a, QPointF b);
QString colorName(QRgb color);

#include "core/object_kinds.h"

#include "core/annotation_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Labels and texts are cut by UTF-16 code units, which QString counts.
QString cutTo20(const QString& text) {
    constexpr qsizetype limit = 20;
    if (text.size() > limit) {
        return text.left(limit) + QStringLiteral("...");
    }
    return text;
}

Edges spanned(const DrawObject& object) {
    return Edges::fromPoints(object.start, object.end);
}

// Hit inside the box, left and top inclusive, right and bottom exclusive.
bool insideBox(const DrawObject& object, QPointF p) {
    const Edges box = object.boundingRect();
    return box.left <= p.x() && p.x() < box.right && box.top <= p.y() && p.y() < box.bottom;
}

double tolerance(const DrawObject& object) {
    return object.size + 8;
}

void moveAll(DrawObject& object, QPointF delta) {
    object.start += delta;
    object.end += delta;
    for (QPointF& point : object.points) {
        point += delta;
    }
}

QString colored(const DrawObject& object, const char* kind) {
    return colorName(object.color) + QLatin1Char(' ') + QLatin1String(kind);
}

// ---- Segments: line and arrow.
Edges segmentBounds(const DrawObject& o) {
    return spanned(o).grown(o.size + 10);
}
bool segmentHit(const DrawObject& o, QPointF p) {
    return distanceToSegment(p, o.start, o.end) < tolerance(o);
}

// ---- Rectangle: only the outline is hit, not the inside.
Edges rectangleBounds(const DrawObject& o) {
    return spanned(o).grown(o.size);
}
bool rectangleHit(const DrawObject& o, QPointF p) {
    const double t = tolerance(o);
    const Edges r = spanned(o);
    const bool inVerticalBand = r.top - t <= p.y() && p.y() <= r.bottom + t;
    const bool inHorizontalBand = r.left - t <= p.x() && p.x() <= r.right + t;
    return (std::abs(p.x() - r.left) < t && inVerticalBand) ||
           (std::abs(p.x() - r.right) < t && inVerticalBand) ||
           (std::abs(p.y() - r.top) < t && inHorizontalBand) ||
           (std::abs(p.y() - r.bottom) < t && inHorizontalBand);
}

// ---- Text.
Edges textBounds(const DrawObject& o) {
    // 24 pixels a character and a 56-pixel line at 48 px, scaled with the font.
    const double scale = o.fontSize / 48.0;
    const double width = std::max(static_cast<double>(o.text.size()) * 24.0, 48.0) * scale;
    return {o.start.x(), o.start.y(), o.start.x() + width, o.start.y() + 56.0 * scale};
}
QString textName(const DrawObject& o) {
    return QStringLiteral("Text: ") + cutTo20(o.text);
}

// ---- Image and redaction: the box spanned, not grown.
QString imageName(const DrawObject& o) {
    return QStringLiteral("Image: ") +
           cutTo20(o.text.isEmpty() ? QStringLiteral("AI Image") : o.text);
}
// A redaction proposed for a found secret names the rule that found it.
QString redactionName(const DrawObject& o) {
    const QString kind =
        o.mosaic ? QStringLiteral("Redaction (mosaic)") : QStringLiteral("Redaction");
    return o.text.isEmpty() ? kind : kind + QStringLiteral(": ") + cutTo20(o.text);
}

// ---- Ellipse: like the rectangle, only the outline is hit.
bool ellipseHit(const DrawObject& o, QPointF p) {
    return distanceToEllipseOutline(p, spanned(o)) < tolerance(o);
}

// ---- Marker: a disc `size` across, centred on start.
Edges markerBounds(const DrawObject& o) {
    const double radius = o.size / 2;
    return {o.start.x() - radius, o.start.y() - radius, o.start.x() + radius, o.start.y() + radius};
}
bool markerHit(const DrawObject& o, QPointF p) {
    return distance(p, o.start) <= o.size / 2;
}
QString markerName(const DrawObject& o) {
    return QStringLiteral("Marker %1").arg(o.number);
}

// ---- Strokes: pen and highlighter.
Edges strokeBounds(const DrawObject& o) {
    return boundsOfPoints(o.points).grown(o.size / 2 + 4);
}
bool strokeHit(const DrawObject& o, QPointF p) {
    return distanceToPolyline(p, o.points) < o.size / 2 + 8;
}

// In the order of ObjectType.
constexpr std::array<ObjectKindRow, objectKindCount> kindRows{{
    {ObjectType::line, segmentBounds, segmentHit, moveAll,
     [](const DrawObject& o) { return colored(o, "Line"); }, true, false},
    {ObjectType::arrow, segmentBounds, segmentHit, moveAll,
     [](const DrawObject& o) { return colored(o, "Arrow"); }, true, false},
    {ObjectType::rectangle, rectangleBounds, rectangleHit, moveAll,
     [](const DrawObject& o) { return colored(o, "Rectangle"); }, true, false},
    {ObjectType::text, textBounds, insideBox, moveAll, textName, true, false},
    {ObjectType::image, spanned, insideBox, moveAll, imageName, true, false},
    {ObjectType::ellipse, rectangleBounds, ellipseHit, moveAll,
     [](const DrawObject& o) { return colored(o, "Ellipse"); }, true, false},
    {ObjectType::marker, markerBounds, markerHit, moveAll, markerName, false, false},
    {ObjectType::highlighter, strokeBounds, strokeHit, moveAll,
     [](const DrawObject& o) { return colored(o, "Highlighter"); }, false, true},
    {ObjectType::pen, strokeBounds, strokeHit, moveAll,
     [](const DrawObject& o) { return colored(o, "Pen"); }, false, true},
    {ObjectType::redact, spanned, insideBox, moveAll, redactionName, true, false},
}};

constexpr bool rowsInKindOrder() {
    for (std::size_t index = 0; index < kindRows.size(); ++index) {
        if (std::size_t(kindRows[index].type) != index) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInKindOrder(), "every kind of object has its row, in the order of ObjectType");

} // namespace

const ObjectKindRow& kindRow(ObjectType type) {
    return kindRows[std::size_t(type)];
}

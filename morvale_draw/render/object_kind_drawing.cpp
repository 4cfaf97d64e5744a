/*
 * Fills the table of per-kind drawing functions and looks up rows by kind. For line, arrow,
 * rectangle, text and image, paint and burn are separate functions; for the remaining kinds both
 * go through drawAnnotation. Only the redaction row reads the picture around it, and only for a
 * mosaic. A static_assert checks at compile time that row n describes kind n, which lets
 * kindDrawing index by the enum value.
 */
#include "render/object_kind_drawing.h"

#include "core/object_kinds.h"
#include "render/annotation_drawing.h"
#include "render/kind_drawing_parts.h"

#include <QPainter>
#include <array>

namespace {

using namespace kind_parts;

Edges boundingBox(const DrawObject& object) {
    return object.boundingRect();
}

// For five characters at font size 48, the box reaches at least 240 pixels right of its left edge
// and 72 below its top; a larger stored box is kept as it is.
Edges textPaintBox(const DrawObject& object) {
    Edges box = object.boundingRect();
    // The box allows 24 pixels a character at 48 px; wide glyphs reach
    // further, so be generous: a whole em for every character.
    const double em = object.fontSize;
    box.right = std::max(box.right, box.left + em * static_cast<double>(object.text.size()));
    box.bottom = std::max(box.bottom, box.top + em * 1.5);
    return box;
}

// The annotation kinds look the same on the canvas as in saved pictures.
void paintDrawn(QPainter& canvas, const DrawObject& object, const QImage& mosaic) {
    drawAnnotation(canvas, object, mosaic);
}

// A plain redaction reads nothing around it; a mosaic reads the same area it redacts.
std::optional<QRect> mosaicArea(const DrawObject& object) {
    if (!object.mosaic) {
        return std::nullopt;
    }
    return redactionArea(object);
}

QImage mosaicOf(const ShownRedactions& around, const DrawObject& object) {
    return around.mosaicOf(object);
}

// In the order of ObjectType.
constexpr std::array<KindDrawing, objectKindCount> kindDrawings{{
    {ObjectType::line, nullptr, paintLine, burnLine, boundingBox, nullptr, nullptr},
    {ObjectType::arrow, nullptr, paintArrow, burnArrow, boundingBox, nullptr, nullptr},
    {ObjectType::rectangle, nullptr, paintRectangle, burnRectangle, boundingBox, nullptr, nullptr},
    {ObjectType::text, nullptr, paintText, burnText, textPaintBox, nullptr, nullptr},
    {ObjectType::image, nullptr, paintImage, burnImage, boundingBox, nullptr, nullptr},
    {ObjectType::ellipse, drawEllipseObject, paintDrawn, burnDrawn, boundingBox, nullptr, nullptr},
    {ObjectType::marker, drawMarkerObject, paintDrawn, burnDrawn, boundingBox, nullptr, nullptr},
    {ObjectType::highlighter, drawStrokeObject, paintDrawn, burnDrawn, boundingBox, nullptr,
     nullptr},
    {ObjectType::pen, drawStrokeObject, paintDrawn, burnDrawn, boundingBox, nullptr, nullptr},
    {ObjectType::redact, drawRedactionObject, paintDrawn, burnDrawn, boundingBox, mosaicArea,
     mosaicOf},
}};

// Evaluated at compile time: it fails as soon as any row's type differs from its index.
constexpr bool rowsInKindOrder() {
    for (std::size_t index = 0; index < kindDrawings.size(); ++index) {
        if (std::size_t(kindDrawings[index].type) != index) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInKindOrder(),
              "every kind of object has its drawing, in the order of ObjectType");

} // namespace

const KindDrawing& kindDrawing(ObjectType type) {
    // Indexes by the enum value directly; this is correct only because the static_assert above
    // keeps the rows in kind order.
    return kindDrawings[std::size_t(type)];
}

QImage backgroundSample(const ShownRedactions& around, const DrawObject& object) {
    const KindDrawing& row = kindDrawing(object.type);
    // Both pointers must be set and readsAround must yield an area. Otherwise the null image
    // returned here is what paint or burn receive as their mosaic.
    if (!row.readsAround || !row.sample || !row.readsAround(object)) {
        return {};
    }
    return row.sample(around, object);
}

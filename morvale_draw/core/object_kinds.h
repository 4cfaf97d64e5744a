#pragma once

#include "core/draw_object.h"
#include "core/geometry.h"

#include <QPointF>
#include <QString>
#include <array>
#include <cstddef>

// How many kinds of object there are; tables with a row per kind are this long.
inline constexpr std::size_t objectKindCount = std::size_t(ObjectType::redact) + 1;

// What the model knows of one kind of object: its box, what a pointer hits,
// how it moves and how the object panel names it. DrawObject's boundingRect,
// hitTest, move and autoName forward to the row of the object's kind; the
// drawing of each kind is render/object_kind_drawing.h. A new kind is a value
// in ObjectType and a row in each of the two tables.
struct ObjectKindRow {
    ObjectType type;
    Edges (*bounds)(const DrawObject& object);
    bool (*hitTest)(const DrawObject& object, QPointF point);
    void (*move)(DrawObject& object, QPointF delta);
    QString (*name)(const DrawObject& object);
    // The select tool grabs the object by its start and end squares.
    bool endpointHandles;
    // A freehand stroke along `points` (pen, highlighter).
    bool strokePath;
};

// The row of a kind; every kind has one (checked when the table is built).
const ObjectKindRow& kindRow(ObjectType type);

// Whether the select tool grabs this kind by its start and end squares.
// Markers and strokes are moved as a whole.
inline bool hasEndpointHandles(ObjectType type) {
    return kindRow(type).endpointHandles;
}

// Pen and highlighter strokes.
inline bool isStrokePath(ObjectType type) {
    return kindRow(type).strokePath;
}

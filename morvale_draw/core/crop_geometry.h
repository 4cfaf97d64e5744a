#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <array>
#include <optional>

// The rectangle the crop tool chooses, in whole image pixels, always inside
// the picture; and what a drag on it changes.
namespace crop {

// What a press on the chosen rectangle grabs: one of its eight handles, or
// the inside, which moves it.
enum class Grip { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight, inside };

// The rectangle between two points of a drag, edges rounded to whole pixels
// and kept inside a picture of `bounds`. Empty when they round together.
QRect fromDrag(QPointF a, QPointF b, QSize bounds);

// Where the eight handles sit: corners and edge midpoints, in image
// coordinates, in the order of Grip.
std::array<QPointF, 8> handlePoints(const QRect& rect);

// What a press at `point` grabs, handles first (within `grabRadius`), then
// the inside; none outside.
std::optional<Grip> gripAt(const QRect& rect, QPointF point, double grabRadius);

// The rectangle after dragging `grip` of `start` by `delta` (image units),
// inside `bounds`. An edge dragged past the opposite one turns the rectangle
// over; moving keeps the size and stops at the picture's edges.
QRect dragged(const QRect& start, Grip grip, QPointF delta, QSize bounds);

} // namespace crop

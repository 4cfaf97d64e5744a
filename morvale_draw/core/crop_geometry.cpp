/*
 * Turns drags in image coordinates into crop rectangles of whole pixels, clamped to the picture.
 * fromDrag makes a new rectangle from two points. gripAt decides what a press grabs, using the
 * handle positions from handlePoints. dragged then applies the drag's delta to that grip, starting
 * from the rectangle the drag began with. All rounding goes through roundHalfAway, and every
 * resize ends in fromEdges, which puts swapped edges back in order.
 */
#include "core/crop_geometry.h"

#include "core/geometry.h"

#include <algorithm>

namespace crop {

namespace {

// The limit is the picture's width or height, so an edge may sit on the far border. For example,
// 1920.6 rounds to 1921 and is clamped to 1920, and -3.2 becomes 0.
int clampedEdge(double value, int limit) {
    return std::clamp(roundHalfAway(value), 0, limit);
}

// Right and bottom are exclusive edges, while QRect's bottom-right corner is inclusive, hence the
// -1. Sorting the edges makes a drag in any direction give the same rectangle. Equal edges give an
// empty rectangle: left 10 and right 10 give width 0.
QRect fromEdges(int left, int top, int right, int bottom) {
    return QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                 QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
}

} // namespace

QRect fromDrag(QPointF a, QPointF b, QSize bounds) {
    return fromEdges(clampedEdge(a.x(), bounds.width()), clampedEdge(a.y(), bounds.height()),
                     clampedEdge(b.x(), bounds.width()), clampedEdge(b.y(), bounds.height()));
}

std::array<QPointF, 8> handlePoints(const QRect& rect) {
    const double left = rect.x();
    const double top = rect.y();
    // These are the exclusive edges, so the handles sit on the outer border of the last pixel
    // column and row.
    const double right = rect.x() + rect.width();
    const double bottom = rect.y() + rect.height();
    const double middleX = (left + right) / 2;
    const double middleY = (top + bottom) / 2;
    return {QPointF(left, middleY),   QPointF(right, middleY), QPointF(middleX, top),
            QPointF(middleX, bottom), QPointF(left, top),      QPointF(right, top),
            QPointF(left, bottom),    QPointF(right, bottom)};
}

std::optional<Grip> gripAt(const QRect& rect, QPointF point, double grabRadius) {
    if (rect.isEmpty()) {
        return std::nullopt;
    }
    const std::array<QPointF, 8> handles = handlePoints(rect);
    // Corners before edges: on a small rectangle they overlap.
    static constexpr std::array<int, 8> order{4, 5, 6, 7, 0, 1, 2, 3};
    for (const int index : order) {
        const QPointF d = point - handles[static_cast<std::size_t>(index)];
        // This is a Chebyshev distance, so each handle grabs a square of side 2 * grabRadius
        // around it.
        if (std::max(std::abs(d.x()), std::abs(d.y())) <= grabRadius) {
            // The handles come in the order of Grip's enumerators, so the index casts straight to
            // the grip.
            return static_cast<Grip>(index);
        }
    }
    // Tested as a QRectF, so the inside reaches the exclusive right and bottom edges where the
    // handles are drawn.
    if (QRectF(rect).contains(point)) {
        return Grip::inside;
    }
    return std::nullopt;
}

QRect dragged(const QRect& start, Grip grip, QPointF delta, QSize bounds) {
    const int dx = roundHalfAway(delta.x());
    const int dy = roundHalfAway(delta.y());
    int left = start.x();
    int top = start.y();
    int right = start.x() + start.width();
    int bottom = start.y() + start.height();
    if (grip == Grip::inside) {
        // Only the top-left corner is clamped, which keeps the size. For example, in a picture 100
        // wide, a rectangle at x 60 and 30 wide dragged by 25 stops at x 70. When the rectangle is
        // wider than the picture, max pins the corner at 0 and intersected trims the rest.
        const int x = std::clamp(left + dx, 0, std::max(0, bounds.width() - start.width()));
        const int y = std::clamp(top + dy, 0, std::max(0, bounds.height() - start.height()));
        return QRect(x, y, start.width(), start.height()).intersected(QRect(QPoint(), bounds));
    }
    const bool movesLeft = grip == Grip::left || grip == Grip::topLeft || grip == Grip::bottomLeft;
    const bool movesRight =
        grip == Grip::right || grip == Grip::topRight || grip == Grip::bottomRight;
    const bool movesTop = grip == Grip::top || grip == Grip::topLeft || grip == Grip::topRight;
    const bool movesBottom =
        grip == Grip::bottom || grip == Grip::bottomLeft || grip == Grip::bottomRight;
    // Each edge is clamped to the picture on its own. An edge carried past its opposite is set
    // right by fromEdges: left 10 and right 50 dragged by +60 on the left become 50..70.
    if (movesLeft) {
        left = std::clamp(left + dx, 0, bounds.width());
    }
    if (movesRight) {
        right = std::clamp(right + dx, 0, bounds.width());
    }
    if (movesTop) {
        top = std::clamp(top + dy, 0, bounds.height());
    }
    if (movesBottom) {
        bottom = std::clamp(bottom + dy, 0, bounds.height());
    }
    return fromEdges(left, top, right, bottom);
}

} // namespace crop

/*
 * Measures how far a point lies from an ellipse outline or from a polyline, and finds the box
 * around a set of points. Both distances come down to the shortest of many segment distances from
 * distanceToSegment, so hit tests on curves and strokes share one routine.
 */
#include "core/annotation_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

double distanceToEllipseOutline(QPointF p, const Edges& box) {
    const QPointF center((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    // A fine polygon: at the largest sizes on a 5K picture its chords stray
    // from the curve by well under a pixel.
    constexpr int steps = 256;
    double best = std::numeric_limits<double>::infinity();
    // The walk starts at angle zero, the rightmost point of the ellipse, and step 256 lands back
    // on it, so the polygon closes. For a box of zero width rx is 0, so every vertex lies on the
    // vertical centre line and the distance is measured to that line.
    QPointF previous(center.x() + rx, center.y());
    for (int i = 1; i <= steps; ++i) {
        const double angle = 2 * std::numbers::pi * i / steps;
        const QPointF next(center.x() + rx * std::cos(angle), center.y() + ry * std::sin(angle));
        best = std::min(best, distanceToSegment(p, previous, next));
        previous = next;
    }
    return best;
}

double distanceToPolyline(QPointF p, const std::vector<QPointF>& points) {
    if (points.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    if (points.size() == 1) {
        return distance(p, points.front());
    }
    double best = std::numeric_limits<double>::infinity();
    // Each consecutive pair of points is one segment. Three points give two segments, and the
    // nearer of them wins.
    for (std::size_t i = 1; i < points.size(); ++i) {
        best = std::min(best, distanceToSegment(p, points[i - 1], points[i]));
    }
    return best;
}

Edges boundsOfPoints(const std::vector<QPointF>& points) {
    if (points.empty()) {
        return {};
    }
    // The box is seeded with the first point rather than with infinities, so every edge is a real
    // coordinate. Visiting that point again in the loop changes nothing.
    Edges box{points.front().x(), points.front().y(), points.front().x(), points.front().y()};
    for (const QPointF point : points) {
        box.left = std::min(box.left, point.x());
        box.top = std::min(box.top, point.y());
        box.right = std::max(box.right, point.x());
        box.bottom = std::max(box.bottom, point.y());
    }
    return box;
}

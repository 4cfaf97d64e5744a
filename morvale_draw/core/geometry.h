#pragma once

#include <QPointF>
#include <QRectF>
#include <cmath>

// Image coordinates and sizes round to the nearest integer, halves away from
// zero (std::round's rule, unlike qRound's for negative halves).
inline int roundHalfAway(double value) {
    return static_cast<int>(std::lround(value));
}

// Edges of an axis-aligned rectangle as doubles; unlike QRectF it keeps
// left/top/right/bottom exactly as computed, with no width/height round trip.
struct Edges {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static Edges fromPoints(QPointF a, QPointF b) {
        return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                std::max(a.y(), b.y())};
    }

    Edges grown(double d) const { return {left - d, top - d, right + d, bottom + d}; }
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    QRectF toRectF() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }

    friend bool operator==(const Edges&, const Edges&) = default;
};

inline double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

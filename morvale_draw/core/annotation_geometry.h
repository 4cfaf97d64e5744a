#pragma once

#include "core/draw_object.h"
#include "core/geometry.h"

#include <QPointF>
#include <vector>

// Geometry of the annotation kinds (ellipse, marker, highlighter, pen,
// redaction) that DrawObject's bounding box and hit test build on.

// Distance from p to the outline of the ellipse inscribed in `box`; a box of
// no width or height measures to its centre line.
double distanceToEllipseOutline(QPointF p, const Edges& box);

// Distance from p to the polyline through `points`; to the one point when
// there is only one. Infinite for no points.
double distanceToPolyline(QPointF p, const std::vector<QPointF>& points);

// The smallest box holding every point; a box at (0, 0) for no points.
Edges boundsOfPoints(const std::vector<QPointF>& points);

#pragma once

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <algorithm>

struct Placement {
    QPointF start;
    QPointF end;
};

// A picture of `picture` size centred on a canvas of `canvas` size, scaled
// to 80 % of the canvas in the tighter direction; without `enlarge` a
// smaller picture keeps its own size. Not rounded.
inline Placement placeOnCanvas(QSize canvas, QSize picture, bool enlarge) {
    const double width = canvas.width();
    const double height = canvas.height();
    double scale = std::min(0.8 * width / picture.width(), 0.8 * height / picture.height());
    if (!enlarge) {
        scale = std::clamp(scale, 0.0, 1.0);
    }
    const QPointF half(picture.width() * scale / 2, picture.height() * scale / 2);
    const QPointF centre(width / 2, height / 2);
    return {centre - half, centre + half};
}

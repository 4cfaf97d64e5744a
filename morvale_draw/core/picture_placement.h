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
// so that its larger relative side fills `fraction` of the canvas; without
// `enlarge` a smaller picture keeps its own size. Not rounded.
inline Placement placeCentred(QSizeF canvas, QSizeF picture, double fraction, bool enlarge) {
    double scale = std::min(fraction * canvas.width() / picture.width(),
                            fraction * canvas.height() / picture.height());
    if (!enlarge) {
        scale = std::clamp(scale, 0.0, 1.0);
    }
    const QPointF half(picture.width() * scale / 2, picture.height() * scale / 2);
    const QPointF centre(canvas.width() / 2, canvas.height() / 2);
    return {centre - half, centre + half};
}

// Pasted and captured pictures: 80 % of the canvas in the tighter direction.
inline Placement placeOnCanvas(QSize canvas, QSize picture, bool enlarge) {
    return placeCentred(QSizeF(canvas), QSizeF(picture), 0.8, enlarge);
}

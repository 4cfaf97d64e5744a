#pragma once

#include "render/canvas_painter.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSize>
#include <QTransform>
#include <cstddef>
#include <optional>

// Keeps the settled part of the canvas (CanvasPainter::paintSettled: the
// checkerboard, the background, the finished objects and the selection
// marks) as one picture at the view's device pixels. A frame that changes
// none of it copies that picture and paints only the live part over it, so a
// hover or a brush stroke over a picture with hundreds of marks costs about
// what it costs over a bare one.
//
// The picture is drawn whole again when anything it was drawn from differs
// (Key), and in part where the background's pixels changed
// (invalidateArea), which is how brush strokes reach it: a highlighter or a
// redaction over that area is drawn again over the new pixels, as on a view
// without the cache. An object being dragged and every object above it are
// painted live, so the picture never shows it at its old place and the
// stacking stays as it is.
class CanvasLayerCache {
public:
    struct Key {
        // Moves on whenever the finished objects, the selection or the
        // background as a whole may have changed.
        quint64 objectsVersion = 0;
        // The object a drag is changing: it and those above it are live.
        std::optional<qint64> liveObjectId;
        // From image to logical view coordinates.
        QTransform transform;
        // The view's logical size, and device pixels per logical pixel.
        QSize viewSize;
        qreal devicePixelRatio = 1.0;
        // Which background picture: another one has other pixels.
        const uchar* imageBits = nullptr;
        QSize imageSize;
        // Moves on when reduced copies of the background become ready.
        quint64 levelsVersion = 0;

        bool operator==(const Key& other) const = default;
    };

    // The background changed in this area of the view (logical coordinates):
    // the next frame draws the picture there again.
    void invalidateArea(const QRect& viewArea);
    // Forgets the picture and lets go of its buffer.
    void release();

    // Paints a frame through `target`, whose world transform is the identity
    // and whose clip decides what is painted: the picture, brought up to
    // date first, then the live part under key.transform.
    void paint(QPainter& target, const CanvasPainter& canvas, const Key& key);

    // How often the picture was drawn whole, and how often in part.
    int wholeRenders() const { return wholeRenders_; }
    int areaRenders() const { return areaRenders_; }

private:
    // Points the picture at a buffer of at least this many device pixels.
    void resizeLayer(QSize device);
    void render(const QRegion& area, const CanvasPainter& canvas, const QTransform& transform,
                std::size_t end, QPainter::RenderHints hints);

    // The buffer, and the picture as a view of its top-left part.
    QImage storage_;
    QImage layer_;
    std::optional<Key> key_;
    QRegion stale_;
    int wholeRenders_ = 0;
    int areaRenders_ = 0;
};

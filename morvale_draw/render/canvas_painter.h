#pragma once

#include "core/draw_object.h"
#include "core/tool.h"
#include "render/display_levels.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QSize>
#include <cstddef>
#include <optional>
#include <vector>

class QPainter;
class ShownRedactions;

// Paints the canvas in image coordinates (one unit per background pixel): the
// checkerboard, the background, every object with the selection marks right
// after the selected one, the shape preview and the brush outline. It is made
// anew for every repaint from the editor's current values and keeps nothing.
// Nothing is clipped to the image; the caller's clip decides.
struct CanvasPainter {
    const QImage& image;
    const ObjectList& objects;
    std::optional<qint64> selectedId;
    std::optional<Tool> previewTool;
    std::optional<QPointF> dragStart;
    std::optional<QPointF> dragCurrent;
    QRgb color;
    double strokeWidth;
    std::optional<QPointF> brushCursor;
    double brushRadius;
    double zoom;
    // An annotation being drawn (ellipse, stroke, redaction), painted on top
    // exactly as it will be made.
    const DrawObject* pending = nullptr;
    // The crop tool's rectangle: the rest of the picture is dimmed, and its
    // eight handles drawn.
    std::optional<QRect> cropRect = std::nullopt;
    // Reduced copies of `image`, drawn from below 100 %; without them a
    // reduced view averages the image itself.
    DisplayLevels* levels = nullptr;
    // The arrow preview's head is filled, as the arrow being drawn will be.
    bool filledArrowHead = false;
    // Objects selected together with selectedId (found secrets' redactions).
    std::vector<qint64> alsoSelected = {};

    void paint(QPainter& canvas, QSize size) const;
    // paint() in two parts, so that a cache may keep the first while only the
    // second changes. The settled part: the checkerboard, the background and
    // the objects before `end`, each with its selection marks.
    void paintSettled(QPainter& canvas, QSize size, std::size_t end) const;
    // The live part, over it: the objects from `begin` on, the shape preview,
    // the annotation being drawn, the brush outline and the crop overlay.
    void paintLive(QPainter& canvas, QSize size, std::size_t begin) const;
    // The objects from `begin` up to `end`, each with its selection marks.
    void paintObjects(QPainter& canvas, std::size_t begin, std::size_t end) const;
    static void paintCropOverlay(QPainter& canvas, QSize size, const QRect& crop, double zoom);

    static void paintCheckerboard(QPainter& canvas, QSize size);
    // The background: sharp squares from 100 % up, every pixel's share below.
    static void paintBackground(QPainter& canvas, const QImage& image, DisplayLevels* levels);
    // Off, the background is drawn below 100 % as it was before reduced
    // views averaged it (nearest sampling): the reference the stroke
    // benchmark measures against. Always on in the program.
    static inline bool averageReducedViews = true;
    // `background` is what a mosaic redaction takes its colours from; the
    // object is painted as if no other redaction lay beside it.
    static void paintObject(QPainter& canvas, const DrawObject& object,
                            const QImage& background = {});
    // `around`: the picture as the redactions of the list show it.
    static void paintObject(QPainter& canvas, const DrawObject& object,
                            const ShownRedactions& around);
    static void paintSelectionMarks(QPainter& canvas, const DrawObject& object);
    // Everything an object may paint, with room to spare, in image
    // coordinates: objects outside the area being repainted are skipped.
    static QRectF paintBounds(const DrawObject& object);
    // Everything the brush outline around `center` may touch, in image
    // coordinates, anti-aliasing included: what must be repainted when it moves.
    static QRectF brushOutlineBounds(QPointF center, double radius, double zoom);
};

#include "render/canvas_painter.h"

#include "core/crop_geometry.h"
#include "core/object_kinds.h"
#include "core/palette.h"
#include "render/annotation_drawing.h"
#include "render/kind_drawing_parts.h"
#include "render/object_drawing.h"
#include "render/object_kind_drawing.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb checkerDark = 0xFF999999;
constexpr QRgb checkerLight = 0xFFCCCCCC;

QPen strokePen(QRgb color, double width) {
    QPen pen{QColor::fromRgba(color)};
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    // Saved pictures draw a rectangle as four round-capped lines, so its
    // corners are round there; Qt's default bevel would cut them off here.
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The brush outline's two rings are this many screen pixels wide.
constexpr double outerRingWidth = 2.5;
constexpr double innerRingWidth = 1.0;

// The crop handles are squares this many screen pixels wide.
constexpr double cropHandleScreenPixels = 9.0;

double ringZoom(double zoom) {
    return zoom > 0 ? zoom : 1.0;
}

void setStroke(QPainter& canvas, QRgb color, double width) {
    canvas.setPen(strokePen(color, width));
    canvas.setBrush(Qt::NoBrush);
}

// The shapes, from their two points; the shape preview draws them too.
void strokeLine(QPainter& canvas, QPointF start, QPointF end, QRgb color, double width) {
    setStroke(canvas, color, width);
    canvas.drawLine(start, end);
}

// An open head is two strokes with the shaft's pen; a filled head is the
// triangle of the tip and the barb ends, with the shaft stopping at its base
// so that the round cap does not blunt the point.
void drawArrow(QPainter& canvas, QPointF start, QPointF end, QRgb color, double width,
               bool filled) {
    setStroke(canvas, color, width);
    const auto [b1, b2] = arrowBarbs(start, end, width);
    if (!filled) {
        canvas.drawLine(start, end);
        canvas.drawLine(end, b1);
        canvas.drawLine(end, b2);
        return;
    }
    const QPointF base = (b1 + b2) / 2;
    const QPointF shaft = end - start;
    const QPointF headDepth = end - base;
    // The shaft shows only where it is longer than the head.
    if (QPointF::dotProduct(shaft, shaft) > QPointF::dotProduct(headDepth, headDepth)) {
        canvas.drawLine(start, base);
    }
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(QColor::fromRgba(color));
    const QPointF head[] = {end, b1, b2};
    canvas.drawPolygon(head, 3);
}

void strokeArrow(QPainter& canvas, QPointF start, QPointF end, QRgb color, double width) {
    drawArrow(canvas, start, end, color, width, false);
}

void strokeFilledArrow(QPainter& canvas, QPointF start, QPointF end, QRgb color, double width) {
    drawArrow(canvas, start, end, color, width, true);
}

void strokeRectangle(QPainter& canvas, QPointF start, QPointF end, QRgb color, double width) {
    setStroke(canvas, color, width);
    canvas.drawRect(Edges::fromPoints(start, end).toRectF());
}

} // namespace

void CanvasPainter::paintCheckerboard(QPainter& canvas, QSize size) {
    constexpr int cell = 10;
    // Cells of the grid anchored at the origin, cut at the right and bottom edges.
    int firstColumn = 0;
    int firstRow = 0;
    int endColumn = (size.width() + cell - 1) / cell;
    int endRow = (size.height() + cell - 1) / cell;
    // Only the cells inside the clip: a 5K picture has about 150,000 of them,
    // and a zoomed view shows a fraction.
    if (canvas.hasClipping()) {
        const QRect clip = canvas.clipBoundingRect().toAlignedRect();
        firstColumn = std::max(firstColumn, clip.left() / cell);
        firstRow = std::max(firstRow, clip.top() / cell);
        endColumn = std::min(endColumn, clip.right() / cell + 1);
        endRow = std::min(endRow, clip.bottom() / cell + 1);
    }
    if (firstColumn >= endColumn || firstRow >= endRow) {
        return;
    }
    // One pixel per cell, enlarged without smoothing: one scaled image draw
    // instead of a fill per cell, which at low zoom cost more than the picture.
    QImage cells(endColumn - firstColumn, endRow - firstRow, QImage::Format_ARGB32_Premultiplied);
    for (int row = firstRow; row < endRow; ++row) {
        auto* line = reinterpret_cast<QRgb*>(cells.scanLine(row - firstRow));
        for (int column = firstColumn; column < endColumn; ++column) {
            const bool odd = (column + row) % 2 == 1;
            line[column - firstColumn] = odd ? checkerDark : checkerLight;
        }
    }
    // The last column and row stop at the picture's edge: only the picture
    // has a checkerboard behind it, and the area around it stays plain.
    const double left = firstColumn * cell;
    const double top = firstRow * cell;
    const double right = std::min<double>(endColumn * cell, size.width());
    const double bottom = std::min<double>(endRow * cell, size.height());
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF target(QPointF(left, top), QPointF(right, bottom));
    const QRectF source(0, 0, (right - left) / cell, (bottom - top) / cell);
    canvas.drawImage(target, cells, source);
    canvas.restore();
}

void CanvasPainter::paintBackground(QPainter& canvas, const QImage& image, DisplayLevels* levels) {
    const QTransform device = canvas.deviceTransform();
    const double scale = std::min(device.m11(), device.m22());
    const bool upright = device.m12() == 0 && device.m21() == 0;
    canvas.save();
    if (!upright || scale >= 0.999 || image.isNull() || !averageReducedViews) {
        // Each pixel a sharp square.
        canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
        canvas.drawImage(QPointF(0, 0), image);
    } else {
        const int n = levels ? levels->levelFor(image, scale) : 0;
        const double factor = std::ldexp(1.0, n);
        if (scale * factor > 0.34) {
            DisplayLevels::drawAveraged(canvas, n == 0 ? image : levels->level(n), factor,
                                        image.size());
        } else {
            // Levels not made yet, and far out: smoothed, until they are.
            canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
            canvas.drawImage(QPointF(0, 0), image);
        }
    }
    canvas.restore();
}

void kind_parts::paintLine(QPainter& canvas, const DrawObject& object, const QImage&) {
    strokeLine(canvas, object.start, object.end, object.color, object.size);
}

void kind_parts::paintArrow(QPainter& canvas, const DrawObject& object, const QImage&) {
    drawArrow(canvas, object.start, object.end, object.color, object.size, object.filledHead);
}

void kind_parts::paintRectangle(QPainter& canvas, const DrawObject& object, const QImage&) {
    strokeRectangle(canvas, object.start, object.end, object.color, object.size);
}

void kind_parts::paintText(QPainter& canvas, const DrawObject& object, const QImage&) {
    drawTextObject(canvas, object.start, object.text, QColor::fromRgba(object.color),
                   object.fontSize);
}

void kind_parts::paintImage(QPainter& canvas, const DrawObject& object, const QImage&) {
    if (object.uiImage.isNull()) {
        return;
    }
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.drawImage(Edges::fromPoints(object.start, object.end).toRectF(), object.uiImage,
                     QRectF(object.uiImage.rect()));
    canvas.restore();
}

void CanvasPainter::paintObject(QPainter& canvas, const DrawObject& object,
                                const QImage& background) {
    const ObjectList alone;
    paintObject(canvas, object, ShownRedactions(background, alone));
}

void CanvasPainter::paintObject(QPainter& canvas, const DrawObject& object,
                                const ShownRedactions& around) {
    kindDrawing(object.type).paint(canvas, object, backgroundSample(around, object));
}

void CanvasPainter::paintSelectionMarks(QPainter& canvas, const DrawObject& object) {
    const QColor blue = QColor::fromRgba(palette::blue);
    canvas.setBrush(Qt::NoBrush);
    QPen outline(blue);
    outline.setWidthF(1);
    canvas.setPen(outline);
    canvas.drawRect(object.boundingRect().toRectF());

    if (!hasEndpointHandles(object.type)) {
        return;
    }
    QPen handleBorder(Qt::white);
    handleBorder.setWidthF(1.5);
    for (const QPointF point : {object.start, object.end}) {
        const QRectF square(point - QPointF(5, 5), point + QPointF(5, 5));
        canvas.fillRect(square, blue);
        canvas.setPen(handleBorder);
        canvas.drawRect(square);
    }
}

void CanvasPainter::paint(QPainter& canvas, QSize size) const {
    paintSettled(canvas, size, objects.size());
    paintLive(canvas, size, objects.size());
}

void CanvasPainter::paintSettled(QPainter& canvas, QSize size, std::size_t end) const {
    canvas.save();
    paintCheckerboard(canvas, size);

    paintBackground(canvas, image, levels);

    canvas.setRenderHint(QPainter::Antialiasing, true);
    paintObjects(canvas, 0, std::min(end, objects.size()));
    canvas.restore();
}

void CanvasPainter::paintLive(QPainter& canvas, QSize size, std::size_t begin) const {
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    paintObjects(canvas, std::min(begin, objects.size()), objects.size());

    if (previewTool && dragStart && dragCurrent) {
        using Stroke = void (*)(QPainter&, QPointF, QPointF, QRgb, double);
        const Stroke stroke = *previewTool == Tool::line ? strokeLine
                              : *previewTool == Tool::arrow
                                  ? (filledArrowHead ? strokeFilledArrow : strokeArrow)
                                  : strokeRectangle;
        if (isShapeTool(*previewTool)) {
            stroke(canvas, *dragStart, *dragCurrent, color, strokeWidth);
        }
    }

    if (pending) {
        paintObject(canvas, *pending, ShownRedactions(image, objects));
    }

    if (brushCursor && brushRadius > 0) {
        const double z = ringZoom(zoom);
        canvas.setBrush(Qt::NoBrush);
        QPen outer(Qt::black);
        outer.setWidthF(outerRingWidth / z);
        canvas.setPen(outer);
        canvas.drawEllipse(*brushCursor, brushRadius, brushRadius);
        QPen inner(Qt::white);
        inner.setWidthF(innerRingWidth / z);
        canvas.setPen(inner);
        canvas.drawEllipse(*brushCursor, brushRadius, brushRadius);
    }
    if (cropRect) {
        paintCropOverlay(canvas, size, *cropRect, zoom);
    }
    canvas.restore();
}

void CanvasPainter::paintObjects(QPainter& canvas, std::size_t begin, std::size_t end) const {
    // Objects wholly outside the clip are skipped: a zoomed view of a
    // picture with hundreds of marks shows a few of them.
    const std::optional<QRectF> visible =
        canvas.hasClipping() ? std::optional<QRectF>(canvas.clipBoundingRect()) : std::nullopt;
    const ShownRedactions around(image, objects);
    for (std::size_t index = begin; index < end; ++index) {
        const DrawObject& object = *objects[index];
        const bool selected =
            (selectedId && object.id == *selectedId) ||
            std::find(alsoSelected.begin(), alsoSelected.end(), object.id) != alsoSelected.end();
        if (visible && !selected && !paintBounds(object).intersects(*visible)) {
            continue;
        }
        paintObject(canvas, object, around);
        if (selected) {
            paintSelectionMarks(canvas, object);
        }
    }
}

void CanvasPainter::paintCropOverlay(QPainter& canvas, QSize size, const QRect& crop, double zoom) {
    const double z = ringZoom(zoom);
    const QRectF picture(QPointF(0, 0), QSizeF(size));
    const QRectF kept = QRectF(crop).intersected(picture);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath outside;
    outside.addRect(picture);
    QPainterPath inside;
    inside.addRect(kept);
    canvas.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 140));
    // A light line over a dark one shows on any picture.
    QPen dark(QColor(0, 0, 0, 180));
    dark.setCosmetic(true);
    dark.setWidthF(3);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(dark);
    canvas.drawRect(kept);
    QPen light(Qt::white);
    light.setCosmetic(true);
    light.setWidthF(1);
    canvas.setPen(light);
    canvas.drawRect(kept);
    const double half = cropHandleScreenPixels / 2 / z;
    canvas.setBrush(Qt::white);
    canvas.setPen(dark);
    for (const QPointF& handle : crop::handlePoints(crop)) {
        canvas.drawRect(QRectF(handle - QPointF(half, half), handle + QPointF(half, half)));
    }
    canvas.restore();
}

QRectF CanvasPainter::paintBounds(const DrawObject& object) {
    const Edges box = kindDrawing(object.type).paintBox(object);
    // Pen widths, round caps and arrowheads (arrowheadLength) beyond the
    // box, and smoothing.
    const double reach = std::max(object.size, 0.0) * 6 + 16;
    return box.grown(reach).toRectF();
}

QRectF CanvasPainter::brushOutlineBounds(QPointF center, double radius, double zoom) {
    // Half the outer ring's width outside the circle, and two more screen
    // pixels for anti-aliasing and rounding to whole pixels.
    const double reach = std::max(radius, 0.0) + (outerRingWidth / 2 + 2) / ringZoom(zoom);
    return QRectF(center - QPointF(reach, reach), center + QPointF(reach, reach));
}

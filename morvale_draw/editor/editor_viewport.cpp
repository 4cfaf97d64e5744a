#include "editor/editor_screen_state.h"
#include "render/canvas_painter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double zoomStep = 1.25;
constexpr double smallestScale = 0.05;
constexpr double largestScale = 10.0;
// Room left around a fitted image: 16 logical pixels on each side.
constexpr double fitMargin = 32.0;
// Fitting shows small images at their own size rather than enlarging them.
constexpr double fitCeiling = 1.0;
// Pans keep the scale; only a real scale change is worth a rebuild.
constexpr double zoomChangeThreshold = 0.001;

double clampScale(double scale) {
    return std::clamp(scale, smallestScale, largestScale);
}

// The picture's corner sits on a whole pixel of the view. Centring an odd
// leftover would put it half a pixel off: at 100 % every picture pixel would
// then straddle two screen pixels, and a pointer on a screen pixel would
// fall on the edge between two picture pixels and round into the lower one.
QPointF wholePixels(QPointF translation) {
    return {std::round(translation.x()), std::round(translation.y())};
}

} // namespace

void EditorScreenState::zoomIn() {
    const double target = zoom * zoomStep;
    if (const std::optional<QPointF> cursor = cursorViewport()) {
        zoomAround(*cursor, target);
    } else {
        zoomCentered(target);
    }
}

void EditorScreenState::zoomOut() {
    const double target = zoom / zoomStep;
    if (const std::optional<QPointF> cursor = cursorViewport()) {
        zoomAround(*cursor, target);
    } else {
        zoomCentered(target);
    }
}

void EditorScreenState::zoomActual() {
    zoomCentered(1.0);
}

void EditorScreenState::fitToWindow() {
    if (displayImage.isNull() || !viewportSize) {
        return;
    }
    const double rx = (viewportSize->width() - fitMargin) / displayImage.width();
    const double ry = (viewportSize->height() - fitMargin) / displayImage.height();
    zoomCentered(std::clamp(std::min(rx, ry), smallestScale, fitCeiling));
}

void EditorScreenState::zoomCentered(double target) {
    if (displayImage.isNull() || !viewportSize || !viewTransform) {
        return;
    }
    const double scale = clampScale(target);
    // Earlier panning is dropped: the image ends up centred in the area.
    const QPointF translation((viewportSize->width() - displayImage.width() * scale) / 2,
                              (viewportSize->height() - displayImage.height() * scale) / 2);
    viewTransform->set(scale, wholePixels(translation));
}

void EditorScreenState::zoomAround(QPointF point, double target) {
    if (displayImage.isNull() || !viewportSize || !viewTransform) {
        return;
    }
    const double newScale = clampScale(target);
    const double scale = viewTransform->scale();
    if (!(scale > 0)) {
        zoomCentered(newScale);
        return;
    }
    // The image point under `point` stays under it.
    const QPointF translation = viewTransform->translation();
    // At a whole-number scale picture pixels meet screen pixels only on a
    // whole translation; between those the point stays exactly in place.
    const QPointF moved = point - (point - translation) / scale * newScale;
    viewTransform->set(newScale, newScale == std::floor(newScale) ? wholePixels(moved) : moved);
}

std::optional<QPointF> EditorScreenState::cursorViewport() const {
    if (!hoverPosition || !viewTransform) {
        return std::nullopt;
    }
    return *hoverPosition * viewTransform->scale() + viewTransform->translation();
}

bool EditorScreenState::imageOverflows() const {
    if (displayImage.isNull() || !viewportSize) {
        return false;
    }
    return viewportSize->width() < displayImage.width() ||
           viewportSize->height() < displayImage.height();
}

void EditorScreenState::onZoomChanged() {
    if (!viewTransform) {
        return;
    }
    const double scale = viewTransform->scale();
    if (std::abs(scale - zoom) > zoomChangeThreshold) {
        zoom = scale;
        rebuild();
    }
}

void EditorScreenState::onCanvasLayout(QSizeF size) {
    viewportSize = size;
    if (!pendingFit || displayImage.isNull()) {
        return;
    }
    pendingFit = false;
    chosenView.reset();
    // The decision needs the area's final size, known once this frame is drawn.
    QPointer<EditorScreenState> guard(this);
    addPostFrameCallback([guard] {
        if (!stillAttached(guard)) {
            return;
        }
        if (guard->imageOverflows()) {
            guard->fitToWindow();
        } else {
            guard->zoomActual();
        }
        if (guard->viewTransform) {
            guard->chosenView = guard->viewTransform->value();
        }
    });
}

void EditorScreenState::onCanvasLayoutBeforeUse(QSizeF size) {
    if (viewportSize && *viewportSize != size && chosenView && viewTransform &&
        viewTransform->value() == *chosenView) {
        pendingFit = true;
    }
    onCanvasLayout(size);
}

void EditorScreenState::panView(QPointF delta) {
    if (displayImage.isNull() || !viewTransform) {
        return;
    }
    viewTransform->set(viewTransform->scale(), viewTransform->translation() + delta);
}

void EditorScreenState::onHover(QPointF position) {
    const std::optional<QPointF> previous = hoverPosition;
    hoverPosition = position;
    repaintBrushOutline(previous);
}

void EditorScreenState::repaintBrushOutline(std::optional<QPointF> previous) {
    // Only a brush shows the pointer on the canvas, and nothing else on the
    // screen depends on it: the outline's old and new places repaint, as
    // during a stroke.
    if (!isBrushTool(tool)) {
        return;
    }
    const double radius = brushSize / 2;
    QRectF area;
    if (hoverPosition) {
        area = CanvasPainter::brushOutlineBounds(*hoverPosition, radius, zoom);
    }
    if (previous) {
        area |= CanvasPainter::brushOutlineBounds(*previous, radius, zoom);
    }
    if (!area.isEmpty()) {
        emit canvasAreaChanged(area);
    }
}

void EditorScreenState::onDragUpdate(QPointF position) {
    // onPanUpdate records the position as the hover position first, so the
    // brush outline follows the drag too.
    onPanUpdate(position);
}

void EditorScreenState::onPointerLeft() {
    if (!hoverPosition) {
        return;
    }
    const std::optional<QPointF> previous = hoverPosition;
    hoverPosition.reset();
    repaintBrushOutline(previous);
}

#include "core/annotation_geometry.h"
#include "core/geometry.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "render/canvas_painter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double endpointGrabRadius = 12.0;
constexpr double textObjectSize = 3.0;

const QString startHandle = QStringLiteral("start");
const QString endHandle = QStringLiteral("end");

// The topmost object hit at a point.
DrawObjectPtr topmostHit(const ObjectList& objects, QPointF point) {
    const auto hit =
        std::find_if(objects.rbegin(), objects.rend(),
                     [&](const DrawObjectPtr& object) { return object->hitTest(point); });
    return hit == objects.rend() ? nullptr : *hit;
}

// The point on a 45-degree diagonal from `fixed` that Shift snaps `pointer` to:
// both offsets take the larger magnitude, each keeping its own direction.
QPointF diagonalFrom(QPointF fixed, QPointF pointer) {
    const double dx = pointer.x() - fixed.x();
    const double dy = pointer.y() - fixed.y();
    const double m = std::max(std::abs(dx), std::abs(dy));
    const double sx = pointer.x() >= fixed.x() ? 1.0 : -1.0;
    const double sy = pointer.y() >= fixed.y() ? 1.0 : -1.0;
    return {fixed.x() + sx * m, fixed.y() + sy * m};
}

std::optional<ObjectType> shapeTypeFor(Tool tool) {
    switch (tool) {
    case Tool::line:
        return ObjectType::line;
    case Tool::arrow:
        return ObjectType::arrow;
    case Tool::rectangle:
        return ObjectType::rectangle;
    default:
        return std::nullopt;
    }
}

// Appends the shape of the current drag on top and selects it; false when the
// tool makes no shape or no drag was recorded.
bool appendDraggedShape(EditorScreenState& state) {
    const std::optional<ObjectType> type = shapeTypeFor(state.tool);
    if (!type || !state.dragStart || !state.dragCurrent) {
        return false;
    }
    auto shape = std::make_shared<DrawObject>(*type, *state.dragStart, *state.dragCurrent,
                                              state.color, state.strokeWidth);
    state.selectedId = shape->id;
    state.objects.push_back(std::move(shape));
    return true;
}

} // namespace

void EditorScreenState::onTapUp(QPointF position) {
    if (!baseImage) {
        return;
    }
    if (tool == Tool::text) {
        // Runs on by itself; it re-checks the screen after the dialog.
        onTextTap(position);
    } else if (tool == Tool::select) {
        const DrawObjectPtr hit = topmostHit(objects, position);
        selectedId = hit ? std::optional<qint64>(hit->id) : std::nullopt;
        rebuild();
    } else if (tool == Tool::marker) {
        placeMarker(position);
    } else if (tool == Tool::crop && !cropGrabs(position)) {
        cancelCrop();
    }
}

QCoro::Task<> EditorScreenState::onTextTap(QPointF position) {
    if (!baseImage) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const std::optional<QString> answer = co_await showTextDialog();
    if (!stillAttached(guard) || !answer || answer->isEmpty()) {
        co_return;
    }
    pushUndo();
    auto text = std::make_shared<DrawObject>(ObjectType::text, position, position, color,
                                             textObjectSize, *answer);
    text->fontSize = textSize;
    selectedId = text->id;
    objects.push_back(std::move(text));
    unsavedChanges = true;
    rebuild();
}

QCoro::Task<std::optional<QString>> EditorScreenState::showTextDialog() {
    if (!ui_) {
        co_return std::nullopt;
    }
    QPointer<EditorScreenState> guard(this);
    const QString title = QStringLiteral("Enter text");
    QCoro::Task<std::optional<QString>> asking = ui_->askText(title);
    std::optional<QString> answer = co_await asking;
    if (!guard) {
        co_return std::nullopt;
    }
    co_return answer;
}

void EditorScreenState::onPanStart(QPointF position) {
    if (!baseImage) {
        return;
    }
    switch (tool) {
    case Tool::select: {
        const DrawObjectPtr selected = selectedObject();
        // Endpoints come first, for every kind of object and even under
        // other objects, so a handle can always be grabbed.
        if (selected && hasEndpointHandles(selected->type)) {
            const bool nearStart = distance(position, selected->start) < endpointGrabRadius;
            if (nearStart || distance(position, selected->end) < endpointGrabRadius) {
                pushUndo();
                activeHandle = nearStart ? startHandle : endHandle;
                dragAnchor = position;
                return;
            }
        }
        activeHandle.reset();
        if (selected && selected->hitTest(position)) {
            pushUndo();
            dragAnchor = position;
            return;
        }
        if (const DrawObjectPtr hit = topmostHit(objects, position)) {
            pushUndo();
            selectedId = hit->id;
            dragAnchor = position;
            rebuild();
        } else {
            selectedId.reset();
            rebuild();
        }
        return;
    }
    case Tool::line:
    case Tool::arrow:
    case Tool::rectangle:
        dragStart = position;
        dragCurrent = position;
        rebuildLive();
        return;
    case Tool::draw:
    case Tool::blur:
    case Tool::pixelate:
    case Tool::erase:
        pushUndo();
        lastBrushPoint = position;
        applyBrushAt(position);
        // Once per stroke, for the chrome: a new history step and an unsaved
        // document. The stroke itself repaints only the canvas.
        rebuildLive();
        return;
    case Tool::text:
        return;
    case Tool::marker:
        placeMarker(position);
        return;
    case Tool::ellipse:
    case Tool::highlighter:
    case Tool::pen:
    case Tool::redact:
        beginAnnotation(position);
        return;
    case Tool::crop:
        cropPanStart(position);
        return;
    }
}

void EditorScreenState::onPanUpdate(QPointF position) {
    // The brush outline follows the pointer while dragging too.
    const std::optional<QPointF> previousHover = hoverPosition;
    hoverPosition = position;
    if (!baseImage) {
        return;
    }
    switch (tool) {
    case Tool::select: {
        const DrawObjectPtr selected = selectedObject();
        if (!selected || !dragAnchor) {
            return;
        }
        if (activeHandle == startHandle || activeHandle == endHandle) {
            const bool draggingStart = activeHandle == startHandle;
            const QPointF fixed = draggingStart ? selected->end : selected->start;
            const bool constrained = shiftHeld && shiftHeld();
            const QPointF moved = constrained ? diagonalFrom(fixed, position) : position;
            (draggingStart ? selected->start : selected->end) = moved;
        } else {
            selected->move(position - *dragAnchor);
            dragAnchor = position;
        }
        unsavedChanges = true;
        rebuildLive();
        return;
    }
    case Tool::line:
    case Tool::arrow:
    case Tool::rectangle:
        dragCurrent = position;
        rebuildLive();
        return;
    case Tool::draw:
    case Tool::blur:
    case Tool::pixelate:
    case Tool::erase:
        if (lastBrushPoint) {
            const QPointF from = *lastBrushPoint;
            const double step = std::max(brushSize / 4, 1.0);
            const auto n = static_cast<qint64>(std::ceil(distance(from, position) / step));
            for (qint64 i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / static_cast<double>(n);
                applyBrushAt(from * (1 - t) + position * t);
            }
        }
        lastBrushPoint = position;
        {
            // The outline leaves its old place and shows at the new one.
            const double radius = brushSize / 2;
            QRectF outline = CanvasPainter::brushOutlineBounds(position, radius, zoom);
            if (previousHover) {
                outline |= CanvasPainter::brushOutlineBounds(*previousHover, radius, zoom);
            }
            emit canvasAreaChanged(outline);
        }
        return;
    case Tool::text:
    case Tool::marker:
        return;
    case Tool::ellipse:
    case Tool::highlighter:
    case Tool::pen:
    case Tool::redact:
        updateAnnotation(position);
        return;
    case Tool::crop:
        cropPanUpdate(position);
        return;
    }
}

void EditorScreenState::onPanEnd() {
    switch (tool) {
    case Tool::select:
        dragAnchor.reset();
        activeHandle.reset();
        return;
    case Tool::line:
    case Tool::arrow:
    case Tool::rectangle:
        if (dragStart && dragCurrent) {
            pushUndo();
            appendDraggedShape(*this);
            dragStart.reset();
            dragCurrent.reset();
            unsavedChanges = true;
            rebuild();
        }
        return;
    case Tool::draw:
    case Tool::blur:
    case Tool::pixelate:
    case Tool::erase:
        lastBrushPoint.reset();
        finishStrokeDisplay();
        return;
    case Tool::text:
    case Tool::marker:
        return;
    case Tool::ellipse:
    case Tool::highlighter:
    case Tool::pen:
    case Tool::redact:
        finishAnnotation();
        return;
    case Tool::crop:
        cropPanEnd();
        return;
    }
}

void EditorScreenState::cancelGesture() {
    pendingObject.reset();
    dragStart.reset();
    dragCurrent.reset();
    dragAnchor.reset();
    activeHandle.reset();
    lastBrushPoint.reset();
    cropGrip.reset();
    cropRect.reset();
    emit gestureCancelled();
}

void EditorScreenState::createShapeObject() {
    if (appendDraggedShape(*this)) {
        rebuild();
    }
}

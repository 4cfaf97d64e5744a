#include "core/annotation_geometry.h"
#include "core/markers.h"
#include "core/tool_keys.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"

#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace {

// A stroke keeps a point only once the pointer has moved this far from the
// last one, in image pixels; the smoothing does the rest.
constexpr double strokePointSpacing = 0.75;

// Shift keeps an ellipse a circle and a redaction a square: the far corner
// on a 45-degree diagonal from the start.
QPointF squareCorner(QPointF fixed, QPointF pointer) {
    const double dx = pointer.x() - fixed.x();
    const double dy = pointer.y() - fixed.y();
    const double m = std::max(std::abs(dx), std::abs(dy));
    return {fixed.x() + (dx >= 0 ? m : -m), fixed.y() + (dy >= 0 ? m : -m)};
}

std::optional<ObjectType> annotationTypeFor(Tool tool) {
    switch (tool) {
    case Tool::ellipse:
        return ObjectType::ellipse;
    case Tool::highlighter:
        return ObjectType::highlighter;
    case Tool::pen:
        return ObjectType::pen;
    case Tool::redact:
        return ObjectType::redact;
    default:
        return std::nullopt;
    }
}

void start(QCoro::Task<> task) {
    Q_UNUSED(task);
}

} // namespace

void EditorScreenState::beginAnnotation(QPointF position) {
    const std::optional<ObjectType> type = annotationTypeFor(tool);
    if (!baseImage || !type) {
        return;
    }
    double size = strokeWidth;
    if (*type == ObjectType::highlighter) {
        size = highlighterWidth;
    } else if (*type == ObjectType::redact) {
        size = pixelSize;
    }
    pendingObject = std::make_shared<DrawObject>(*type, position, position, color, size);
    pendingObject->mosaic = *type == ObjectType::redact && redactMosaic;
    if (isStrokePath(*type)) {
        pendingObject->points.push_back(position);
    }
    rebuildLive();
}

void EditorScreenState::updateAnnotation(QPointF position) {
    if (!pendingObject) {
        return;
    }
    DrawObject& object = *pendingObject;
    const bool constrained = shiftHeld && shiftHeld();
    switch (object.type) {
    case ObjectType::ellipse:
    case ObjectType::redact:
        object.end = constrained ? squareCorner(object.start, position) : position;
        break;
    case ObjectType::highlighter:
        if (constrained) {
            // Straight from where the stroke began.
            object.points = {object.points.front(), position};
            object.end = position;
            break;
        }
        [[fallthrough]];
    case ObjectType::pen:
        if (distance(object.points.back(), position) >= strokePointSpacing) {
            object.points.push_back(position);
            object.end = position;
        }
        break;
    default:
        break;
    }
    rebuildLive();
}

void EditorScreenState::finishAnnotation() {
    if (!pendingObject) {
        return;
    }
    DrawObjectPtr made = std::move(pendingObject);
    pendingObject.reset();
    pushUndo();
    selectedId = made->id;
    objects.push_back(std::move(made));
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::placeMarker(QPointF position) {
    if (!baseImage) {
        return;
    }
    pushUndo();
    auto marker =
        std::make_shared<DrawObject>(ObjectType::marker, position, position, color, markerSize);
    marker->number = nextMarkerNumber(objects);
    selectedId = marker->id;
    objects.push_back(std::move(marker));
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::onDoubleTap(QPointF position) {
    if (!baseImage || tool != Tool::select) {
        return;
    }
    const auto hit =
        std::find_if(objects.rbegin(), objects.rend(),
                     [&](const DrawObjectPtr& object) { return object->hitTest(position); });
    if (hit == objects.rend()) {
        return;
    }
    selectedId = (*hit)->id;
    rebuild();
    if ((*hit)->type == ObjectType::text) {
        start(editSelectedText());
    }
}

QCoro::Task<> EditorScreenState::editSelectedText() {
    const DrawObjectPtr text = selectedObject();
    if (!ui_ || !text || text->type != ObjectType::text) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    QCoro::Task<std::optional<QString>> asking =
        ui_->editText(QStringLiteral("Edit text"), text->text);
    const std::optional<QString> answer = co_await asking;
    if (!stillAttached(guard) || !answer || answer->isEmpty() || *answer == text->text) {
        co_return;
    }
    // The object may have gone while the dialog was open (an undo, say).
    if (std::find(objects.begin(), objects.end(), text) == objects.end()) {
        co_return;
    }
    pushUndo();
    text->text = *answer;
    unsavedChanges = true;
    rebuild();
}

bool EditorScreenState::handleAnnotationKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        const DrawObjectPtr selected = selectedObject();
        if (selected && selected->type == ObjectType::text) {
            start(editSelectedText());
            return true;
        }
        return false;
    }
    if (const std::optional<Tool> chosen = toolForKey(event.key())) {
        chooseTool(*chosen);
        return true;
    }
    return false;
}

void EditorScreenState::setTextSize(double value) {
    textSize = value;
    rebuild();
}

void EditorScreenState::setMarkerSize(double value) {
    markerSize = value;
    rebuild();
}

void EditorScreenState::setHighlighterWidth(double value) {
    highlighterWidth = value;
    rebuild();
}

void EditorScreenState::setRedactMosaic(bool value) {
    redactMosaic = value;
    rebuild();
}

bool EditorScreenState::editsSelection() const {
    const DrawObjectPtr selected = selectedObject();
    return tool == Tool::select && selected && selected->type != ObjectType::image;
}

void EditorScreenState::recordSelectedChange() {
    if (selectedAdjustOpen_ && selectedAdjustRecorded_) {
        return;
    }
    pushUndo();
    selectedAdjustRecorded_ = selectedAdjustOpen_;
}

void EditorScreenState::recolorSelected(QRgb value) {
    const DrawObjectPtr selected = selectedObject();
    if (!editsSelection() || selected->color == value) {
        return;
    }
    recordSelectedChange();
    selected->color = value;
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::resizeSelected(double value) {
    const DrawObjectPtr selected = selectedObject();
    if (!editsSelection()) {
        return;
    }
    double& field = selected->type == ObjectType::text ? selected->fontSize : selected->size;
    if (field == value) {
        return;
    }
    recordSelectedChange();
    field = value;
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::setSelectedMosaic(bool value) {
    const DrawObjectPtr selected = selectedObject();
    if (!editsSelection() || selected->type != ObjectType::redact || selected->mosaic == value) {
        return;
    }
    recordSelectedChange();
    selected->mosaic = value;
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::beginSelectedAdjust() {
    selectedAdjustOpen_ = true;
    selectedAdjustRecorded_ = false;
}

void EditorScreenState::endSelectedAdjust() {
    selectedAdjustOpen_ = false;
    selectedAdjustRecorded_ = false;
}

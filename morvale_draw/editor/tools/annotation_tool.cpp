#include "core/annotation_geometry.h"
#include "core/object_kinds.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"
#include "editor/tools/tool_catalog.h"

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

// Ellipse, highlighter, pen and redaction: the object is made at the start of
// the drag as `pendingObject`, follows the pointer, and joins the document at
// the end as one history entry.
class AnnotationTool final : public ToolBehaviour {
public:
    ScreenUpdate begin(EditorScreenState& state, QPointF position) const override {
        const std::optional<ObjectType> type = toolRow(state.tool).makes;
        if (!type) {
            return ScreenUpdate::none;
        }
        double size = state.strokeWidth;
        if (*type == ObjectType::highlighter) {
            size = state.annotations().highlighterWidth;
        } else if (*type == ObjectType::redact) {
            size = state.pixelSize;
        }
        auto made = std::make_shared<DrawObject>(*type, position, position, state.color, size);
        made->mosaic = *type == ObjectType::redact && state.annotations().redactMosaic;
        if (isStrokePath(*type)) {
            made->points.push_back(position);
        }
        state.pendingObject = std::move(made);
        return ScreenUpdate::live;
    }

    ScreenUpdate update(EditorScreenState& state, const DragMove& move) const override {
        if (!state.pendingObject) {
            return ScreenUpdate::none;
        }
        DrawObject& object = *state.pendingObject;
        const QPointF position = move.position;
        const bool constrained = state.shiftHeld && state.shiftHeld();
        if (!isStrokePath(object.type)) {
            // A box spanned from the start.
            object.end = constrained ? squareCorner(object.start, position) : position;
        } else if (constrained && object.type == ObjectType::highlighter) {
            // Straight from where the stroke began.
            object.points = {object.points.front(), position};
            object.end = position;
        } else if (distance(object.points.back(), position) >= strokePointSpacing) {
            object.points.push_back(position);
            object.end = position;
        }
        return ScreenUpdate::live;
    }

    ScreenUpdate finish(EditorScreenState& state) const override {
        if (!state.pendingObject) {
            return ScreenUpdate::none;
        }
        DrawObjectPtr made = std::move(state.pendingObject);
        state.pendingObject.reset();
        state.pushUndo();
        state.selectedId = made->id;
        state.objects.push_back(std::move(made));
        state.unsavedChanges = true;
        return ScreenUpdate::rebuild;
    }

    void cancel(EditorScreenState& state) const override { state.pendingObject.reset(); }

    bool crosshair() const override { return true; }
};

} // namespace

const ToolBehaviour& annotationBehaviour() {
    static const AnnotationTool behaviour;
    return behaviour;
}

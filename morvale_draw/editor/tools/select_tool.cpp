#include "core/geometry.h"
#include "core/object_kinds.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double endpointGrabRadius = 12.0;

const QString startHandle = QStringLiteral("start");
const QString endHandle = QStringLiteral("end");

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

// A tap selects what it hits; a drag moves the selected object or one of its
// two endpoints, or first selects what it starts on.
class SelectTool final : public ToolBehaviour {
public:
    ScreenUpdate tap(EditorScreenState& state, QPointF position) const override {
        const DrawObjectPtr hit = topmostHit(state.objects, position);
        state.selectedId = hit ? std::optional<qint64>(hit->id) : std::nullopt;
        return ScreenUpdate::rebuild;
    }

    ScreenUpdate begin(EditorScreenState& state, QPointF position) const override {
        const DrawObjectPtr selected = state.selectedObject();
        // Endpoints come first, for every kind of object and even under
        // other objects, so a handle can always be grabbed.
        if (selected && hasEndpointHandles(selected->type)) {
            const bool nearStart = distance(position, selected->start) < endpointGrabRadius;
            if (nearStart || distance(position, selected->end) < endpointGrabRadius) {
                state.pushUndo();
                state.activeHandle = nearStart ? startHandle : endHandle;
                state.dragAnchor = position;
                return ScreenUpdate::none;
            }
        }
        state.activeHandle.reset();
        if (selected && selected->hitTest(position)) {
            state.pushUndo();
            state.dragAnchor = position;
            return ScreenUpdate::none;
        }
        if (const DrawObjectPtr hit = topmostHit(state.objects, position)) {
            state.pushUndo();
            state.selectedId = hit->id;
            state.dragAnchor = position;
        } else {
            state.selectedId.reset();
        }
        return ScreenUpdate::rebuild;
    }

    ScreenUpdate update(EditorScreenState& state, const DragMove& move) const override {
        const DrawObjectPtr selected = state.selectedObject();
        if (!selected || !state.dragAnchor) {
            return ScreenUpdate::none;
        }
        const QPointF position = move.position;
        if (state.activeHandle == startHandle || state.activeHandle == endHandle) {
            const bool draggingStart = state.activeHandle == startHandle;
            const QPointF fixed = draggingStart ? selected->end : selected->start;
            const bool constrained = state.shiftHeld && state.shiftHeld();
            const QPointF moved = constrained ? diagonalFrom(fixed, position) : position;
            (draggingStart ? selected->start : selected->end) = moved;
        } else {
            selected->move(position - *state.dragAnchor);
            state.dragAnchor = position;
        }
        state.unsavedChanges = true;
        return ScreenUpdate::live;
    }

    ScreenUpdate finish(EditorScreenState& state) const override {
        cancel(state);
        return ScreenUpdate::none;
    }

    void cancel(EditorScreenState& state) const override {
        state.dragAnchor.reset();
        state.activeHandle.reset();
    }
};

} // namespace

const ToolBehaviour& selectBehaviour() {
    static const SelectTool behaviour;
    return behaviour;
}

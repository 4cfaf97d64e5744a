#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"
#include "editor/tools/tool_catalog.h"

namespace {

// Appends the shape of the current drag on top and selects it; false when the
// tool makes no shape or no drag was recorded.
bool appendDraggedShape(EditorScreenState& state) {
    const ToolRow& row = toolRow(state.tool);
    if (&row.behaviour() != &shapeBehaviour() || !row.makes || !state.dragStart ||
        !state.dragCurrent) {
        return false;
    }
    auto shape = std::make_shared<DrawObject>(*row.makes, *state.dragStart, *state.dragCurrent,
                                              state.color, state.strokeWidth);
    shape->filledHead = shape->type == ObjectType::arrow && state.annotations().arrowFilled;
    state.selectedId = shape->id;
    state.objects.push_back(std::move(shape));
    return true;
}

// Line, arrow and rectangle: a drag shows a preview from where it began to
// the pointer, and its end makes the object.
class ShapeTool final : public ToolBehaviour {
public:
    ScreenUpdate begin(EditorScreenState& state, QPointF position) const override {
        state.dragStart = position;
        state.dragCurrent = position;
        return ScreenUpdate::live;
    }

    ScreenUpdate update(EditorScreenState& state, const DragMove& move) const override {
        state.dragCurrent = move.position;
        return ScreenUpdate::live;
    }

    ScreenUpdate finish(EditorScreenState& state) const override {
        if (!state.dragStart || !state.dragCurrent) {
            return ScreenUpdate::none;
        }
        state.pushUndo();
        appendDraggedShape(state);
        cancel(state);
        state.unsavedChanges = true;
        return ScreenUpdate::rebuild;
    }

    void cancel(EditorScreenState& state) const override {
        state.dragStart.reset();
        state.dragCurrent.reset();
    }
};

} // namespace

const ToolBehaviour& shapeBehaviour() {
    static const ShapeTool behaviour;
    return behaviour;
}

void EditorScreenState::createShapeObject() {
    if (appendDraggedShape(*this)) {
        rebuild();
    }
}

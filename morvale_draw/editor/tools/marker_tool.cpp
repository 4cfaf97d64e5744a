/*
 * Places numbered markers: a tap or the start of a drag each put one at the pointer. placeMarker
 * adds it under its own undo step and rebuilds by itself, which is why the tool returns none.
 */
#include "core/markers.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"

namespace {

// A tap, or the press of a drag, places the next numbered marker there.
class MarkerTool final : public ToolBehaviour {
public:
    ScreenUpdate tap(EditorScreenState& state, QPointF position) const override {
        state.placeMarker(position);
        return ScreenUpdate::none;
    }

    ScreenUpdate begin(EditorScreenState& state, QPointF position) const override {
        state.placeMarker(position);
        return ScreenUpdate::none;
    }

    bool crosshair() const override { return true; }
};

} // namespace

const ToolBehaviour& markerBehaviour() {
    static const MarkerTool behaviour;
    return behaviour;
}

void EditorScreenState::placeMarker(QPointF position) {
    // Without a picture, no marker is placed and no undo entry is pushed.
    if (!baseImage) {
        return;
    }
    pushUndo();
    auto marker = std::make_shared<DrawObject>(ObjectType::marker, position, position, color,
                                               annotations().markerSize);
    // The number is worked out from the objects already in the list, before this marker joins it.
    marker->number = nextMarkerNumber(objects);
    selectedId = marker->id;
    objects.push_back(std::move(marker));
    unsavedChanges = true;
    rebuild();
}

#include "core/geometry.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"

#include <algorithm>
#include <cmath>

namespace {

// Draw, blur, pixelate and erase: the brush is applied at the start and then
// at points at most a quarter of its size apart along the drag. A stroke
// repaints only the canvas area it changed, never rebuilding the screen.
class BrushTool final : public ToolBehaviour {
public:
    ScreenUpdate begin(EditorScreenState& state, QPointF position) const override {
        state.pushUndo();
        state.lastBrushPoint = position;
        state.applyBrushAt(position);
        // Once per stroke, for the chrome: a new history step and an unsaved
        // document. The stroke itself repaints only the canvas.
        return ScreenUpdate::live;
    }

    ScreenUpdate update(EditorScreenState& state, const DragMove& move) const override {
        const QPointF position = move.position;
        if (state.lastBrushPoint) {
            const QPointF from = *state.lastBrushPoint;
            const double step = std::max(state.brushSize / 4, 1.0);
            const auto n = static_cast<qint64>(std::ceil(distance(from, position) / step));
            for (qint64 i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / static_cast<double>(n);
                state.applyBrushAt(from * (1 - t) + position * t);
            }
        }
        state.lastBrushPoint = position;
        // The outline leaves its old place and shows at the new one.
        state.repaintBrushOutline(move.previousHover);
        return ScreenUpdate::none;
    }

    ScreenUpdate finish(EditorScreenState& state) const override {
        state.lastBrushPoint.reset();
        state.finishStrokeDisplay();
        return ScreenUpdate::none;
    }

    void cancel(EditorScreenState& state) const override { state.lastBrushPoint.reset(); }

    bool crosshair() const override { return true; }
};

} // namespace

const ToolBehaviour& brushBehaviour() {
    static const BrushTool behaviour;
    return behaviour;
}

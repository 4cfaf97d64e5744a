#include "core/async.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"

#include <cmath>

namespace {

// A thin outline marks the region while it is dragged; it is never made.
constexpr double regionOutline = 1.0;

// Copy text: a drag spans a region, whose text is recognised and copied at
// the release. A tap does nothing (Ctrl+Shift+C copies the whole picture).
class TextReadingTool final : public ToolBehaviour {
public:
    ScreenUpdate begin(EditorScreenState& state, QPointF position) const override {
        state.pendingObject = std::make_shared<DrawObject>(
            ObjectType::rectangle, position, position, palette::blue, regionOutline);
        return ScreenUpdate::live;
    }

    ScreenUpdate update(EditorScreenState& state, const DragMove& move) const override {
        if (!state.pendingObject) {
            return ScreenUpdate::none;
        }
        state.pendingObject->end = move.position;
        return ScreenUpdate::live;
    }

    ScreenUpdate finish(EditorScreenState& state) const override {
        if (!state.pendingObject) {
            return ScreenUpdate::none;
        }
        const DrawObjectPtr marked = std::move(state.pendingObject);
        state.pendingObject.reset();
        // Whole pixels that the drag touched.
        const QRect region(QPoint(int(std::floor(std::min(marked->start.x(), marked->end.x()))),
                                  int(std::floor(std::min(marked->start.y(), marked->end.y())))),
                           QPoint(int(std::ceil(std::max(marked->start.x(), marked->end.x()))),
                                  int(std::ceil(std::max(marked->start.y(), marked->end.y())))));
        if (region.width() > 2 && region.height() > 2) {
            async::runDetached(state.copyTextOf(region));
        }
        return ScreenUpdate::live;
    }

    void cancel(EditorScreenState& state) const override { state.pendingObject.reset(); }

    bool crosshair() const override { return true; }
};

} // namespace

const ToolBehaviour& textReadingBehaviour() {
    static const TextReadingTool behaviour;
    return behaviour;
}

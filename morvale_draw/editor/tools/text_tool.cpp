#include "core/async.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_behaviour.h"

namespace {

// A tap asks for a text and places it there; drags do nothing.
class TextTool final : public ToolBehaviour {
public:
    ScreenUpdate tap(EditorScreenState& state, QPointF position) const override {
        // Runs on by itself; it re-checks the screen after the dialog.
        async::runDetached(state.onTextTap(position));
        return ScreenUpdate::none;
    }
};

} // namespace

const ToolBehaviour& textBehaviour() {
    static const TextTool behaviour;
    return behaviour;
}

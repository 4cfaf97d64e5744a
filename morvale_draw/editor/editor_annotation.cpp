/*
 * Handles input that edits text annotations and picks tools. A double-tap with the select tool
 * selects the topmost object under the point, and Enter on a selected text object does the same as
 * a double-tap on it: both open editSelectedText in the background. That coroutine asks the UI for
 * new text and applies it with an undo entry. Unmodified keys that map to a tool choose that tool.
 */
#include "core/async.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/tools/tool_catalog.h"

#include <QKeyEvent>
#include <algorithm>

// Needs a canvas and the select tool; otherwise the tap is ignored.
void EditorScreenState::onDoubleTap(QPointF position) {
    if (!baseImage || tool != Tool::select) {
        return;
    }
    const DrawObjectPtr hit = topmostHit(objects, position);
    if (!hit) {
        return;
    }
    selectedId = hit->id;
    rebuild();
    if (hit->type == ObjectType::text) {
        async::runDetached(editSelectedText());
    }
}

QCoro::Task<> EditorScreenState::editSelectedText() {
    const DrawObjectPtr text = selectedObject();
    // Works only with a UI and a selected text object.
    if (!ui_ || !text || text->type != ObjectType::text) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    QCoro::Task<std::optional<QString>> asking =
        ui_->editText(QStringLiteral("Edit text"), text->text);
    const std::optional<QString> answer = co_await asking;
    // A cancelled, empty or unchanged answer leaves no history entry and no unsaved change.
    if (!stillAttached(guard) || !answer || answer->isEmpty() || *answer == text->text) {
        co_return;
    }
    // The object may have gone while the dialog was open (an undo, say).
    if (std::find(objects.begin(), objects.end(), text) == objects.end()) {
        co_return;
    }
    // The undo entry is taken before the text changes, so undo brings back the old text.
    pushUndo();
    text->text = *answer;
    unsavedChanges = true;
    rebuild();
}

bool EditorScreenState::handleAnnotationKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Ctrl, Alt and Meta combinations are left to other handlers; Shift does not block a key.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        const DrawObjectPtr selected = selectedObject();
        if (selected && selected->type == ObjectType::text) {
            async::runDetached(editSelectedText());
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

#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/tools/tool_catalog.h"

namespace {

constexpr double textObjectSize = 3.0;

} // namespace

// The pointer's entry points hand each event to the current tool's behaviour
// (editor/tools/) and apply what it asks of the screen.

void EditorScreenState::showUpdate(ScreenUpdate update) {
    switch (update) {
    case ScreenUpdate::none:
        return;
    case ScreenUpdate::live:
        rebuildLive();
        return;
    case ScreenUpdate::rebuild:
        rebuild();
        return;
    }
}

void EditorScreenState::onTapUp(QPointF position) {
    if (!baseImage) {
        return;
    }
    showUpdate(behaviourOf(tool).tap(*this, position));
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
    text->fontSize = annotations().textSize;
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
    showUpdate(behaviourOf(tool).begin(*this, position));
}

void EditorScreenState::onPanUpdate(QPointF position) {
    // The brush outline follows the pointer while dragging too.
    const std::optional<QPointF> previousHover = hoverPosition;
    hoverPosition = position;
    if (!baseImage) {
        return;
    }
    showUpdate(behaviourOf(tool).update(*this, DragMove{position, previousHover}));
}

void EditorScreenState::onPanEnd() {
    showUpdate(behaviourOf(tool).finish(*this));
}

void EditorScreenState::cancelGesture() {
    // Every kind of tool lets go of its drag: the tool may have changed
    // since the drag began.
    for (const ToolRow& row : toolCatalog) {
        row.behaviour().cancel(*this);
    }
    emit gestureCancelled();
}

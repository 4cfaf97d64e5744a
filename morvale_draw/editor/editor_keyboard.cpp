#include "core/async.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/layout_key.h"

#include <QDateTime>
#include <QKeyEvent>
#include <optional>

namespace {

// The distance an arrow key moves an object, or none for another key.
std::optional<QPointF> arrowStep(int key, bool shift) {
    const double step = shift ? 10.0 : 1.0;
    switch (key) {
    case Qt::Key_Left:
        return QPointF(-step, 0);
    case Qt::Key_Right:
        return QPointF(step, 0);
    case Qt::Key_Up:
        return QPointF(0, -step);
    case Qt::Key_Down:
        return QPointF(0, step);
    default:
        return std::nullopt;
    }
}

} // namespace

void EditorScreenState::nudgeSelected(QPointF delta) {
    const DrawObjectPtr object = selectedObject();
    if (!object) {
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool sameBurst = editCount_ == nudgeEditCount_ && now - nudgeAtMs_ < 1000;
    if (!sameBurst) {
        pushUndo();
    }
    object->move(delta);
    nudgeEditCount_ = editCount_;
    nudgeAtMs_ = now;
    unsavedChanges = true;
    rebuild();
}

bool EditorScreenState::handleKeyEvent(const QKeyEvent& event) {
    // Typing belongs to an open dialog.
    if (ui_ && ui_->modalDialogOpen()) {
        return false;
    }
    // Arrow keys nudge the selected object, held keys included. Without a
    // selection, or during a drag, they are left to the rest of the window.
    if (event.type() == QEvent::KeyPress && !event.modifiers().testFlag(Qt::ControlModifier)) {
        if (const std::optional<QPointF> step =
                arrowStep(event.key(), event.modifiers().testFlag(Qt::ShiftModifier))) {
            if (tool != Tool::select || dragAnchor || !selectedObject()) {
                return false;
            }
            nudgeSelected(*step);
            return true;
        }
    }
    // Holding a shortcut runs its command once.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) {
        return false;
    }
    // Shift never blocks a shortcut, and only Undo reads it. Alt and Meta are
    // not looked at.
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    const int key = event.key();

    // Escape stops a running generation, whatever else is held.
    if (key == Qt::Key_Escape && generating) {
        cancelGeneration();
        return true;
    }
    // And text being read.
    if (key == Qt::Key_Escape && reading().busy()) {
        reading().stopReads();
        return true;
    }
    // The rows are tried in this order; the first match handles the key.
    if (command && key == Qt::Key_N) {
        async::runDetached(newCanvas());
        return true;
    }
    if (command && key == Qt::Key_Q) {
        quit();
        return true;
    }
    if (command && key == Qt::Key_W) {
        async::runDetached(closePicture());
        return true;
    }
    if (command && key == Qt::Key_O) {
        async::runDetached(openFile());
        return true;
    }
    if (command && shift && key == Qt::Key_S) {
        async::runDetached(documentFiles().saveAs());
        return true;
    }
    if (command && key == Qt::Key_S) {
        async::runDetached(saveFile());
        return true;
    }
    if (command && shift && key == Qt::Key_C) {
        async::runDetached(copyTextOf(std::nullopt));
        return true;
    }
    if (command && shift && key == Qt::Key_R) {
        async::runDetached(findSecrets());
        return true;
    }
    if (command && key == Qt::Key_C && clipboardCopy) {
        clipboardCopy();
        return true;
    }
    if (command && key == Qt::Key_V && clipboardPaste) {
        clipboardPaste();
        return true;
    }
    if (command && shift && key == Qt::Key_Z) {
        async::runDetached(redo());
        return true;
    }
    if (command && key == Qt::Key_Z) {
        async::runDetached(undo());
        return true;
    }
    // Ctrl+Y redoes too, as elsewhere on this desktop.
    if (command && key == Qt::Key_Y) {
        async::runDetached(redo());
        return true;
    }
    // Shift does not block the zoom keys either, so they go by the key the
    // layout gives without Shift: Ctrl+Shift+0 arrives as ")" with a US
    // layout and as "=" with a German one, and still fits.
    int zoomKey = key;
    if (command && shift) {
        zoomKey = unshiftedKey(event).value_or(key);
    }
    // The digit and equals rows mean the main keyboard's keys, not the keypad's.
    if (command && !keypad && zoomKey == Qt::Key_0) {
        fitToWindow();
        return true;
    }
    if (command && !keypad && zoomKey == Qt::Key_1) {
        zoomActual();
        return true;
    }
    if (command && !keypad && (zoomKey == Qt::Key_Equal || zoomKey == Qt::Key_Plus)) {
        zoomIn();
        return true;
    }
    if (command && zoomKey == Qt::Key_Minus) {
        zoomOut();
        return true;
    }
    if (tool == Tool::crop && cropRect && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        async::runDetached(applyCrop());
        return true;
    }
    if (tool == Tool::crop && cropRect && key == Qt::Key_Escape) {
        cancelCrop();
        return true;
    }
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && selectedId) {
        deleteSelected();
        return true;
    }
    return handleAnnotationKey(event);
}

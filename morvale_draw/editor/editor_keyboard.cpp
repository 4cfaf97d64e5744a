#include "core/async.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/layout_key.h"

#include <QKeyEvent>

bool EditorScreenState::handleKeyEvent(const QKeyEvent& event) {
    // Holding a shortcut runs its command once.
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) {
        return false;
    }
    // Typing belongs to an open dialog.
    if (ui_ && ui_->modalDialogOpen()) {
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
    // The rows are tried in this order; the first match handles the key.
    if (command && key == Qt::Key_N) {
        async::runDetached(newCanvas());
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

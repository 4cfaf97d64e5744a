#include "editor/editor_screen_state.h"

void EditorScreenState::chooseTool(Tool value) {
    // The selection, the settings and any half-made drag stay as they are;
    // only a crop being chosen goes with its tool.
    if (value != Tool::crop) {
        cropGrip.reset();
        cropRect.reset();
    }
    tool = value;
    rebuild();
}

void EditorScreenState::chooseColor(QRgb value) {
    // Only what is drawn next takes the colour; the selection keeps its own.
    color = value;
    rebuild();
}

void EditorScreenState::setStrokeWidth(double value) {
    strokeWidth = value;
    rebuild();
}

void EditorScreenState::setBrushSize(double value) {
    brushSize = value;
    rebuild();
}

void EditorScreenState::setBlurStrength(double value) {
    blurStrength = value;
    rebuild();
}

void EditorScreenState::setPixelSize(int value) {
    pixelSize = value;
    rebuild();
}

void EditorScreenState::selectFromList(qint64 id) {
    // Choosing a layer is not an edit: no history entry, no unsaved change.
    selectedId = id;
    tool = Tool::select;
    rebuild();
}

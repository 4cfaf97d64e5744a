#include "editor/editor_screen_state.h"

void EditorScreenState::chooseTool(Tool value) {
    // The selection, the settings and any half-made drag stay as they are;
    // only a crop being chosen goes with its tool.
    if (value != Tool::crop) {
        cropGrip.reset();
        cropRect.reset();
    }
    // The colour goes back to the tool it was chosen for.
    if (usesColor()) {
        toolColors[std::size_t(tool)] = color;
    }
    tool = value;
    if (usesColor()) {
        color = toolColors[std::size_t(tool)];
    }
    rebuild();
}

void EditorScreenState::chooseColor(QRgb value) {
    if (usesColor()) {
        color = value;
        toolColors[std::size_t(tool)] = value;
    }
    if (!(annotations().selectionHas(sidebar::color) && annotations().recolorSelected(value))) {
        rebuild();
    }
}

void EditorScreenState::setStrokeWidth(double value) {
    if (annotations().toolHas(sidebar::width)) {
        strokeWidth = value;
    }
    if (!(annotations().selectionHas(sidebar::width) && annotations().resizeSelected(value))) {
        rebuild();
    }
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
    // The pixelate brush's block, and the block of a mosaic redaction.
    if (annotations().toolHas(sidebar::block) || annotations().toolHas(sidebar::mosaic)) {
        pixelSize = value;
    }
    if (!(annotations().selectionHas(sidebar::mosaic) && annotations().resizeSelected(value))) {
        rebuild();
    }
}

void EditorScreenState::selectFromList(qint64 id) {
    // Choosing a layer is not an edit: no history entry, no unsaved change.
    selectedId = id;
    tool = Tool::select;
    rebuild();
}

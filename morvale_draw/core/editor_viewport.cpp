/*
 * Keeps the editor's zoom in step with the view transform and records the canvas size.
 */
#include "core/editor_screen_state.h"

#include <cmath>

void EditorScreenState::onZoomChanged() {
    if (!viewTransform) {
        return;
    }
    const double scale = viewTransform->scale();
    // Scale drifts under 0.001 are ignored, so no rebuild follows.
    if (std::abs(scale - zoom) > 0.001) {
        zoom = scale;
        rebuild();
    }
}

void EditorScreenState::onCanvasLayout(QSizeF size) {
    viewportSize = size;
}

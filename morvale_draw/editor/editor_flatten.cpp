#include "editor/editor_screen_state.h"
#include "render/rasterize.h"

void EditorScreenState::rasterizeAllObjects(Raster& raster) const {
    rasterizeObjects(raster, objects);
}

void EditorScreenState::flattenSelected() {
    const DrawObjectPtr selected = selectedObject();
    if (!selected || selected->type != ObjectType::image || !baseImage || !selected->imageBytes) {
        return;
    }
    pushUndo();
    // Bytes that do not decode burn nothing, and the object goes all the same;
    // undo brings it back.
    rasterizeImageObject(*baseImage, *selected);
    const qint64 id = selected->id;
    std::erase_if(objects, [id](const DrawObjectPtr& object) { return object->id == id; });
    selectedId.reset();
    unsavedChanges = true;
    rebuild();
    rebuildDisplay(); // completes at once: the conversion does not wait
    notify(QStringLiteral("Flattened to background \u2014 pixel tools can now edit it"));
}

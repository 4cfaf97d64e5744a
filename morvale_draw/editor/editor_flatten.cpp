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
    // undo brings it back. History hears where the picture may write, as it
    // does from the brushes.
    const QRect area =
        QRectF(selected->start, selected->end).normalized().toAlignedRect().adjusted(-1, -1, 1, 1);
    snapshotStore.beforeWrite(*baseImage, area);
    rasterizeImageObject(*baseImage, *selected);
    snapshotStore.afterWrite(*baseImage, area);
    const qint64 id = selected->id;
    std::erase_if(objects, [id](const DrawObjectPtr& object) { return object->id == id; });
    selectedId.reset();
    unsavedChanges = true;
    rebuild();
    rebuildDisplay(); // completes at once: the conversion does not wait
    notify(QStringLiteral("Flattened to background \u2014 pixel tools can now edit it"));
}

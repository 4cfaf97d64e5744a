#include "core/async.h"
#include "editor/editor_screen_state.h"
#include "raster/png_codec.h"
#include "render/rasterize.h"

#include <algorithm>

void EditorScreenState::rasterizeAllObjects(Raster& raster) const {
    rasterizeObjects(raster, objects);
}

QCoro::Task<> EditorScreenState::flattenSelected() {
    const DrawObjectPtr selected = selectedObject();
    if (!selected || selected->type != ObjectType::image || !baseImage || !selected->imageBytes) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // Seconds for a large picture, so decoded in a worker; nothing changes
    // until it is.
    const QByteArray bytes = *selected->imageBytes;
    auto decode = [bytes]() { return decodeAnyImage(bytes); };
    std::optional<std::optional<Raster>> picture =
        co_await async::inWorker(this, std::move(decode));
    if (!picture || !stillAttached(guard) || !baseImage ||
        std::find(objects.begin(), objects.end(), selected) == objects.end()) {
        // Undone or deleted meanwhile: there is nothing left to flatten.
        co_return;
    }
    pushUndo();
    // Bytes that do not decode burn nothing, and the object goes all the same;
    // undo brings it back.
    if (*picture) {
        rasterizeImageObject(*baseImage, *selected, **picture);
        async::releaseInWorker(std::move(**picture));
    }
    const qint64 id = selected->id;
    std::erase_if(objects, [id](const DrawObjectPtr& object) { return object->id == id; });
    if (selectedId == id) {
        selectedId.reset();
    }
    unsavedChanges = true;
    rebuild();
    co_await rebuildDisplay(); // completes at once: the conversion does not wait
    if (stillAttached(guard)) {
        notify(QStringLiteral("Flattened to background \u2014 pixel tools can now edit it"));
    }
}

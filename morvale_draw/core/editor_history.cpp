#include "core/editor_error.h"
#include "core/editor_screen_state.h"

namespace {
constexpr std::size_t historyLimit = 30;
} // namespace

UndoEntry EditorScreenState::captureState() const {
    std::optional<QByteArray> png;
    if (baseImage) {
        png = snapshotCodec.encode(*baseImage);
    }
    return UndoEntry::make(std::move(png), objects);
}

void EditorScreenState::clearHistory() {
    undoStack.clear();
    redoStack.clear();
    snapshotCodec.reset();
    // A drag on the old document must not finish on the new one.
    cancelGesture();
}

void EditorScreenState::pushUndo() {
    undoStack.push_back(captureState());
    redoStack.clear();
    if (undoStack.size() > historyLimit) {
        undoStack.erase(undoStack.begin());
    }
}

QCoro::Task<> EditorScreenState::undo() {
    if (undoStack.empty()) {
        co_return;
    }
    redoStack.push_back(captureState());
    UndoEntry entry = std::move(undoStack.back());
    undoStack.pop_back();
    co_await restoreState(std::move(entry));
}

QCoro::Task<> EditorScreenState::redo() {
    if (redoStack.empty()) {
        co_return;
    }
    undoStack.push_back(captureState());
    UndoEntry entry = std::move(redoStack.back());
    redoStack.pop_back();
    co_await restoreState(std::move(entry));
}

QCoro::Task<> EditorScreenState::restoreState(UndoEntry entry) {
    QPointer<EditorScreenState> guard(this);
    // Background and objects change together, before anything waits.
    if (entry.pngBytes) {
        // Handed over unshared, so the codec can write into the old pixels in
        // place; it leaves them untouched when the bytes do not decode.
        Raster restored = baseImage ? std::move(*baseImage) : Raster();
        snapshotCodec.decodeInto(*entry.pngBytes, restored);
        if (restored.isNull()) {
            baseImage.reset();
        } else {
            baseImage = std::move(restored);
        }
    }
    objects.clear();
    for (const DrawObjectPtr& saved : entry.objectsCopy) {
        objects.push_back(saved->clone());
    }
    for (const DrawObjectPtr& object : objects) {
        if (object->type == ObjectType::image && object->imageBytes) {
            try {
                object->getUiImage();
            } catch (const EditorError&) {
                // Pictures in history decoded before; should one not, the
                // object stays without a picture rather than half a restore.
            }
        }
    }
    selectedId.reset();
    co_await rebuildDisplay();
    if (!stillAttached(guard)) {
        co_return;
    }
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::deleteSelected() {
    if (!selectedId) {
        return;
    }
    pushUndo();
    const qint64 id = *selectedId;
    std::erase_if(objects, [id](const DrawObjectPtr& object) { return object->id == id; });
    selectedId.reset();
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::moveSelectedToBack() {
    const DrawObjectPtr selected = selectedObject();
    if (!selected) {
        return;
    }
    pushUndo();
    std::erase(objects, selected);
    objects.insert(objects.begin(), selected);
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::moveSelectedToFront() {
    const DrawObjectPtr selected = selectedObject();
    if (!selected) {
        return;
    }
    pushUndo();
    std::erase(objects, selected);
    objects.push_back(selected);
    unsavedChanges = true;
    rebuild();
}

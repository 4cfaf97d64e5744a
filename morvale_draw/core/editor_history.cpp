#include "core/editor_screen_state.h"

#include <QBuffer>

namespace {
constexpr std::size_t historyLimit = 30;

QByteArray encodeSnapshot(const Raster& raster) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    raster.image().save(&buffer, "PNG", 100);
    return bytes;
}

std::optional<Raster> decodeSnapshot(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes, "PNG")) {
        return std::nullopt;
    }
    return Raster(std::move(image));
}
} // namespace

UndoEntry EditorScreenState::captureState() const {
    std::optional<QByteArray> png;
    if (baseImage) {
        png = encodeSnapshot(*baseImage);
    }
    return UndoEntry::make(std::move(png), objects);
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
    if (entry.pngBytes) {
        if (auto raster = decodeSnapshot(*entry.pngBytes)) {
            baseImage = std::move(*raster);
        }
    }
    objects.clear();
    for (const DrawObjectPtr& saved : entry.objectsCopy) {
        objects.push_back(saved->clone());
    }
    for (const DrawObjectPtr& object : objects) {
        if (object->type == ObjectType::image && object->imageBytes) {
            object->getUiImage();
        }
    }
    selectedId.reset();
    co_await rebuildDisplay();
    if (!guard) {
        co_return;
    }
    unsavedChanges = true;
    rebuild();
}

void EditorScreenState::deleteSelected() {
    const DrawObjectPtr selected = selectedObject();
    if (!selected) {
        return;
    }
    pushUndo();
    std::erase_if(objects, [&](const DrawObjectPtr& object) { return object->id == selected->id; });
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

#include "core/editor_error.h"
#include "core/markers.h"
#include "editor/editor_screen_state.h"

#include <algorithm>

namespace {
constexpr std::size_t historyLimit = 30;

// Whether two objects draw the same: every field a clone copies is equal
// (the id aside). Pictures compare by their encoded bytes.
bool sameContent(const DrawObject& a, const DrawObject& b) {
    const auto sameBytes = [](const std::optional<QByteArray>& x,
                              const std::optional<QByteArray>& y) {
        if (!x || !y) {
            return !x && !y;
        }
        // Clones share their bytes: a large picture need not be read through.
        return x->constData() == y->constData() ? x->size() == y->size() : *x == *y;
    };
    return a.type == b.type && a.start == b.start && a.end == b.end && a.color == b.color &&
           a.size == b.size && a.text == b.text && a.points == b.points &&
           a.number == b.number && a.fontSize == b.fontSize && a.mosaic == b.mosaic &&
           a.filledHead == b.filledHead && sameBytes(a.imageBytes, b.imageBytes);
}

// Whether two object lists draw the same, object by object in order.
bool sameObjects(const ObjectList& a, const ObjectList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const DrawObjectPtr& x, const DrawObjectPtr& y) {
                          return x == y || sameContent(*x, *y);
                      });
}
} // namespace

UndoEntry EditorScreenState::captureState() const {
    std::shared_ptr<const PictureSnapshot> background;
    if (baseImage) {
        background = snapshotStore.capture(*baseImage);
    }
    return UndoEntry::make(std::move(background), objects);
}

void EditorScreenState::clearHistory() {
    ++documentSerial_;
    undoStack.clear();
    redoStack.clear();
    snapshotStore.reset();
    spareDisplay = QImage();
    spareDisplayShows = 0;
    // A drag on the old document must not finish on the new one.
    cancelGesture();
}

void EditorScreenState::pushUndo() {
    ++editCount_;
    undoStack.push_back(captureState());
    redoStack.clear();
    if (undoStack.size() > historyLimit) {
        undoStack.erase(undoStack.begin());
    }
    // A picture kept aside across a change of size goes once no entry can
    // return to it, and its display with it.
    snapshotStore.dropUnusedSpare();
    if (!snapshotStore.hasSpare()) {
        spareDisplay = QImage();
        spareDisplayShows = 0;
    }
}

QCoro::Task<std::optional<QString>> EditorScreenState::undo() {
    if (undoStack.empty()) {
        co_return std::nullopt;
    }
    redoStack.push_back(captureState());
    // Entries are never changed, so a copy shares their bytes and objects.
    UndoEntry entry = undoStack.back();
    undoStack.pop_back();
    QPointer<EditorScreenState> guard(this);
    const std::optional<QString> failure = co_await restoreState(entry);
    if (failure && guard) {
        // The document stayed as it was: so do the stacks.
        undoStack.push_back(std::move(entry));
        redoStack.pop_back();
        notify(QStringLiteral("Undo failed: ") + *failure);
    }
    co_return failure;
}

QCoro::Task<> EditorScreenState::redo() {
    if (redoStack.empty()) {
        co_return;
    }
    undoStack.push_back(captureState());
    UndoEntry entry = redoStack.back();
    redoStack.pop_back();
    QPointer<EditorScreenState> guard(this);
    const std::optional<QString> failure = co_await restoreState(entry);
    if (failure && guard) {
        redoStack.push_back(std::move(entry));
        undoStack.pop_back();
        notify(QStringLiteral("Redo failed: ") + *failure);
    }
}

QCoro::Task<std::optional<QString>> EditorScreenState::restoreState(UndoEntry entry) {
    QPointer<EditorScreenState> guard(this);
    // Background and objects change together, before anything waits, and
    // only once the background decoded: a failed restore changes nothing.
    std::vector<QRect> changedAreas;
    qint64 shownBefore = 0;
    const bool sameSize =
        baseImage && (!entry.background || entry.background->grid == TileGrid::of(*baseImage));
    if (entry.background && baseImage && !sameSize) {
        shownBefore = levelDisplay();
    }
    // A step that changed only pixels (a brush stroke, a blur of the whole
    // picture) leaves the canvas's picture of the finished objects as it is
    // and has it drawn again only where the pixels changed. Decided before
    // anything changes: the objects as they are, the selection, the size.
    const bool pixelsOnly =
        sameSize && !selectedId && sameObjects(objects, entry.objectsCopy);
    const uchar* displayBefore = displayImage.constBits();
    const QSize displaySizeBefore = displayImage.size();
    if (entry.background) {
        // Only the tiles that differ are written, into the raster in place.
        Raster restored = baseImage ? std::move(*baseImage) : Raster();
        const bool ok = snapshotStore.restore(entry.background, restored, changedAreas);
        if (baseImage || ok) {
            baseImage = std::move(restored);
        }
        if (!ok) {
            co_return QStringLiteral("the picture of that step could not be restored");
        }
    }
    ++editCount_;
    objects.clear();
    for (const DrawObjectPtr& saved : entry.objectsCopy) {
        objects.push_back(UndoEntry::cloneWithPicture(*saved));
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
    // What a stroke left for the display to convert is converted now too.
    if (rasterDirtyArea) {
        changedAreas.push_back(*rasterDirtyArea);
        rasterDirtyArea.reset();
    }
    if (baseImage) {
        refreshDisplayAreas(changedAreas, shownBefore);
    }
    if (!stillAttached(guard)) {
        co_return std::nullopt;
    }
    unsavedChanges = true;
    // The display converted in place: the canvas repaints the changed areas
    // as it does a brush stroke's, and the rest of the screen re-reads the
    // fields (title, unsaved mark, undo and redo) without the canvas drawing
    // its picture whole again.
    if (pixelsOnly && displayImage.constBits() == displayBefore &&
        displayImage.size() == displaySizeBefore) {
        const QRect whole(QPoint(0, 0), displayImage.size());
        for (const QRect& area : changedAreas) {
            const QRect shown = area.intersected(whole);
            if (!shown.isEmpty()) {
                emit canvasAreaChanged(QRectF(shown));
            }
        }
        rebuildLive();
        co_return std::nullopt;
    }
    rebuild();
    co_return std::nullopt;
}

void EditorScreenState::deleteSelected() {
    if (!selectedId) {
        return;
    }
    pushUndo();
    // The whole group of proposed redactions, when it is selected.
    const std::vector<qint64> ids = selectedIds();
    std::erase_if(objects, [&ids](const DrawObjectPtr& object) {
        return std::find(ids.begin(), ids.end(), object->id) != ids.end();
    });
    selectedGroup.clear();
    // The steps left read 1..n again.
    renumberMarkers(objects);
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

#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "raster/picture_limits.h"
#include "raster/raster_crop.h"

void EditorScreenState::cancelCrop() {
    cropGrip.reset();
    if (cropRect) {
        cropRect.reset();
        rebuildLive();
    }
}

QCoro::Task<> EditorScreenState::applyCrop() {
    if (!baseImage || !cropRect) {
        co_return;
    }
    const QRect whole(0, 0, baseImage->width(), baseImage->height());
    const QRect area = cropRect->intersected(whole);
    cropGrip.reset();
    cropRect.reset();
    // The whole picture (or nothing) leaves the document as it is.
    if (area.isEmpty() || area == whole) {
        rebuild();
        co_return;
    }
    Raster cropped = croppedRaster(*baseImage, area);
    if (cropped.isNull()) {
        notify(QStringLiteral("Crop failed: ") +
               pictureOutOfMemoryReason(area.width(), area.height()));
        rebuild();
        co_return;
    }
    pushUndo();
    // The picture and its display wait aside, so that undoing the crop
    // swaps them back in.
    const qint64 shown = levelDisplay();
    Raster uncropped = std::move(*baseImage);
    baseImage = std::move(cropped);
    snapshotStore.setAside(std::move(uncropped));
    spareDisplay = shown != 0 && snapshotStore.hasSpare() ? std::move(displayImage) : QImage();
    spareDisplayShows = spareDisplay.isNull() ? 0 : shown;
    // Objects stay where they were on the picture, including those now off it.
    const QPointF offset(-area.x(), -area.y());
    for (const DrawObjectPtr& object : objects) {
        object->move(offset);
    }
    unsavedChanges = true;
    pendingFit = true;
    rasterDirtyArea.reset();
    co_await rebuildDisplay();
}

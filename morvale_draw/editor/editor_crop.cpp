#include "core/crop_geometry.h"
#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "raster/picture_limits.h"
#include "raster/raster_crop.h"

namespace {

// Handles are grabbed this far away, in screen pixels.
constexpr double gripScreenPixels = 10.0;

// The grip meaning "draw a new rectangle from the press".
constexpr int newRectangle = -1;

} // namespace

bool EditorScreenState::cropGrabs(QPointF position) const {
    if (!cropRect) {
        return false;
    }
    const double radius = gripScreenPixels / (zoom > 0 ? zoom : 1.0);
    return crop::gripAt(*cropRect, position, radius).has_value();
}

void EditorScreenState::cropPanStart(QPointF position) {
    if (!baseImage) {
        return;
    }
    const double radius = gripScreenPixels / (zoom > 0 ? zoom : 1.0);
    const std::optional<crop::Grip> grip =
        cropRect ? crop::gripAt(*cropRect, position, radius) : std::nullopt;
    cropPress = position;
    if (grip) {
        cropGrip = static_cast<int>(*grip);
        cropAtPress = *cropRect;
        return;
    }
    cropGrip = newRectangle;
    cropRect = crop::fromDrag(position, position, QSize(baseImage->width(), baseImage->height()));
    rebuildLive();
}

void EditorScreenState::cropPanUpdate(QPointF position) {
    if (!baseImage || !cropGrip) {
        return;
    }
    const QSize bounds(baseImage->width(), baseImage->height());
    if (*cropGrip == newRectangle) {
        cropRect = crop::fromDrag(cropPress, position, bounds);
    } else {
        cropRect = crop::dragged(cropAtPress, static_cast<crop::Grip>(*cropGrip),
                                 position - cropPress, bounds);
    }
    rebuildLive();
}

void EditorScreenState::cropPanEnd() {
    cropGrip.reset();
    if (cropRect && cropRect->isEmpty()) {
        cropRect.reset();
    }
    rebuildLive();
}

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
    baseImage = std::move(cropped);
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

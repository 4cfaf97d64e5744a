#include "core/async.h"
#include "editor/editor_screen_state.h"
#include "raster/display_conversion.h"

namespace {

// Converts `area` of the raster into the display, and has the display's
// reduced copies follow there only.
void refreshShownArea(EditorScreenState& state, const QRect& area) {
    const qint64 before = state.displayImage.cacheKey();
    refreshDisplayArea(*state.baseImage, state.displayImage, area);
    state.displayLevels->areaChanged(before, state.displayImage, area);
}

} // namespace

QCoro::Task<> EditorScreenState::rebuildDisplay() {
    if (!baseImage) {
        co_return;
    }
    // A background of another size (a crop, or its undo) is fitted anew.
    if (!displayImage.isNull() &&
        displayImage.size() != QSize(baseImage->width(), baseImage->height())) {
        pendingFit = true;
    }
    refreshDisplay(*baseImage, displayImage);
    // Level everywhere: a per-frame update still queued finds nothing to do.
    rasterDirtyArea.reset();
    // A picture history has not seen yet is snapshotted in the background,
    // so that the first edit does not wait for it.
    snapshotStore.prepare(*baseImage);
    rebuild();
}

void EditorScreenState::refreshDisplayAreas(const std::vector<QRect>& areas, qint64 shownBefore) {
    if (!baseImage) {
        return;
    }
    const QRect whole(0, 0, baseImage->width(), baseImage->height());
    if (displayImage.size() != whole.size() ||
        displayImage.format() != QImage::Format_ARGB32_Premultiplied) {
        // A background of another size (the undo of a crop) is fitted anew.
        if (!displayImage.isNull() && displayImage.size() != whole.size()) {
            pendingFit = true;
        }
        QImage previous = std::move(displayImage);
        displayImage = QImage();
        if (spareDisplay.size() == whole.size() &&
            spareDisplay.format() == QImage::Format_ARGB32_Premultiplied) {
            // The display set aside with this picture: level with it still
            // when the raster was not written since, and its memory paged in
            // when it was.
            const bool level = spareDisplayShows == baseImage->image().cacheKey();
            displayImage = std::move(spareDisplay);
            if (!level) {
                refreshDisplay(*baseImage, displayImage);
            }
        } else {
            refreshDisplay(*baseImage, displayImage);
        }
        // The display of the picture history kept aside, for the way back.
        const bool keep = shownBefore != 0 && snapshotStore.hasSpare() && !previous.isNull() &&
                          previous.size() != whole.size();
        spareDisplay = keep ? std::move(previous) : QImage();
        spareDisplayShows = keep ? shownBefore : 0;
    } else {
        for (const QRect& area : areas) {
            refreshShownArea(*this, area);
        }
        if (rasterDirtyArea) {
            refreshShownArea(*this, *rasterDirtyArea);
        }
    }
    rasterDirtyArea.reset();
}

qint64 EditorScreenState::levelDisplay() {
    if (!baseImage || displayImage.size() != QSize(baseImage->width(), baseImage->height()) ||
        displayImage.format() != QImage::Format_ARGB32_Premultiplied) {
        return 0;
    }
    if (rasterDirtyArea) {
        refreshShownArea(*this, *rasterDirtyArea);
        rasterDirtyArea.reset();
    }
    return baseImage->image().cacheKey();
}

void EditorScreenState::finishStrokeDisplay() {
    if (!baseImage) {
        return;
    }
    const QRect whole(0, 0, baseImage->width(), baseImage->height());
    if (displayImage.size() != whole.size() ||
        displayImage.format() != QImage::Format_ARGB32_Premultiplied) {
        async::runDetached(rebuildDisplay());
        return;
    }
    const std::optional<QRect> pending = rasterDirtyArea;
    // Level now: a per-frame update still queued finds nothing to do.
    rasterDirtyArea.reset();
    if (pending) {
        const QRect area = pending->intersected(whole);
        refreshShownArea(*this, area);
        if (!area.isEmpty()) {
            emit canvasAreaChanged(QRectF(area));
        }
    }
    snapshotStore.prepare(*baseImage);
    rebuildLive();
}

void EditorScreenState::scheduleDisplayRebuild() {
    // A request without a report covers the whole raster. Decided now, so
    // that a full rebuild before the frame leaves the queued update nothing.
    if (!rasterDirtyArea && baseImage) {
        rasterDirtyArea = QRect(0, 0, baseImage->width(), baseImage->height());
    }
    if (rebuildScheduled) {
        return;
    }
    rebuildScheduled = true;
    QPointer<EditorScreenState> guard(this);
    addPostFrameCallback([guard] {
        if (!guard) {
            return;
        }
        guard->rebuildScheduled = false;
        if (guard->rebuildInProgress) {
            guard->addPostFrameCallback([guard] {
                if (guard && guard->rasterDirtyArea) {
                    guard->scheduleDisplayRebuild();
                }
            });
            return;
        }
        if (!guard->rasterDirtyArea) {
            return;
        }
        guard->rebuildInProgress = true;
        // Cleared whatever happens, or every later request would re-queue itself.
        struct ClearFlag {
            EditorScreenState* state;
            ~ClearFlag() { state->rebuildInProgress = false; }
        } clearFlag{guard.data()};
        guard->rebuildDisplaySync();
    });
}

void EditorScreenState::rebuildDisplaySync() {
    if (!baseImage) {
        return;
    }
    // Only what the brushes reported since the display was last level is
    // converted; without a report, the whole raster.
    const QRect whole(0, 0, baseImage->width(), baseImage->height());
    const QRect area = rasterDirtyArea.value_or(whole).intersected(whole);
    rasterDirtyArea.reset();
    const bool replacesDisplay = displayImage.size() != whole.size() ||
                                 displayImage.format() != QImage::Format_ARGB32_Premultiplied;
    refreshShownArea(*this, area);
    if (!attached()) {
        return;
    }
    if (replacesDisplay) {
        // A new display image: the whole screen depends on it.
        rebuild();
    } else if (!area.isEmpty()) {
        // Same picture, new pixels in one area: only the canvas repaints it.
        emit canvasAreaChanged(QRectF(area));
    }
}

void EditorScreenState::markRasterDirty(const QRect& area) {
    rasterDirtyArea = rasterDirtyArea ? rasterDirtyArea->united(area) : area;
}

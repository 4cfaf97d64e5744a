#include "core/editor_screen_state.h"

namespace {
QImage displayCopyOf(const Raster& raster) {
    return raster.image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
} // namespace

QCoro::Task<> EditorScreenState::rebuildDisplay() {
    if (!baseImage) {
        co_return;
    }
    displayImage = displayCopyOf(*baseImage);
    rebuild();
}

void EditorScreenState::scheduleDisplayRebuild() {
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
                if (guard) {
                    guard->scheduleDisplayRebuild();
                }
            });
            return;
        }
        guard->rebuildInProgress = true;
        guard->rebuildDisplaySync();
        guard->rebuildInProgress = false;
    });
}

void EditorScreenState::rebuildDisplaySync() {
    if (!baseImage) {
        return;
    }
    displayImage = displayCopyOf(*baseImage);
    if (attached()) {
        rebuild();
    }
}

void EditorScreenState::markRasterDirty(const QRect& area) {
    rasterDirtyArea = rasterDirtyArea ? rasterDirtyArea->united(area) : area;
}

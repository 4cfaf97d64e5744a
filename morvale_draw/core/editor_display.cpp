/*
 * Keeps displayImage in step with baseImage. markRasterDirty gathers the changed areas, and
 * scheduleDisplayRebuild merges requests into one post-frame conversion of just that area.
 * rebuildDisplay converts the whole picture at once when a new one arrives.
 */
#include "core/editor_screen_state.h"
#include "raster/display_conversion.h"

QCoro::Task<> EditorScreenState::rebuildDisplay() {
    if (!baseImage) {
        co_return;
    }
    refreshDisplay(*baseImage, displayImage);
    rasterDirtyArea.reset();
    rebuild();
}

void EditorScreenState::scheduleDisplayRebuild() {
    if (rebuildScheduled) {
        return;
    }
    rebuildScheduled = true;
    QPointer<EditorScreenState> guard(this);
    // The guard lets a callback that runs after the state is destroyed do nothing.
    addPostFrameCallback([guard] {
        if (!guard) {
            return;
        }
        // The flag is cleared before anything else, so the retry below can schedule again.
        guard->rebuildScheduled = false;
        // A request that arrives while a conversion is running is retried after the next frame
        // instead of being dropped.
        if (guard->rebuildInProgress) {
            guard->addPostFrameCallback([guard] {
                if (guard) {
                    guard->scheduleDisplayRebuild();
                }
            });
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
    const QRect area = rasterDirtyArea.value_or(whole);
    rasterDirtyArea.reset();
    refreshDisplayArea(*baseImage, displayImage, area);
    if (attached()) {
        rebuild();
    }
}

void EditorScreenState::markRasterDirty(const QRect& area) {
    // Dirty areas merge into their bounding union. For example, (0,0,10,10) and (20,20,5,5) give
    // (0,0,25,25).
    rasterDirtyArea = rasterDirtyArea ? rasterDirtyArea->united(area) : area;
}

#include "core/geometry.h"
#include "editor/editor_screen_state.h"
#include "raster/brushes.h"
#include "render/redaction_seal.h"

#include <algorithm>
#include <optional>

void EditorScreenState::applyBrushAt(QPointF point) {
    if (!baseImage) {
        return;
    }
    const int cx = roundHalfAway(point.x());
    const int cy = roundHalfAway(point.y());
    const int r = roundHalfAway(brushSize / 2);
    if (!isBrushTool(tool)) {
        return;
    }
    Raster& raster = *baseImage;
    // History copies only the tiles a stroke reports. A pixelated block
    // reaches beyond the disc, up to one block further.
    const int reach = r + (tool == Tool::pixelate ? std::max(pixelSize, 1) : 0) + 1;
    snapshotStore.beforeWrite(raster, QRect(cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1));
    // Blur and pixelate read around the disc; under a redaction they read
    // what it shows, never the pixels it hides (see RedactionSeal).
    const int readReach = tool == Tool::blur       ? r + roundHalfAway(blurStrength) + 1
                          : tool == Tool::pixelate ? r + std::max(pixelSize, 1) + 1
                                                   : -1;
    std::optional<RedactionSeal> seal;
    if (readReach >= 0) {
        seal.emplace(raster, objects,
                     QRect(cx - readReach, cy - readReach, 2 * readReach + 1, 2 * readReach + 1));
    }
    QRect changed;
    switch (tool) {
    case Tool::draw:
        changed = applyDraw(raster, cx, cy, r, brushChannels(color));
        break;
    case Tool::blur:
        changed = applyBlur(raster, cx, cy, r, roundHalfAway(blurStrength), blurScratch);
        break;
    case Tool::pixelate:
        changed = applyPixelate(raster, cx, cy, r, pixelSize);
        break;
    case Tool::erase:
        changed = applyErase(raster, cx, cy, r);
        break;
    default:
        return;
    }
    seal.reset();
    snapshotStore.afterWrite(raster, changed);
    unsavedChanges = true;
    // An empty area is reported too: a dab that missed the raster changed nothing.
    markRasterDirty(changed);
    scheduleDisplayRebuild();
    // The update waits for the frame after this one, so ask for that frame:
    // without one, nothing would show until the stroke ends.
    if (!changed.isEmpty()) {
        emit canvasAreaChanged(QRectF(changed));
    }
}

#include "core/async.h"
#include "editor/editor_screen_state.h"
#include "raster/display_conversion.h"

#include <new>
#include <utility>

QCoro::Task<> EditorScreenState::rebuildDisplayInWorker() {
    if (!baseImage) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // The old display would be fitted and painted as if it were the new
    // picture until the new one is ready.
    if (displayImage.size() != QSize(baseImage->width(), baseImage->height())) {
        async::releaseInWorker(std::exchange(displayImage, QImage()));
    }
    // Shares the pixels; should the UI thread write to the raster meanwhile,
    // the write detaches and the worker keeps reading what it was given.
    const Raster source = *baseImage;
    const qint64 version = source.image().cacheKey();
    // History's first look at the picture runs beside the conversion, so the
    // first edit (a placed picture, a stroke) finds it ready.
    snapshotStore.prepare(source);
    auto work = [source]() {
        QImage display;
        try {
            refreshDisplay(source, display);
        } catch (const std::bad_alloc&) {
            display = QImage();
        }
        return display;
    };
    std::optional<QImage> display = co_await async::inWorker(this, std::move(work));
    if (!display || !guard) {
        co_return;
    }
    // The background changed meanwhile (a brush, another picture): the
    // worker's copy is stale, so the display is brought level here instead.
    if (!baseImage || baseImage->image().cacheKey() != version || display->isNull()) {
        co_await rebuildDisplay();
        co_return;
    }
    async::releaseInWorker(std::exchange(displayImage, std::move(*display)));
    rasterDirtyArea.reset();
    rebuild();
}

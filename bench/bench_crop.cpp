// Cropping a real screenshot: applying the crop (history entry, pixel copy,
// objects moved, display rebuilt) and undoing it, next to a plain copy of the
// same pixels as the yardstick.

#include "bench_support.h"
#include "core/palette.h"
#include "raster/raster_crop.h"

#include <QCoroTask>
#include <cstring>
#include <memory>

using namespace benchsupport;

namespace {

// A tenth off every side.
QRect cropArea(const Raster& picture) {
    // Integer tenths of each side. For example, 3840 × 2160 gives dx 384 and dy 216, an area of
    // 3072 × 1728 at (384, 216).
    const int dx = picture.width() / 10;
    const int dy = picture.height() / 10;
    return QRect(dx, dy, picture.width() - 2 * dx, picture.height() - 2 * dy);
}

// The document every case crops: the chosen picture plus ten arrows whose starts run from x 100 to
// 550. The display rebuild is awaited here, so the first timed iteration does not pay for it.
std::unique_ptr<EditorScreenState> document(int index) {
    auto state = std::make_unique<EditorScreenState>();
    state->setUp();
    state->baseImage = loadPicture(index);
    for (int i = 0; i < 10; ++i) {
        state->objects.push_back(
            std::make_shared<DrawObject>(ObjectType::arrow, QPointF(100 + 50 * i, 100),
                                         QPointF(400 + 50 * i, 300), palette::red, 3.0));
    }
    QCoro::waitFor(state->rebuildDisplay());
    return state;
}

// Apply and undo, one after the other, as a user trying a crop does.
void cropApplyAndUndo(benchmark::State& bench, int index) {
    auto state = document(index);
    const QRect area = cropArea(*state->baseImage);
    for (auto _ : bench) {
        state->tool = Tool::crop;
        // The crop area reaches applyCrop only through the state, so it is set anew before each
        // apply.
        state->cropRect = area;
        QCoro::waitFor(state->applyCrop());
        QCoro::waitFor(state->undo());
        // Without this, every undo would leave one more redo entry, and the history would grow
        // with the iteration count.
        state->redoStack.clear();
    }
}

void cropApply(benchmark::State& bench, int index) {
    auto state = document(index);
    const QRect area = cropArea(*state->baseImage);
    for (auto _ : bench) {
        state->cropRect = area;
        QCoro::waitFor(state->applyCrop());
        // Only the apply is timed; the undo that restores the uncropped picture for the next round
        // runs with the clock stopped.
        bench.PauseTiming();
        QCoro::waitFor(state->undo());
        state->redoStack.clear();
        bench.ResumeTiming();
    }
}

void cropUndo(benchmark::State& bench, int index) {
    auto state = document(index);
    const QRect area = cropArea(*state->baseImage);
    for (auto _ : bench) {
        // The mirror of cropApply: the crop is applied untimed, and only the undo is measured.
        bench.PauseTiming();
        state->cropRect = area;
        QCoro::waitFor(state->applyCrop());
        bench.ResumeTiming();
        QCoro::waitFor(state->undo());
        state->redoStack.clear();
    }
}

// The yardstick: the cropped pixels copied into a fresh raster.
void plainCopyOfTheArea(benchmark::State& bench, int index) {
    // Loaded once, outside the loop. Each iteration copies only the crop area into a new raster,
    // and its first line is used so the copy is not dropped as unused work.
    const Raster picture = loadPicture(index);
    const QRect area = cropArea(picture);
    for (auto _ : bench) {
        Raster copy = croppedRaster(picture, area);
        benchmark::DoNotOptimize(copy.scanLine(0));
    }
}

// Registers every case once for each of the two pictures, named like "CropApply/" followed by the
// picture's name. Each lambda captures the function pointer and the index.
void registerAll() {
    struct Case {
        const char* name;
        void (*run)(benchmark::State&, int);
    };
    const Case cases[] = {
        {"CropApplyAndUndo", cropApplyAndUndo},
        {"CropApply", cropApply},
        {"CropUndo", cropUndo},
        {"PlainCopyOfTheArea", plainCopyOfTheArea},
    };
    for (const Case& c : cases) {
        for (int index : {0, 1}) {
            benchmark::RegisterBenchmark(
                (std::string(c.name) + "/" + pictureName(index)).c_str(),
                [run = c.run, index](benchmark::State& bench) { run(bench, index); })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(minTime(1.0));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

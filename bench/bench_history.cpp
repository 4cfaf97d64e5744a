// History on real screenshots: snapshots after object edits and after pixel
// changes, and undo and redo, next to libpng's level 6 Paeth encoding.
// The first 30 snapshots of a document each take a fresh buffer; later ones
// reuse the buffers of entries that left the history. A short run measures
// mostly the first kind; BENCH_MIN_TIME=8 shows the steady state.

#include "bench_support.h"
#include "core/palette.h"

#include <QCoroTask>
#include <memory>

using namespace benchsupport;

namespace {

// A state holding the picture, ten shapes, and one snapshot already taken.
std::unique_ptr<EditorScreenState> documentWithHistory(int index) {
    auto state = std::make_unique<EditorScreenState>();
    state->setUp();
    state->baseImage = loadPicture(index);
    for (int i = 0; i < 10; ++i) {
        state->objects.push_back(
            std::make_shared<DrawObject>(ObjectType::arrow, QPointF(100 + 50 * i, 100),
                                         QPointF(400 + 50 * i, 300), palette::red, 3.0));
    }
    QCoro::waitFor(state->rebuildDisplay());
    state->pushUndo();
    return state;
}

Rgba dabColor(int step) {
    return {static_cast<std::uint8_t>(step * 37), static_cast<std::uint8_t>(step * 91), 40, 255};
}

void pushUndoAfterObjectEdit(benchmark::State& bench, int index) {
    auto state = documentWithHistory(index);
    for (auto _ : bench) {
        state->objects.front()->move(QPointF(1, 0));
        state->pushUndo();
    }
}

void pushUndoAfterBrushDab(benchmark::State& bench, int index) {
    auto state = documentWithHistory(index);
    int step = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        ++step;
        paintDab(*state, (step * 173) % 3000, (step * 97) % 2000, dabColor(step));
        bench.ResumeTiming();
        state->pushUndo();
    }
}

// The worst case: every band of the picture changed since the last snapshot.
void pushUndoAfterWholePictureChange(benchmark::State& bench, int index) {
    auto state = documentWithHistory(index);
    for (auto _ : bench) {
        bench.PauseTiming();
        QImage& image = state->baseImage->image();
        image.invertPixels(QImage::InvertRgb);
        bench.ResumeTiming();
        state->pushUndo();
    }
    bench.counters["bytes"] = static_cast<double>(state->undoStack.back().pngBytes->size());
}

// Undo right after a brush dab: the current picture is snapshotted for redo,
// the previous one restored, the display converted.
void undoAfterBrushDab(benchmark::State& bench, int index) {
    auto state = documentWithHistory(index);
    int step = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        ++step;
        state->pushUndo();
        paintDab(*state, (step * 173) % 3000, (step * 97) % 2000, dabColor(step));
        bench.ResumeTiming();
        QCoro::waitFor(state->undo());
    }
}

void redoAfterUndo(benchmark::State& bench, int index) {
    auto state = documentWithHistory(index);
    int step = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        ++step;
        state->pushUndo();
        paintDab(*state, (step * 173) % 3000, (step * 97) % 2000, dabColor(step));
        QCoro::waitFor(state->undo());
        bench.ResumeTiming();
        QCoro::waitFor(state->redo());
    }
}

void undoAfterWholePictureChange(benchmark::State& bench, int index) {
    auto state = documentWithHistory(index);
    for (auto _ : bench) {
        bench.PauseTiming();
        state->pushUndo();
        state->baseImage->image().invertPixels(QImage::InvertRgb);
        bench.ResumeTiming();
        QCoro::waitFor(state->undo());
    }
}

// Reading a whole snapshot back, as undo does when most bands changed.
void decodeWholeSnapshot(benchmark::State& bench, int index) {
    SnapshotCodec codec;
    Raster raster = loadPicture(index);
    const QByteArray bytes = codec.encode(raster);
    Raster target = raster.detachedCopy();
    for (auto _ : bench) {
        if (!decodePngInto(bytes, target)) {
            bench.SkipWithError("snapshot does not decode");
            break;
        }
    }
    bench.counters["bytes"] = static_cast<double>(bytes.size());
}

void registerAll() {
    struct Case {
        const char* name;
        void (*run)(benchmark::State&, int);
    };
    const Case cases[] = {
        {"PushUndoAfterObjectEdit", pushUndoAfterObjectEdit},
        {"PushUndoAfterBrushDab", pushUndoAfterBrushDab},
        {"PushUndoAfterWholePictureChange", pushUndoAfterWholePictureChange},
        {"UndoAfterBrushDab", undoAfterBrushDab},
        {"RedoAfterUndo", redoAfterUndo},
        {"UndoAfterWholePictureChange", undoAfterWholePictureChange},
        {"DecodeWholeSnapshot", decodeWholeSnapshot},
    };
    for (const Case& c : cases) {
        for (int index : {0, 1}) {
            benchmark::RegisterBenchmark(
                (std::string(c.name) + "/" + pictureName(index)).c_str(),
                [run = c.run, index](benchmark::State& bench) { run(bench, index); })
                ->Unit(c.run == pushUndoAfterObjectEdit ? benchmark::kMicrosecond
                                                        : benchmark::kMillisecond)
                ->MinTime(minTime(1.0));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

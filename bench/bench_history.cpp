// History on real screenshots: snapshots after object edits and after pixel
// changes, and undo and redo, next to libpng's level 6 Paeth encoding.
// The first 30 snapshots of a document each take a fresh buffer; later ones
// reuse the buffers of entries that left the history. A short run measures
// mostly the first kind; BENCH_MIN_TIME=8 shows the steady state.

#include "bench_support.h"
#include "core/palette.h"
#include "raster/snapshot_codec.h"

#include <QCoroTask>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

using namespace benchsupport;

namespace {

// A state holding the picture, ten shapes, and one snapshot already taken.
std::unique_ptr<EditorScreenState> documentWithHistory(int index) {
    auto state = std::make_unique<EditorScreenState>();
    state->setUp();
    // MORVALE_BENCH_RAW_BUDGET_MB weighs another history budget against the
    // default in the same run.
    if (const int budgetMB = qEnvironmentVariableIntValue("MORVALE_BENCH_RAW_BUDGET_MB");
        budgetMB > 0) {
        state->snapshotStore.setRawBudget(std::size_t(budgetMB) << 20);
    }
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
    state->snapshotStore.waitUntilIdle();
    bench.counters["packedBytes"] = static_cast<double>(state->snapshotStore.packedBytes());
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

// ---- Undo and redo as the user meets them: a real blur stroke (short, or
// one from the top edge to the bottom), a moved object, and changes of the
// whole picture: one written without a report, a blur dab that covers it, a
// crop, a pasted picture as large as the canvas flattened into it. Each
// iteration's time is taken by hand, for the p95; next to it the time of a
// plain copy of the pixels the step changed (for a crop, the whole picture
// it cut from), in the same run.

enum class Step {
    shortStroke,
    tallStroke,
    movedObject,
    wholePicture,
    wholeBlur,
    crop,
    pastedPicture
};

// Pictures as large as the background, for the paste that covers it all:
// the picture inverted and as it was, so that pasting them in turn changes
// every pixel each time. Each comes with its decoded copy, as a pasted
// picture has it.
DrawObjectPtr coveringPicture(const Raster& background, int round) {
    static QSize madeFor;
    static DrawObjectPtr made[2];
    const QPointF corner(background.width(), background.height());
    if (madeFor != QSize(background.width(), background.height())) {
        madeFor = QSize(background.width(), background.height());
        for (int inverted : {0, 1}) {
            Raster picture = background.detachedCopy();
            if (inverted) {
                picture.image().invertPixels(QImage::InvertRgb);
            }
            made[inverted] = std::make_shared<DrawObject>(
                ObjectType::image, QPointF(0, 0), corner, palette::transparent, 3.0,
                QStringLiteral("Pasted Image"), encodePng(picture));
            made[inverted]->getUiImage();
        }
    }
    const DrawObjectPtr& chosen = made[round % 2];
    DrawObjectPtr copy = chosen->clone();
    copy->uiImage = chosen->uiImage;
    return copy;
}

// Makes one step on the document, pushing its history entry as the editor
// does; returns the area whose pixels changed.
QRect makeStep(EditorScreenState& state, Step step, int round) {
    const int width = state.baseImage->width();
    const int height = state.baseImage->height();
    switch (step) {
    case Step::shortStroke:
    case Step::tallStroke: {
        state.tool = Tool::blur;
        state.brushSize = 30;
        const int x = 200 + (round * 331) % (width - 400);
        const int y = 200 + (round * 197) % (height - 400);
        const QPointF from = step == Step::tallStroke ? QPointF(x, 0) : QPointF(x, y);
        const QPointF to =
            step == Step::tallStroke ? QPointF(x, height - 1) : QPointF(x + 150, y + 60);
        state.onPanStart(from);
        state.onPanUpdate(to);
        state.onPanEnd();
        return QRectF(from, to)
            .normalized()
            .adjusted(-16, -16, 16, 16)
            .toAlignedRect()
            .intersected(QRect(0, 0, width, height));
    }
    case Step::movedObject:
        state.pushUndo();
        state.objects.front()->move(QPointF(3, 1));
        return {};
    case Step::wholePicture:
        state.pushUndo();
        state.baseImage->image().invertPixels(QImage::InvertRgb);
        QCoro::waitFor(state.rebuildDisplay());
        return QRect(0, 0, width, height);
    case Step::wholeBlur: {
        // One blur dab whose disc holds the whole picture.
        state.tool = Tool::blur;
        state.blurStrength = 3 + round % 3;
        state.brushSize = std::hypot(width, height) + 4;
        state.onPanStart(QPointF(width / 2, height / 2));
        state.onPanEnd();
        return QRect(0, 0, width, height);
    }
    case Step::crop:
        // A few pixels off every edge; undo brings the whole picture back.
        state.cropRect = QRect(4, 4, width - 8, height - 8);
        QCoro::waitFor(state.applyCrop());
        return QRect(0, 0, width, height);
    case Step::pastedPicture: {
        // A picture as large as the canvas, pasted and flattened into it.
        state.pushUndo(); // the paste
        const DrawObjectPtr pasted = coveringPicture(*state.baseImage, round);
        state.objects.push_back(pasted);
        state.selectedId = pasted->id;
        QCoro::waitFor(state.flattenSelected());
        QCoro::waitFor(state.rebuildDisplay());
        return QRect(0, 0, width, height);
    }
    }
    return {};
}

// A plain copy of an area of the raster into a buffer that already exists.
double plainCopyMs(const Raster& raster, QRect area) {
    area = area.intersected(QRect(0, 0, raster.width(), raster.height()));
    if (area.isEmpty()) {
        return 0;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * raster.channels();
    static std::vector<std::uint8_t> buffer;
    buffer.resize(rowBytes * area.height());
    std::memset(buffer.data(), 0, buffer.size()); // its pages exist before the clock starts
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < area.height(); ++r) {
        std::memcpy(buffer.data() + rowBytes * r,
                    raster.constScanLine(area.top() + r) + area.left() * raster.channels(),
                    rowBytes);
    }
    benchmark::DoNotOptimize(buffer.data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void undoRedoStep(benchmark::State& bench, int index, Step step, bool redo) {
    auto state = documentWithHistory(index);
    state->snapshotStore.waitUntilIdle();
    std::vector<double> times;
    double copyMs = 0;
    int round = 0;
    for (auto _ : bench) {
        ++round;
        const QRect area = makeStep(*state, step, round);
        if (redo) {
            QCoro::waitFor(state->undo());
        }
        // As the user pauses between steps, the worker catches up.
        state->snapshotStore.waitUntilIdle();
        const auto start = std::chrono::steady_clock::now();
        if (redo) {
            QCoro::waitFor(state->redo());
        } else {
            QCoro::waitFor(state->undo());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bench.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        copyMs += plainCopyMs(*state->baseImage, area);
        if (!redo) {
            QCoro::waitFor(state->redo()); // the next step builds on this one
        }
    }
    std::sort(times.begin(), times.end());
    bench.counters["p95_ms"] = times.empty() ? 0 : times[(times.size() * 95) / 100];
    bench.counters["plainCopy_ms"] = round > 0 ? copyMs / round : 0;
    bench.counters["rawMB"] = state->snapshotStore.rawBytes() / 1048576.0;
    bench.counters["packedMB"] = state->snapshotStore.packedBytes() / 1048576.0;
    bench.counters["pooledMB"] = state->snapshotStore.pooledBytes() / 1048576.0;
}

// Memory of thirty strokes' history on the picture, once the worker has
// compressed what it may, next to thirty whole snapshots as the history
// held them before (one band-compressed PNG each).
void thirtyStrokesMemory(benchmark::State& bench, int index) {
    for (auto _ : bench) {
        auto state = documentWithHistory(index);
        for (int round = 0; round < 30; ++round) {
            makeStep(*state, round % 5 == 4 ? Step::tallStroke : Step::shortStroke, round);
        }
        state->snapshotStore.waitUntilIdle();
        bench.counters["rawMB"] = state->snapshotStore.rawBytes() / 1048576.0;
        bench.counters["packedMB"] = state->snapshotStore.packedBytes() / 1048576.0;
        bench.counters["pooledMB"] = state->snapshotStore.pooledBytes() / 1048576.0;
        bench.counters["budgetMB"] = state->snapshotStore.rawBudget() / 1048576.0;
        SnapshotCodec before;
        bench.counters["wholeSnapshotsMB"] =
            30 * before.encode(*state->baseImage).size() / 1048576.0;
    }
}

// Memory of thirty entries where every fifth is a change of the whole
// picture (a blur, a flattened paste, a crop, in turn), the rest strokes.
void wholePictureChangesMemory(benchmark::State& bench, int index) {
    for (auto _ : bench) {
        auto state = documentWithHistory(index);
        const Step wholeSteps[] = {Step::wholeBlur, Step::pastedPicture, Step::crop};
        for (int round = 0; round < 30; ++round) {
            makeStep(*state, round % 5 == 4 ? wholeSteps[(round / 5) % 3] : Step::shortStroke,
                     round);
        }
        state->snapshotStore.waitUntilIdle();
        bench.counters["rawMB"] = state->snapshotStore.rawBytes() / 1048576.0;
        bench.counters["packedMB"] = state->snapshotStore.packedBytes() / 1048576.0;
        bench.counters["pooledMB"] = state->snapshotStore.pooledBytes() / 1048576.0;
        bench.counters["spareMB"] =
            (state->snapshotStore.spareBytes() + state->spareDisplay.sizeInBytes()) / 1048576.0;
        bench.counters["budgetMB"] = state->snapshotStore.rawBudget() / 1048576.0;
        bench.counters["pictureMB"] = state->baseImage->image().sizeInBytes() / 1048576.0;
    }
}

// The first move of the first stroke on a newly opened picture: the entry
// pushed at its start and the first dab. "Ready" waits a moment after the
// picture arrived (the background snapshot is done); the other starts at once.
void firstDab(benchmark::State& bench, int index, bool ready) {
    const Raster picture = loadPicture(index);
    for (auto _ : bench) {
        bench.PauseTiming();
        auto state = std::make_unique<EditorScreenState>();
        state->setUp();
        state->baseImage = picture.detachedCopy();
        QCoro::waitFor(state->rebuildDisplay());
        state->tool = Tool::blur;
        if (ready) {
            state->snapshotStore.waitUntilIdle();
        }
        bench.ResumeTiming();
        state->onPanStart(QPointF(1000, 1000));
        bench.PauseTiming();
        state.reset();
        bench.ResumeTiming();
    }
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
            auto* registered = benchmark::RegisterBenchmark(
                (std::string(c.name) + "/" + pictureName(index)).c_str(),
                [run = c.run, index](benchmark::State& bench) { run(bench, index); });
            registered->Unit(c.run == pushUndoAfterObjectEdit ? benchmark::kMicrosecond
                                                              : benchmark::kMillisecond);
            // A case that prepares each iteration with the clock paused
            // (a dab, an undo) can spend a hundred times its measured time
            // in preparation: a minimum time would run it for many minutes.
            // A fixed count keeps the whole program to minutes.
            const bool preparesEachIteration =
                c.run != pushUndoAfterObjectEdit && c.run != decodeWholeSnapshot;
            if (preparesEachIteration) {
                registered->Iterations(std::max(5, static_cast<int>(60 * minTime(1.0))));
            } else {
                registered->MinTime(minTime(1.0));
            }
        }
    }
    struct StepCase {
        const char* name;
        Step step;
    };
    const StepCase steps[] = {
        {"Stroke", Step::shortStroke},         {"TallStroke", Step::tallStroke},
        {"MovedObject", Step::movedObject},    {"WholePictureChange", Step::wholePicture},
        {"WholePictureBlur", Step::wholeBlur}, {"Crop", Step::crop},
        {"PastedPicture", Step::pastedPicture}};
    for (const StepCase& c : steps) {
        for (bool redo : {false, true}) {
            for (int index : {0, 1}) {
                benchmark::RegisterBenchmark(
                    (std::string(redo ? "RedoOf" : "UndoOf") + c.name + "/" + pictureName(index))
                        .c_str(),
                    [step = c.step, redo, index](benchmark::State& bench) {
                        undoRedoStep(bench, index, step, redo);
                    })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(std::max(5, static_cast<int>(20 * minTime(1.0))));
            }
        }
    }
    for (int index : {0, 1}) {
        benchmark::RegisterBenchmark(
            (std::string("ThirtyStrokesMemory/") + pictureName(index)).c_str(),
            [index](benchmark::State& bench) { thirtyStrokesMemory(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(
            (std::string("WholePictureChangesMemory/") + pictureName(index)).c_str(),
            [index](benchmark::State& bench) { wholePictureChangesMemory(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        for (bool ready : {true, false}) {
            benchmark::RegisterBenchmark(
                (std::string(ready ? "FirstDab/" : "FirstDabRightAfterOpen/") + pictureName(index))
                    .c_str(),
                [index, ready](benchmark::State& bench) { firstDab(bench, index, ready); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

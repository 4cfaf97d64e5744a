// The display update during a brush stroke: the area of one dab and the
// whole picture, next to a plain memcpy of the raster's bytes.

#include "bench_support.h"

#include <QCoroTask>
#include <cstring>
#include <vector>

using namespace benchsupport;

namespace {

void memcpyRaster(benchmark::State& bench, int index) {
    const Raster raster = loadPicture(index);
    // Copies whole lines by bytesPerLine, so any padding at the end of each line is copied too.
    const std::size_t size = static_cast<std::size_t>(raster.bytesPerLine()) * raster.height();
    // Filled up front so the target's pages are already in memory before timing starts.
    std::vector<std::uint8_t> target(size, 1);
    for (auto _ : bench) {
        std::memcpy(target.data(), raster.constScanLine(0), size);
        benchmark::DoNotOptimize(target.data());
        // Makes the copied bytes count as observable writes, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
}

// Through the state's per-frame path, as after a frame during a stroke.
void frameUpdate(benchmark::State& bench, int index, bool whole) {
    EditorScreenState state;
    state.setUp();
    state.baseImage = loadPicture(index);
    // Builds the display once before the loop, so each iteration only pays for updating an area.
    QCoro::waitFor(state.rebuildDisplay());
    // Either the whole picture or a 40 × 40 square at (1000, 700) standing for one dab. The square
    // lies inside any picture larger than 1040 × 740.
    const QRect area = whole ? QRect(0, 0, state.baseImage->width(), state.baseImage->height())
                             : QRect(1000, 700, 40, 40);
    for (auto _ : bench) {
        // The three calls a stroke frame makes, in its order: the area marked dirty, a display
        // rebuild scheduled, then the frame reported as drawn.
        state.markRasterDirty(area);
        state.scheduleDisplayRebuild();
        state.frameDrawn();
    }
}

void registerAll() {
    for (int index : {0, 1}) {
        const std::string name = pictureName(index);
        benchmark::RegisterBenchmark(("MemcpyRaster/" + name).c_str(), [index](
                                                                           benchmark::State& b) {
            memcpyRaster(b, index);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FrameUpdateWholePicture/" + name).c_str(),
                                     [index](benchmark::State& b) { frameUpdate(b, index, true); })
            ->Unit(benchmark::kMillisecond);
        // Reported in microseconds, since one dab's area costs far less than the whole picture.
        benchmark::RegisterBenchmark(("FrameUpdateDabArea/" + name).c_str(),
                                     [index](benchmark::State& b) { frameUpdate(b, index, false); })
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

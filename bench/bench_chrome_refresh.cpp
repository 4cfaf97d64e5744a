// What one rebuild of the screen costs the chrome: the top bar, the tool
// sidebar and the object panel re-reading the state. A pointer move over the
// canvas rebuilds the screen, so this runs at the rate of mouse events. Also
// a rebuild after the object list changed order, which moves list entries.
#include "chrome/editor_screen.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

struct Screen {
    EditorScreen screen;

    explicit Screen(int objectCount) {
        EditorScreenState& state = screen.state();
        state.baseImage = Raster(1600, 1000, 3);
        state.rebuildDisplaySync();
        for (int index = 0; index < objectCount; ++index) {
            const auto type = static_cast<ObjectType>(index % 4);
            state.objects.push_back(std::make_shared<DrawObject>(
                type, QPointF(index, index), QPointF(index + 50, index + 40), palette::blue, 3.0,
                QStringLiteral("note %1").arg(index)));
        }
        if (!state.objects.empty()) {
            state.selectedId = state.objects.back()->id;
        }
        state.tool = Tool::draw;
        screen.resize(1400, 900);
        screen.show();
        state.rebuild();
        QCoreApplication::processEvents();
    }
};

void hoverRebuild(benchmark::State& run) {
    Screen s(static_cast<int>(run.range(0)));
    EditorScreenState& state = s.screen.state();
    double x = 0;
    for (auto _ : run) {
        state.hoverPosition = QPointF(x, x);
        x += 1;
        state.rebuild();
    }
}

void reorderRebuild(benchmark::State& run) {
    Screen s(static_cast<int>(run.range(0)));
    EditorScreenState& state = s.screen.state();
    for (auto _ : run) {
        std::swap(state.objects.front(), state.objects.back());
        state.rebuild();
    }
}

} // namespace

BENCHMARK(hoverRebuild)->Arg(0)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(reorderRebuild)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A brush stroke as the canvas view sees it, frame by frame, on the 5K
// screenshot: one pointer move (the dabs along it), the repaint it asks for,
// the conversion of the dirty area after that frame and the repaint that shows
// it. Each iteration is one pointer move and the two frames it takes to show;
// at 60 frames a second a move has 16.7 ms.
#include "bench_support.h"
#include "chrome/canvas_view.h"
#include "render/canvas_painter.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

using namespace benchsupport;

namespace {

constexpr QSize viewSize(1600, 1000);
// The pointer's speed on screen: 1200 logical pixels a second at 60 frames.
constexpr double screenPixelsPerFrame = 20;

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

void strokeFrame(benchmark::State& run, Tool tool, bool averaged) {
    const double zoom = run.range(0) / 100.0;
    CanvasPainter::averageReducedViews = averaged;
    EditorScreenState state;
    state.setUp();
    state.baseImage = loadPicture(0);
    QCoro::waitFor(state.rebuildDisplay());
    state.tool = tool;

    CanvasView view(state);
    view.resize(viewSize);
    view.show();
    PaintCounter counter;
    view.installEventFilter(&counter);
    state.viewportSize = QSizeF(viewSize);
    state.zoomCentered(zoom);
    QCoreApplication::processEvents();
    if (averaged && zoom < 1) {
        // The reduced copies are made in a worker once the view first asks.
        QEventLoop wait;
        QObject::connect(state.displayLevels.get(), &DisplayLevels::ready, &wait,
                         &QEventLoop::quit);
        QTimer::singleShot(30000, &wait, &QEventLoop::quit);
        view.repaint();
        if (state.displayLevels->version() == 0) {
            wait.exec();
        }
        QCoreApplication::processEvents();
    }

    // Back and forth across the middle of what is shown.
    const QPointF centre = view.toImage(QPointF(viewSize.width() / 2.0, viewSize.height() / 2.0));
    const double reach = viewSize.width() * 0.4 / zoom;
    const double step = screenPixelsPerFrame / zoom;
    double offset = 0;
    double direction = 1;
    state.onPanStart(centre);
    QCoreApplication::processEvents();

    // One frame as the event loop runs it: the window paints what was asked
    // for, then the work queued for after the frame runs. Sent directly, as
    // the platform's frame timer would, so that only the work is timed.
    auto frame = [&] {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&view, &request);
        QCoreApplication::sendPostedEvents(&state, QEvent::MetaCall);
    };
    int frames = 0;
    const int paintsBefore = counter.paints;
    for (auto _ : run) {
        offset += direction * step;
        if (std::abs(offset) > reach) {
            direction = -direction;
        }
        state.onDragUpdate(centre + QPointF(offset, offset * 0.3));
        // The frame the move asked for, after which the dabs are converted,
        // and the frame that shows them.
        frame();
        frame();
        ++frames;
    }
    run.counters["paints_per_move"] = double(counter.paints - paintsBefore) / std::max(frames, 1);
    state.onPanEnd();
    run.SetLabel("budget 16.7 ms");
    CanvasPainter::averageReducedViews = true;
}

void registerAll() {
    const std::pair<const char*, Tool> tools[] = {{"Draw", Tool::draw},
                                                  {"Blur", Tool::blur},
                                                  {"Pixelate", Tool::pixelate},
                                                  {"Erase", Tool::erase}};
    for (const auto& [name, tool] : tools) {
        benchmark::RegisterBenchmark(
            (std::string("BrushStrokeFrame/") + name).c_str(),
            [tool = tool](benchmark::State& b) { strokeFrame(b, tool, true); })
            ->Arg(27)
            ->Arg(64)
            ->Arg(100)
            ->Arg(400)
            ->Unit(benchmark::kMillisecond);
        // Reference: below 100 % the picture drawn with nearest sampling,
        // as before reduced views were averaged.
        benchmark::RegisterBenchmark(
            (std::string("BrushStrokeFrameNearestReference/") + name).c_str(),
            [tool = tool](benchmark::State& b) { strokeFrame(b, tool, false); })
            ->Arg(27)
            ->Arg(64)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

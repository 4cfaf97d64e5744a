// A brush hovering over the 5K and 4K pictures at fit zoom in a 1600 × 1000
// canvas: what one pointer move costs, from the state's handler to the
// repaint of what it asked for, painted as the canvas view paints (the
// canvas painter under the view transform, clipped to the asked area). Next
// to it the repaint of the whole canvas, which a move once cost.

#include "bench_support.h"
#include "render/canvas_painter.h"

#include <QPainter>
#include <QRegion>

using namespace benchsupport;

namespace {

const QSize canvasSize(1600, 1000);

struct HoverScene {
    std::unique_ptr<EditorScreenState> state = std::make_unique<EditorScreenState>();
    QImage frame{canvasSize, QImage::Format_ARGB32_Premultiplied};
    QRegion asked;
    bool wholeAsked = false;

    explicit HoverScene(int index) {
        state->setUp();
        state->baseImage = loadPicture(index);
        QCoro::waitFor(state->rebuildDisplay());
        state->onCanvasLayout(QSizeF(canvasSize));
        state->fitToWindow();
        state->tool = Tool::blur;
        state->brushSize = 60;
        QObject::connect(state.get(), &EditorScreenState::canvasAreaChanged,
                         [this](const QRectF& area) {
                             asked += state->viewTransform->value()
                                          .mapRect(area)
                                          .toAlignedRect()
                                          .adjusted(-2, -2, 2, 2)
                                          .intersected(QRect(QPoint(0, 0), canvasSize));
                         });
        QObject::connect(state.get(), &EditorScreenState::changed, [this] { wholeAsked = true; });
    }

    // Paints what was asked since the last paint, as the view's paint event does.
    void paintAsked() {
        const QRect area = wholeAsked ? QRect(QPoint(0, 0), canvasSize) : asked.boundingRect();
        asked = QRegion();
        wholeAsked = false;
        if (area.isEmpty()) {
            return;
        }
        QPainter painter(&frame);
        painter.setClipRect(area);
        const CanvasPainter canvasPainter{
            state->displayImage,  state->objects,       state->selectedId, std::nullopt,
            std::nullopt,         std::nullopt,         state->color,      state->strokeWidth,
            state->hoverPosition, state->brushSize / 2, state->zoom};
        painter.setTransform(state->viewTransform->value());
        canvasPainter.paint(painter, state->displayImage.size());
    }
};

void hoverMove(benchmark::State& bench, int index) {
    HoverScene scene(index);
    double pixels = 0;
    int moves = 0;
    for (auto _ : bench) {
        ++moves;
        scene.state->onHover(QPointF(1000 + (moves % 400) * 6, 1200 + (moves % 400) * 2));
        const QRect area =
            scene.wholeAsked ? QRect(QPoint(0, 0), canvasSize) : scene.asked.boundingRect();
        pixels += static_cast<double>(area.width()) * area.height();
        scene.paintAsked();
    }
    bench.counters["repaintedPx"] = moves > 0 ? pixels / moves : 0;
    bench.counters["canvasPx"] = static_cast<double>(canvasSize.width()) * canvasSize.height();
}

void wholeCanvasRepaint(benchmark::State& bench, int index) {
    HoverScene scene(index);
    for (auto _ : bench) {
        scene.wholeAsked = true;
        scene.paintAsked();
    }
}

void registerAll() {
    for (int index : {0, 1}) {
        benchmark::RegisterBenchmark((std::string("HoverMove/") + pictureName(index)).c_str(),
                                     [index](benchmark::State& bench) { hoverMove(bench, index); })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(minTime(0.5));
        benchmark::RegisterBenchmark(
            (std::string("WholeCanvasRepaint/") + pictureName(index)).c_str(),
            [index](benchmark::State& bench) { wholeCanvasRepaint(bench, index); })
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(minTime(0.5));
    }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

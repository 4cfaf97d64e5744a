// Repaints of the canvas view on a 5K screenshot into a window-sized frame, as
// the view does them: the whole canvas painter under the pan-and-zoom
// transform, clipped to the view. Also the background picture and the
// checkerboard and the objects on their own, to see where the time goes.
#include "render/canvas_painter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

// The logical size of the window being painted. At a device pixel ratio the backing image is this
// size times the ratio, while the clip and the transform stay in these logical units.
const QSize frameSize(1600, 1000);

// Loads the 5K screenshot once per process, on the first call. A picture that cannot be read
// aborts the run, so no case ever times an empty image. It is converted to premultiplied ARGB32,
// the frame's own format, so drawing it needs no format conversion per frame.
const QImage& screenshot() {
    static const QImage image = [] {
        QImage loaded(QStringLiteral(MORVALE_BENCH_DATA "/screenshot-5k-rgba.png"));
        if (loaded.isNull()) {
            std::abort();
        }
        return loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    return image;
}

// Five fixed objects in one red, all inside the picture: two rectangles, an arrow, a line and a
// text.
ObjectList someObjects() {
    ObjectList objects;
    auto add = [&](ObjectType type, QPointF start, QPointF end, double size, QString text = {}) {
        objects.push_back(std::make_shared<DrawObject>(type, start, end, 0xFFF44336, size, text));
    };
    add(ObjectType::rectangle, {1200, 700}, {2600, 1500}, 6);
    add(ObjectType::arrow, {400, 300}, {1300, 800}, 8);
    add(ObjectType::line, {3000, 2000}, {4500, 2600}, 4);
    add(ObjectType::text, {2000, 1200}, {2000, 1200}, 3, QStringLiteral("Look here"));
    add(ObjectType::rectangle, {4000, 300}, {4800, 900}, 3);
    return objects;
}

// The view's transform with the picture centred at a zoom.
QTransform centred(double zoom, QSize image, QSize frame) {
    // Puts the scaled picture's centre on the frame's centre. For example, a picture 4000 wide at
    // zoom 0.5 is 2000 wide, so the x offset is (1600 - 2000) / 2 = -200, half the overflow on
    // each side.
    return QTransform(zoom, 0, 0, zoom, (frame.width() - image.width() * zoom) / 2,
                      (frame.height() - image.height() * zoom) / 2);
}

// Which part of the repaint each iteration draws: the full painter output, or one of three pieces
// timed on its own.
enum class Part { whole, picture, checkerboard, objects };

void paintCanvas(benchmark::State& run, Part part, double ratio) {
    // The benchmark argument is the zoom in percent, so 50 gives 0.5.
    const double zoom = run.range(0) / 100.0;
    const QImage& image = screenshot();
    const ObjectList objects = someObjects();
    // At ratio 2 the frame has 3200 × 2000 pixels. Setting the ratio makes the painter work in
    // logical coordinates, so the 1600 × 1000 clip still covers the whole frame.
    QImage frame(frameSize * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    // Built from the logical frame size, not the scaled one, because the painter on a ratio-2
    // image already maps logical to device pixels.
    const QTransform transform = centred(zoom, image.size(), frameSize);
    const CanvasPainter canvasPainter{
        image,      objects, objects.front()->id, std::nullopt, std::nullopt, std::nullopt,
        0xFFF44336, 3.0,     QPointF(2500, 1400), 15.0,         zoom};
    for (auto _ : run) {
        // A fresh painter each iteration, ended before the frame's bits are touched, so painter
        // setup and the finishing of the drawing are inside the timing.
        QPainter painter(&frame);
        painter.setClipRect(QRect(QPoint(0, 0), frameSize));
        painter.setTransform(transform);
        switch (part) {
        case Part::whole:
            canvasPainter.paint(painter, image.size());
            break;
        case Part::picture:
            painter.drawImage(QPointF(0, 0), image);
            break;
        case Part::checkerboard:
            CanvasPainter::paintCheckerboard(painter, image.size());
            break;
        case Part::objects:
            // Set by hand because paintObject is called directly here, outside the painter's
            // paint.
            painter.setRenderHint(QPainter::Antialiasing, true);
            for (const DrawObjectPtr& object : objects) {
                CanvasPainter::paintObject(painter, *object);
            }
            break;
        }
        painter.end();
        // Uses the frame's pixels so the drawing is not dropped as unused work.
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void wholeCanvas(benchmark::State& run) {
    paintCanvas(run, Part::whole, 1.0);
}
void wholeCanvasAtRatio2(benchmark::State& run) {
    paintCanvas(run, Part::whole, 2.0);
}
void pictureOnly(benchmark::State& run) {
    paintCanvas(run, Part::picture, 1.0);
}
void checkerboardOnly(benchmark::State& run) {
    paintCanvas(run, Part::checkerboard, 1.0);
}
void pictureOnlyAtRatio2(benchmark::State& run) {
    paintCanvas(run, Part::picture, 2.0);
}
void checkerboardOnlyAtRatio2(benchmark::State& run) {
    paintCanvas(run, Part::checkerboard, 2.0);
}
void objectsOnlyAtRatio2(benchmark::State& run) {
    paintCanvas(run, Part::objects, 2.0);
}

} // namespace

// Zoom in percent.
BENCHMARK(wholeCanvas)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
// The same zooms on a frame with four times the pixels.
BENCHMARK(wholeCanvasAtRatio2)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(pictureOnly)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(checkerboardOnly)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(pictureOnlyAtRatio2)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(checkerboardOnlyAtRatio2)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(objectsOnlyAtRatio2)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Text objects need fonts, which need a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A repaint of a 1600 × 1000 view of the 5K screenshot holding 500 marks of
// every kind (lines, arrows, rectangles, texts, ellipses, markers,
// highlighter and pen strokes, solid and mosaic redactions), next to the
// same view with no objects. The goal: within twice the empty repaint.
//
// The view keeps the settled canvas as one picture (CanvasLayerCache):
// - view500ObjectsCached: a frame that changes nothing settled (a hover, an
//   expose), the everyday case;
// - view500ObjectsBrushFrame: a frame of a brush stroke, whose dab area is
//   drawn again under the moving brush outline;
// - view500ObjectsAfterChange: the first frame after an object changed,
//   which draws the whole picture again;
// - view500Objects: every object drawn directly, as without the cache.
#include "bench_support.h"
#include "render/canvas_layer_cache.h"
#include "render/canvas_painter.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>
#include <cmath>

namespace {

const QSize frameSize(1600, 1000);

const QImage& screenshot() {
    static const QImage image = QImage(benchsupport::dataPath("screenshot-5k-rgba.png"))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::abort();
    }
    return image;
}

ObjectList mixedObjects(int count, QSize area) {
    QRandomGenerator random(16);
    ObjectList objects;
    const QRgb colors[] = {0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFFEB3B, 0xFF000000};
    int markers = 0;
    for (int i = 0; i < count; ++i) {
        const QPointF start(random.bounded(area.width() - 400),
                            random.bounded(area.height() - 300));
        const QPointF end = start + QPointF(40 + random.bounded(360), 20 + random.bounded(280));
        const QRgb color = colors[i % 5];
        const auto type = static_cast<ObjectType>(i % 10 == 4 ? 5 : i % 10);
        auto object = std::make_shared<DrawObject>(type, start, end, color, 3.0);
        switch (type) {
        case ObjectType::text:
            object->text = QStringLiteral("Step %1: click here").arg(i);
            object->end = start;
            break;
        case ObjectType::marker:
            object->number = ++markers;
            object->size = 44;
            object->end = start;
            break;
        case ObjectType::highlighter:
        case ObjectType::pen:
            object->size = type == ObjectType::highlighter ? 24 : 4;
            for (int k = 0; k <= 60; ++k) {
                object->points.push_back(start + QPointF(k * 5.0, 20 * std::sin(k / 6.0)));
            }
            object->start = object->points.front();
            object->end = object->points.back();
            break;
        case ObjectType::redact:
            object->mosaic = i % 20 == 9;
            object->size = 12;
            break;
        default:
            break;
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

void repaint(benchmark::State& run, bool withObjects) {
    const double zoom = run.range(0) / 100.0;
    const QImage& image = screenshot();
    const ObjectList objects = withObjects ? mixedObjects(500, image.size()) : ObjectList();
    QImage frame(frameSize, QImage::Format_ARGB32_Premultiplied);
    // Centred on the middle of the picture.
    const QTransform transform(zoom, 0, 0, zoom,
                               frameSize.width() / 2.0 - image.width() / 2.0 * zoom,
                               frameSize.height() / 2.0 - image.height() / 2.0 * zoom);
    const CanvasPainter canvasPainter{image,        objects,      std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, 0xFFF44336,   3.0,
                                      std::nullopt, 15.0,         zoom};
    for (auto _ : run) {
        QPainter painter(&frame);
        painter.setClipRect(QRect(QPoint(0, 0), frameSize));
        painter.setTransform(transform);
        canvasPainter.paint(painter, image.size());
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

enum class Frame { unchanged, brushDab, objectChanged };

void repaintCached(benchmark::State& run, Frame kind) {
    const double zoom = run.range(0) / 100.0;
    const QImage& image = screenshot();
    const ObjectList objects = mixedObjects(500, image.size());
    QImage frame(frameSize, QImage::Format_ARGB32_Premultiplied);
    const QTransform transform(zoom, 0, 0, zoom,
                               frameSize.width() / 2.0 - image.width() / 2.0 * zoom,
                               frameSize.height() / 2.0 - image.height() / 2.0 * zoom);
    const bool brush = kind == Frame::brushDab;
    CanvasPainter canvasPainter{image,        objects,      std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, 0xFFF44336,   3.0,
                                std::nullopt, 15.0,         zoom};
    CanvasLayerCache::Key key{0,   std::nullopt,      transform,   frameSize,
                              1.0, image.constBits(), image.size()};
    CanvasLayerCache cache;
    // Warm, as after the frame before.
    {
        QPainter painter(&frame);
        cache.paint(painter, canvasPainter, key);
    }
    int step = 0;
    for (auto _ : run) {
        // The brush moves across the middle of the view, a dab per frame.
        const QPointF view(300 + (step * 37) % 1000, 500);
        ++step;
        if (brush) {
            const QPointF inImage = transform.inverted().map(view);
            canvasPainter.brushCursor = inImage;
            const QRectF dab = CanvasPainter::brushOutlineBounds(inImage, 15.0, zoom);
            cache.invalidateArea(transform.mapRect(dab).toAlignedRect().adjusted(-2, -2, 2, 2));
        } else if (kind == Frame::objectChanged) {
            ++key.objectsVersion;
        }
        QPainter painter(&frame);
        painter.setClipRect(QRect(QPoint(0, 0), frameSize));
        cache.paint(painter, canvasPainter, key);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void emptyView(benchmark::State& run) {
    repaint(run, false);
}
void view500Objects(benchmark::State& run) {
    repaint(run, true);
}
void view500ObjectsCached(benchmark::State& run) {
    repaintCached(run, Frame::unchanged);
}
void view500ObjectsBrushFrame(benchmark::State& run) {
    repaintCached(run, Frame::brushDab);
}
void view500ObjectsAfterChange(benchmark::State& run) {
    repaintCached(run, Frame::objectChanged);
}

} // namespace

// Zoom in percent: the whole picture fitted, and 100 %.
BENCHMARK(emptyView)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(view500ObjectsCached)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(view500ObjectsBrushFrame)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(view500ObjectsAfterChange)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(view500Objects)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

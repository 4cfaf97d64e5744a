// Cost of one brush dab on realistic screenshots. Dabs walk along a diagonal
// stroke a quarter of the brush size apart, as a pointer drag places them.
#include "editor/editor_screen_state.h"
#include "raster/brushes.h"

#include <QImage>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

// Argument 0 picks the picture.
Raster& picture(int which) {
    static Raster pictures[2];
    static const char* names[2] = {"/screenshot-5k-rgba.png", "/screenshot-4k-rgb.png"};
    Raster& raster = pictures[which];
    if (raster.isNull()) {
        const QString path = QStringLiteral(MORVALE_BENCH_DATA) + QLatin1String(names[which]);
        QImage image(path);
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            std::exit(1);
        }
        raster = Raster(std::move(image));
    }
    return raster;
}

// Centres along a diagonal stroke that wraps around inside the picture.
class Stroke {
public:
    Stroke(const Raster& raster, int r) : width_(raster.width()), height_(raster.height()) {
        step_ = std::max(1, r / 2);
    }
    QPoint next() {
        position_ += step_;
        const int x = 100 + position_ % (width_ - 200);
        const int y = 100 + (position_ / 3) % (height_ - 200);
        return {x, y};
    }

private:
    int width_;
    int height_;
    int step_;
    int position_ = 0;
};

void labelFor(benchmark::State& state, const Raster& raster) {
    state.SetLabel(QStringLiteral("%1x%2 %3ch")
                       .arg(raster.width())
                       .arg(raster.height())
                       .arg(raster.channels())
                       .toStdString());
}

void BM_Blur(benchmark::State& state) {
    Raster& raster = picture(int(state.range(0)));
    const int r = int(state.range(1));
    const int k = int(state.range(2));
    BlurScratch scratch;
    Stroke stroke(raster, r);
    for (auto _ : state) {
        const QPoint c = stroke.next();
        benchmark::DoNotOptimize(applyBlur(raster, c.x(), c.y(), r, k, scratch));
    }
    labelFor(state, raster);
}

void BM_Pixelate(benchmark::State& state) {
    Raster& raster = picture(int(state.range(0)));
    const int r = int(state.range(1));
    const int s = int(state.range(2));
    Stroke stroke(raster, r);
    for (auto _ : state) {
        const QPoint c = stroke.next();
        benchmark::DoNotOptimize(applyPixelate(raster, c.x(), c.y(), r, s));
    }
    labelFor(state, raster);
}

void BM_Draw(benchmark::State& state) {
    Raster& raster = picture(int(state.range(0)));
    const int r = int(state.range(1));
    const Rgba blue = brushChannels(0xFF2196F3);
    Stroke stroke(raster, r);
    for (auto _ : state) {
        const QPoint c = stroke.next();
        benchmark::DoNotOptimize(applyDraw(raster, c.x(), c.y(), r, blue));
    }
    labelFor(state, raster);
}

void BM_Erase(benchmark::State& state) {
    Raster& raster = picture(int(state.range(0)));
    const int r = int(state.range(1));
    Stroke stroke(raster, r);
    for (auto _ : state) {
        const QPoint c = stroke.next();
        benchmark::DoNotOptimize(applyErase(raster, c.x(), c.y(), r));
    }
    labelFor(state, raster);
}

// A whole blur stroke through the editor: 100 px pointer moves with the
// default brush (size 30, strength 10), including the stepping and the
// bookkeeping for the display update (the update itself, queued for the next
// frame, is not run here). Reported per pointer move.
void BM_BlurStrokeThroughEditor(benchmark::State& state) {
    EditorScreenState editor;
    editor.baseImage = picture(int(state.range(0)));
    editor.tool = Tool::blur;
    QPointF at(200, 200);
    editor.onPanStart(at);
    for (auto _ : state) {
        at += QPointF(100, 37);
        if (at.x() > editor.baseImage->width() - 200 || at.y() > editor.baseImage->height() - 200) {
            at = QPointF(200, 200);
        }
        editor.onPanUpdate(at);
    }
    state.SetLabel("per 100 px move");
}

} // namespace

BENCHMARK(BM_Blur)
    ->ArgNames({"picture", "r", "k"})
    ->Args({0, 15, 10})
    ->Args({1, 15, 10})
    ->Args({0, 3, 1})
    ->Args({0, 50, 30})
    ->Args({1, 50, 30});
BENCHMARK(BM_Pixelate)
    ->ArgNames({"picture", "r", "s"})
    ->Args({0, 15, 10})
    ->Args({1, 15, 10})
    ->Args({0, 50, 4})
    ->Args({0, 50, 40});
BENCHMARK(BM_Draw)->ArgNames({"picture", "r"})->Args({0, 15})->Args({1, 15})->Args({0, 50});
BENCHMARK(BM_Erase)->ArgNames({"picture", "r"})->Args({0, 15})->Args({1, 15})->Args({0, 50});
BENCHMARK(BM_BlurStrokeThroughEditor)->ArgNames({"picture"})->Arg(0)->Arg(1);

BENCHMARK_MAIN();

// Small files that declare huge pictures (tests/data/hostile), read and
// decoded as Open, paste and capture do. Next to them, in the same run, the
// floor of any picture of that size: a fresh 12000 x 12000 RGBA buffer
// written once (its page faults), in plain pages and in huge pages, which a
// file that opens cannot beat.
// The refused ones should cost about as little as an empty file.

#include "bench_support.h"
#include "files/picture_file.h"
#include "raster/huge_pages.h"

#include <QImage>

using namespace benchsupport;

namespace {

QString hostileFile(const char* name) {
    return QStringLiteral(MORVALE_SOURCE_DIR "/tests/data/hostile/") + QLatin1String(name);
}

void readAsOpened(benchmark::State& bench, const char* name) {
    const QString path = hostileFile(name);
    for (auto _ : bench) {
        LoadedPicture loaded = readPictureFile(path, PictureFormat::any);
        benchmark::DoNotOptimize(loaded.decoded.raster);
    }
}

void freshPictureBuffer(benchmark::State& bench) {
    for (auto _ : bench) {
        QImage picture(12000, 12000, QImage::Format_RGBA8888);
        picture.fill(Qt::white);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void freshHugePageBuffer(benchmark::State& bench) {
    for (auto _ : bench) {
        QImage picture = hugePageImage(12000, 12000, QImage::Format_RGBA8888);
        picture.fill(Qt::white);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

void registerAll() {
    benchmark::RegisterBenchmark("Reference/FreshRgbaBuffer12000x12000", freshPictureBuffer)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime(1.0));
    benchmark::RegisterBenchmark("Reference/FreshHugePageRgbaBuffer12000x12000",
                                 freshHugePageBuffer)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime(1.0));
    for (const char* name :
         {"huge-frame-29-bytes.gif", "bmp-12000x12000-354-bytes.bmp",
          "bmp-1x150000000-354-bytes.bmp", "jpeg-patched-12000x12000.jpg",
          "ico-lying-directory.ico", "rle8-12000x12000.bmp", "tiff-12000x12000-shared-strips.tif",
          "webp-12000x12000-no-bits.webp"}) {
        benchmark::RegisterBenchmark((std::string("ReadAsOpened/") + name).c_str(),
                                     [name](benchmark::State& bench) { readAsOpened(bench, name); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime(1.0));
    }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

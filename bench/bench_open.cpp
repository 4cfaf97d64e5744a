// Reading a picture file as an open does (read, decode, display copy), next
// to libpng's own decoding of the same bytes into memory that already exists.

#include "bench_support.h"
#include "files/picture_file.h"
#include "raster/display_conversion.h"

#include <QFile>

using namespace benchsupport;

namespace {

// Each round does the whole open: it reads the file from disk, decodes it through readPictureFile
// with any format allowed, and builds the display copy, so file reading and conversion are in the
// time. A picture that does not decode ends the benchmark with an error instead of timing a
// failure.
void readAsOpened(benchmark::State& bench, int index) {
    const QString path = dataPath(pictureName(index));
    for (auto _ : bench) {
        LoadedPicture loaded = readPictureFile(path, PictureFormat::any);
        if (!loaded.decoded.raster) {
            bench.SkipWithError("the picture does not decode");
            break;
        }
        // Declared inside the loop, so no display image from an earlier round is carried into this
        // one.
        QImage display;
        refreshDisplay(*loaded.decoded.raster, display);
        // Touching the display's bits keeps the conversion from being optimised away.
        benchmark::DoNotOptimize(display.constBits());
    }
}

// The file is read once before the loop, so only decodePngPicture on bytes already in memory is
// timed.
void decodeOnly(benchmark::State& bench, int index) {
    QFile file(dataPath(pictureName(index)));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(decodePngPicture(bytes).raster);
    }
}

// Times libpng's simplified read API on the same bytes. The output buffer lives outside the loop
// and is reused by every round.
void libpngDecode(benchmark::State& bench, int index) {
    QFile file(dataPath(pictureName(index)));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    std::vector<unsigned char> pixels;
    for (auto _ : bench) {
        // A zeroed png_image with its version set is what the simplified API expects before each
        // begin_read.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.constData(), std::size_t(bytes.size()));
        // Set after begin_read, which fills in the file's own format. RGBA asks for 4 bytes per
        // pixel, so a 100 × 50 picture needs 20000 bytes.
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image)); // its pages exist after the first round
        // A row stride of 0 lets libpng work out the stride from the width and the format.
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// For both pictures this registers the three benchmarks in milliseconds, each running at least one
// second unless BENCH_MIN_TIME gives another time.
void registerAll() {
    for (int index : {0, 1}) {
        const std::string name = pictureName(index);
        benchmark::RegisterBenchmark(
            ("ReadAsOpened/" + name).c_str(),
            [index](benchmark::State& bench) { readAsOpened(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime(1.0));
        benchmark::RegisterBenchmark(("DecodePng/" + name).c_str(),
                                     [index](benchmark::State& bench) { decodeOnly(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime(1.0));
        benchmark::RegisterBenchmark(
            ("LibpngDecodeIntoKeptMemory/" + name).c_str(),
            [index](benchmark::State& bench) { libpngDecode(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime(1.0));
    }
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

#pragma once

// Shared by the bench programs: the pictures they run on, a GUI application
// on the offscreen platform, and libpng at level 6 with the Paeth filter as
// the yardstick that PNG timings are read against.

#include "core/file_io.h"
#include "editor/editor_screen_state.h"
#include "raster/png_codec.h"

#include <QGuiApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <png.h>

namespace benchsupport {

// The folder of the pictures; MORVALE_BENCH_DATA in the environment points
// elsewhere (a worktree whose parent has no shared folder).
inline QString dataPath(const char* name) {
    const QString folder = qEnvironmentVariableIsSet("MORVALE_BENCH_DATA")
                               ? qEnvironmentVariable("MORVALE_BENCH_DATA")
                               : QStringLiteral(MORVALE_BENCH_DATA);
    return folder + QLatin1Char('/') + QString::fromUtf8(name);
}

inline const char* pictureName(int index) {
    return index == 0 ? "screenshot-5k-rgba.png" : "screenshot-4k-rgb.png";
}

inline Raster loadPicture(int index) {
    std::optional<Raster> raster = decodePng(readWholeFile(dataPath(pictureName(index))));
    if (!raster) {
        std::fprintf(stderr, "cannot decode %s\n", pictureName(index));
        std::exit(1);
    }
    return *raster;
}

// libpng with compression level 6, the Paeth filter on every row and every
// other setting at libpng's default, written into memory.
inline std::size_t libpngPaethLevel6(const Raster& raster, std::vector<unsigned char>& out,
                                     bool tuned = false) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* buffer = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            buffer->insert(buffer->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width()),
                 static_cast<png_uint_32>(raster.height()), 8,
                 raster.channels() == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    if (tuned) {
        // What libpng offers without changing the output format: more zlib
        // memory and a large output buffer (fewer, larger IDAT chunks).
        png_set_compression_mem_level(png, 9);
        png_set_compression_buffer_size(png, 1 << 20);
    }
    png_write_info(png, info);
    for (int y = 0; y < raster.height(); ++y) {
        png_write_row(png, raster.constScanLine(y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

inline void registerReference() {
    for (int index : {0, 1}) {
        benchmark::RegisterBenchmark(
            (std::string("LibpngPaethLevel6Encode/") + pictureName(index)).c_str(),
            [index](benchmark::State& state) {
                const Raster raster = loadPicture(index);
                std::vector<unsigned char> out;
                out.reserve(64 << 20);
                for (auto _ : state) {
                    benchmark::DoNotOptimize(libpngPaethLevel6(raster, out));
                }
                state.counters["bytes"] = static_cast<double>(out.size());
            })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
}

// Seconds each benchmark runs at least; BENCH_MIN_TIME overrides.
inline double minTime(double fallback) {
    const char* value = std::getenv("BENCH_MIN_TIME");
    return value ? std::atof(value) : fallback;
}

// A Qt application on the offscreen platform, for fonts and event loops.
inline int runBenchmarks(int argc, char** argv, void (*registerAll)()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerReference();
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A 32 × 32 brush dab of one colour at (x, y), reported as the brushes do.
inline void paintDab(EditorScreenState& state, int x, int y, Rgba color) {
    Raster& raster = *state.baseImage;
    for (int j = y; j < y + 32 && j < raster.height(); ++j) {
        for (int i = x; i < x + 32 && i < raster.width(); ++i) {
            raster.setPixel(i, j, color);
        }
    }
    state.markRasterDirty(QRect(x, y, 32, 32));
}

} // namespace benchsupport

// Saving a real screenshot with ten objects burnt in, next to libpng's level
// 6 Paeth encoding of the same picture.

#include "bench_support.h"
#include "core/palette.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <string>

using namespace benchsupport;

namespace {

// Qt encodes a 120 × 80 semi-transparent blue picture into memory. These are the bytes the
// pasted-image objects carry.
QByteArray smallPng() {
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(QColor(20, 120, 220, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Appends two each of line, arrow, rectangle, text and image, all red with width 4, spread across
// the picture so the burnt-in objects touch different areas.
void addTenObjects(EditorScreenState& state) {
    auto add = [&](ObjectType type, QPointF a, QPointF b, QString text = {},
                   std::optional<QByteArray> bytes = std::nullopt) {
        state.objects.push_back(std::make_shared<DrawObject>(type, a, b, palette::red, 4.0,
                                                             std::move(text), std::move(bytes)));
    };
    add(ObjectType::line, {100, 100}, {900, 400});
    add(ObjectType::line, {50, 1200}, {2000, 1300});
    add(ObjectType::arrow, {300, 900}, {1200, 500});
    add(ObjectType::arrow, {2500, 1500}, {1800, 1000});
    add(ObjectType::rectangle, {400, 400}, {1400, 1000});
    add(ObjectType::rectangle, {2200, 300}, {3000, 900});
    // Text objects get the same point twice, since only their anchor is used here.
    add(ObjectType::text, {500, 1600}, {500, 1600}, QStringLiteral("Look here"));
    add(ObjectType::text, {1500, 200}, {1500, 200}, QStringLiteral("Not this"));
    // Each image object gets its own freshly encoded PNG bytes.
    add(ObjectType::image, {2600, 1600}, {3200, 2000}, QStringLiteral("Pasted Image"), smallPng());
    add(ObjectType::image, {100, 1800}, {400, 2000}, QStringLiteral("Pasted Image"), smallPng());
}

// The state is set up once and then saved to the same path every round, overwriting the last file.
// QCoro::waitFor blocks until the save task ends. The byte counter reports the size of the file
// the last round wrote.
void saveWithTenObjects(benchmark::State& bench, int index) {
    QTemporaryDir directory;
    EditorScreenState state;
    state.setUp();
    state.baseImage = loadPicture(index);
    addTenObjects(state);
    const QString path = directory.filePath(QStringLiteral("saved.png"));
    for (auto _ : bench) {
        QCoro::waitFor(state.saveTo(path));
    }
    bench.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}

// A figure of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMegabytes(const std::string& key) {
    // This is Linux only. A line such as "VmRSS:   123456 kB" parses as 123456, because stod skips
    // the spaces and stops at " kB", giving 123456 / 1024 ≈ 120.6 MB. A missing key or file gives
    // 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The rfind at position 0 is a prefix test. The appended colon stops the key from matching
        // a longer name that starts with it.
        if (line.rfind(key + ":", 0) == 0) {
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

// From here on, the peak is what the process holds now.
void resetPeak() {
    // Writing 5 makes the kernel set VmHWM back to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// This is wall time on the steady clock, including the wait for the save task to finish.
double saveMs(EditorScreenState& state, const QString& path) {
    const auto start = std::chrono::steady_clock::now();
    QCoro::waitFor(state.saveTo(path));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Memory as a user spends it: open the picture, one blur stroke, save, save
// again (with no objects, then with ten). The peak is the process's resident
// high-water mark over the whole sequence; "kept" is what stays resident
// after the last save beyond what the document held after the stroke.
void openStrokeSaveTwice(benchmark::State& bench, int index, bool withObjects) {
    // Each round builds a new editor state, and it is registered for a single round, so the
    // figures describe one fresh run of the sequence.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("saved.png"));
    for (auto _ : bench) {
        auto state = std::make_unique<EditorScreenState>();
        state->setUp();
        releasePngScratch(); // an earlier benchmark's saves start no buffer here
        // The peak is reset after the scratch is released and before the baseline, so neither
        // carries memory from earlier benchmarks.
        resetPeak();
        const double before = statusMegabytes("VmRSS");
        QCoro::waitFor(state->openPath(dataPath(pictureName(index))));
        // Waiting for the snapshot store lets the open's history work finish before its memory is
        // read.
        state->snapshotStore.waitUntilIdle();
        const double opened = statusMegabytes("VmRSS");
        state->tool = Tool::blur;
        state->brushSize = 30;
        // A pan start, update and end with the blur tool at size 30 is one stroke, from (400, 400)
        // to (900, 700).
        state->onPanStart(QPointF(400, 400));
        state->onPanUpdate(QPointF(900, 700));
        state->onPanEnd();
        state->snapshotStore.waitUntilIdle();
        if (withObjects) {
            addTenObjects(*state);
        }
        // This is read after the objects are added, so keptMB leaves out the memory the objects
        // themselves take.
        const double stroked = statusMegabytes("VmRSS");
        const double first = saveMs(*state, path);
        const double second = saveMs(*state, path);
        // Every figure is a difference from the baseline. For example, with a baseline of 50 MB
        // and a VmHWM of 400 MB, peakMB is 350.
        bench.counters["openedMB"] = opened - before;
        bench.counters["strokedMB"] = stroked - before;
        bench.counters["peakMB"] = statusMegabytes("VmHWM") - before;
        bench.counters["keptMB"] = statusMegabytes("VmRSS") - stroked;
        bench.counters["firstSave_ms"] = first;
        bench.counters["secondSave_ms"] = second;
    }
}

// This times encodePng on the bare picture, with no objects and no file.
void encodeOnly(benchmark::State& bench, int index) {
    const Raster raster = loadPicture(index);
    qsizetype size = 0;
    for (auto _ : bench) {
        size = encodePng(raster).size();
    }
    bench.counters["bytes"] = static_cast<double>(size);
}

// libpng with every setting that keeps its output level 6 with Paeth rows,
// to show how far libpng itself can go.
void libpngTuned(benchmark::State& bench, int index) {
    const Raster raster = loadPicture(index);
    std::vector<unsigned char> out;
    // 64 << 20 is 67,108,864 bytes, reserved up front so the timing does not include growing the
    // vector.
    out.reserve(64 << 20);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(libpngPaethLevel6(raster, out, true));
    }
    bench.counters["bytes"] = static_cast<double>(out.size());
}

// For each picture this registers, in this order, the tuned libpng run, the save with ten objects,
// the two open–stroke–save variants and the bare encode. MinTime(2.0) here is fixed and is not
// read through minTime, so BENCH_MIN_TIME leaves these benchmarks alone.
void registerAll() {
    for (int index : {0, 1}) {
        benchmark::RegisterBenchmark(
            (std::string("LibpngPaethLevel6TunedEncode/") + pictureName(index)).c_str(),
            [index](benchmark::State& bench) { libpngTuned(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(
            (std::string("SaveWithTenObjects/") + pictureName(index)).c_str(),
            [index](benchmark::State& bench) { saveWithTenObjects(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        // One variant saves the stroked picture alone and the other saves it with the ten objects
        // added.
        for (const bool withObjects : {false, true}) {
            benchmark::RegisterBenchmark((std::string(withObjects ? "OpenStrokeSaveTwiceTenObjects/"
                                                                  : "OpenStrokeSaveTwice/") +
                                          pictureName(index))
                                             .c_str(),
                                         [index, withObjects](benchmark::State& bench) {
                                             openStrokeSaveTwice(bench, index, withObjects);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
        benchmark::RegisterBenchmark((std::string("EncodeSavedPng/") + pictureName(index)).c_str(),
                                     [index](benchmark::State& bench) { encodeOnly(bench, index); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
}

} // namespace

// runBenchmarks also registers libpng's untuned level-6 encode for both pictures before these.
int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

// Recognising the text of a 4K screenshot and of a 600 × 200 region of it,
// each beside references measured in the same run: the preparation alone
// (grey, scaled, polarity fixed), and the tesseract program itself on the
// same pixels, with OpenMP held to one thread as the library holds it and
// with its own default team.

#include "bench_support.h"
#include "reading/text_recognition.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

using namespace benchsupport;

namespace {

// A region of the code editor in the screenshot: nine lines of text.
const QRect region(400, 100, 600, 200);

const QImage& screenshot() {
    static const QImage picture = loadPicture(1).image();
    return picture;
}

void recognise(benchmark::State& bench, QRect area) {
    std::size_t lines = 0;
    for (auto _ : bench) {
        const RecognitionResult result = recogniseText(screenshot(), area, {});
        lines = result.text.lines.size();
        benchmark::DoNotOptimize(lines);
    }
    bench.counters["lines"] = double(lines);
}

void prepareOnly(benchmark::State& bench, QRect area) {
    for (auto _ : bench) {
        QImage prepared = prepareForRecognition(screenshot(), area, {});
        benchmark::DoNotOptimize(prepared);
    }
}

// The tesseract program on a PNG of the same pixels (written before the
// timing), with the same page mode and engine; its start and model loading
// are in the time, as ours are.
void tesseractProgram(benchmark::State& bench, QRect area, bool oneThread) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("page.png"));
    (area.isEmpty() ? screenshot() : screenshot().copy(area)).save(path);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (oneThread) {
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    }
    for (auto _ : bench) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("tesseract"),
                      {path, QStringLiteral("stdout"), QStringLiteral("--oem"), QStringLiteral("1"),
                       QStringLiteral("--psm"), QStringLiteral("3")});
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            bench.SkipWithError("tesseract did not run");
            return;
        }
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}

void registerAll() {
    benchmark::RegisterBenchmark("Recognise/4K", recognise, QRect())
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("PrepareOnly/4K", prepareOnly, QRect())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TesseractProgram/4K/OneThread", tesseractProgram, QRect(), true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("TesseractProgram/4K/DefaultThreads", tesseractProgram, QRect(),
                                 false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("Recognise/Region600x200", recognise, region)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime(2.0));
    benchmark::RegisterBenchmark("PrepareOnly/Region600x200", prepareOnly, region)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(minTime(1.0));
    benchmark::RegisterBenchmark("TesseractProgram/Region600x200/OneThread", tesseractProgram,
                                 region, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
}

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, registerAll);
}

// How long the real program takes from its start to the first screen that
// shows something: the empty window (started with no file), and the 5K
// picture named on its command line. It runs morvale_native from the build's
// bin folder on the X server of DISPLAY (under xvfb-run and a private D-Bus
// session, as the tests do) and polls a patch of the screen in the middle of
// the window's canvas until it shows the awaited pixels. Build morvale_native
// and App first; run with a throwaway XDG_CONFIG_HOME so the window opens
// at its first place.

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace benchsupport;

namespace {

// Inside the window's first frame (80, 60, 1280 × 800), on the canvas where
// the 5K screenshot at fit zoom shows its sky, which the empty editor's
// canvas does not.
constexpr QRect patch(1000, 300, 64, 64);
constexpr int giveUpMs = 20000;

QString nativeProgram() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("../bin/morvale_native"));
}

QImage grabPatch() {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, patch.x(), patch.y(), patch.width(), patch.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

class Editor {
public:
    Editor(const QStringList& arguments, const QString& configDir) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(nativeProgram(), arguments);
    }
    ~Editor() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }

private:
    QProcess process_;
};

// Milliseconds from the start until `done` holds for the patch; -1 when it
// never does.
template <typename Done>
double msUntil(const QStringList& arguments, const QString& configDir, Done done) {
    QElapsedTimer clock;
    clock.start();
    Editor editor(arguments, configDir);
    while (clock.elapsed() < giveUpMs && editor.running()) {
        if (done(grabPatch())) {
            return double(clock.nsecsElapsed()) / 1e6;
        }
        QThread::usleep(500);
    }
    return -1;
}

// Whether `now` shows what `settled` shows, up to the small differences of
// a picture scaled by a quicker filter first.
bool looksLike(const QImage& now, const QImage& settled) {
    if (now.size() != settled.size()) {
        return false;
    }
    qint64 difference = 0;
    for (int y = 0; y < now.height(); ++y) {
        for (int x = 0; x < now.width(); ++x) {
            const QRgb a = now.pixel(x, y);
            const QRgb b = settled.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b));
        }
    }
    return difference < qint64(now.width()) * now.height() * 3 * 4;
}

// What the patch shows once the program has settled.
QImage settledPatch(const QStringList& arguments, const QString& configDir) {
    Editor editor(arguments, configDir);
    QThread::msleep(5000);
    return grabPatch();
}

void reportTimes(benchmark::State& bench, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        return;
    }
    bench.counters["median_ms"] = times[times.size() / 2];
    bench.counters["min_ms"] = times.front();
    bench.counters["max_ms"] = times.back();
}

void firstScreen(benchmark::State& bench, bool withPicture) {
    QTemporaryDir config;
    const QStringList arguments =
        withPicture ? QStringList{dataPath(pictureName(0))} : QStringList{};
    const QImage settled = settledPatch(arguments, config.path());
    const QImage empty = grabPatch(); // the program has gone: the bare screen
    if (settled == empty) {
        bench.SkipWithError("the window does not reach the measured patch");
        return;
    }
    if (withPicture && looksLike(settled, settledPatch({}, config.path()))) {
        bench.SkipWithError("the patch looks the same without the picture");
        return;
    }
    std::vector<double> times;
    for (auto _ : bench) {
        const double ms = msUntil(arguments, config.path(),
                                  [&](const QImage& now) { return looksLike(now, settled); });
        if (ms < 0) {
            bench.SkipWithError("the awaited pixels never showed");
            return;
        }
        bench.SetIterationTime(ms / 1000);
        times.push_back(ms);
        QThread::msleep(300);
    }
    reportTimes(bench, times);
}

} // namespace

int main(int argc, char** argv) {
    // The real screen, not the offscreen platform of the other benchmarks.
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("FirstScreenEmptyWindow",
                                 [](benchmark::State& bench) { firstScreen(bench, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(7);
    benchmark::RegisterBenchmark("FirstScreenWithPicture/screenshot-5k-rgba.png",
                                 [](benchmark::State& bench) { firstScreen(bench, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(7);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

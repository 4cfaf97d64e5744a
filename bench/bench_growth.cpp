// Costs that should grow with the work, not with the document: the same
// steps on the 4K screenshot and on an 8K picture (the 4K one doubled, four
// times the pixels), each with 1,000 objects and 30 steps of history behind
// it. The 4K rows are the reference the 8K rows are read against: a step
// that touches the same pixels should cost about the same on both; one that
// touches the whole picture (save) about four times as much. Memory is the
// process's resident size over the picture's RGBA size.
#include "bench_support.h"
#include "chrome/canvas_view.h"
#include "core/palette.h"

#include <QApplication>
#include <QCoroTask>
#include <QEvent>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <string>

using namespace benchsupport;

namespace {

constexpr QSize viewSize(1600, 1000);

Raster pictureAt(int size) {
    Raster fourK = loadPicture(1);
    if (size == 4) {
        return fourK;
    }
    QImage doubled = fourK.image().scaled(fourK.width() * 2, fourK.height() * 2,
                                          Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return Raster(std::move(doubled));
}

double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Objects of every common kind, as a heavily marked screenshot has them,
// spread over the 4K picture's area on both pictures, so that a view at the
// same place shows the same objects.
void addObjects(EditorScreenState& state, int count) {
    const int width = 3840;
    const int height = 2160;
    for (int i = 0; i < count; ++i) {
        const QPointF a(50 + (i * 373) % (width - 400), 50 + (i * 211) % (height - 300));
        const QPointF b = a + QPointF(120 + i % 200, 40 + i % 150);
        ObjectType type = ObjectType::rectangle;
        QString text;
        switch (i % 5) {
        case 0: type = ObjectType::arrow; break;
        case 1: type = ObjectType::rectangle; break;
        case 2: type = ObjectType::line; break;
        case 3: type = ObjectType::ellipse; break;
        default:
            type = ObjectType::text;
            text = QStringLiteral("Note %1").arg(i);
            break;
        }
        state.objects.push_back(
            std::make_shared<DrawObject>(type, a, b, palette::red, 3.0, text));
    }
}

// The document every case starts from: the picture, the objects, thirty
// short blur strokes in its history, the worker caught up.
std::unique_ptr<EditorScreenState> markedDocument(int size) {
    auto state = std::make_unique<EditorScreenState>();
    state->setUp();
    state->baseImage = pictureAt(size);
    addObjects(*state, 1000);
    QCoro::waitFor(state->rebuildDisplay());
    state->tool = Tool::blur;
    state->brushSize = 30;
    for (int round = 0; round < 30; ++round) {
        const QPointF from(300 + (round * 331) % 3000, 300 + (round * 197) % 1600);
        state->onPanStart(from);
        state->onPanUpdate(from + QPointF(150, 60));
        state->onPanEnd();
    }
    state->snapshotStore.waitUntilIdle();
    return state;
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// A view of the document at 100 %, painted once. Its paints are counted,
// so that a case whose frames paint nothing shows it.
struct ShownDocument {
    std::unique_ptr<EditorScreenState> state;
    std::unique_ptr<CanvasView> view;
    PaintCounter counter;

    explicit ShownDocument(int size) : state(markedDocument(size)) {
        view = std::make_unique<CanvasView>(*state);
        view->installEventFilter(&counter);
        view->resize(viewSize);
        view->show();
        state->viewportSize = QSizeF(viewSize);
        state->zoomCentered(1.0);
        // Both pictures shown around the 4K picture's middle, where the
        // objects are.
        const QPointF middle =
            view->toImage(QPointF(viewSize.width() / 2.0, viewSize.height() / 2.0));
        state->panView(middle - QPointF(1920, 1080));
        frame();
        const QPointF shownMiddle =
            view->toImage(QPointF(viewSize.width() / 2.0, viewSize.height() / 2.0));
        if (QLineF(shownMiddle, QPointF(1920, 1080)).length() > 2) {
            std::fprintf(stderr, "the view shows (%g, %g), not the 4K middle\n", shownMiddle.x(),
                         shownMiddle.y());
            std::exit(1);
        }
        counter.paints = 0;
    }

    void report(benchmark::State& bench) const {
        bench.counters["paints"] = benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
    }

    // One frame as the event loop runs it: the paint asked for, then the
    // work queued after it.
    void frame() {
        QCoreApplication::processEvents();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(view.get(), &request);
        QCoreApplication::sendPostedEvents(state.get(), QEvent::MetaCall);
        QCoreApplication::processEvents();
    }
};

void strokeMove(benchmark::State& bench, int size) {
    ShownDocument shown(size);
    EditorScreenState& state = *shown.state;
    const QPointF centre = shown.view->toImage(QPointF(viewSize.width() / 2.0, viewSize.height() / 2.0));
    state.onPanStart(centre);
    double offset = 0;
    double direction = 1;
    for (auto _ : bench) {
        offset += direction * 20;
        if (std::abs(offset) > 500) {
            direction = -direction;
        }
        state.onDragUpdate(centre + QPointF(offset, offset * 0.3));
        shown.frame();
        shown.frame();
    }
    shown.report(bench);
    state.onPanEnd();
}

void panStep(benchmark::State& bench, int size) {
    ShownDocument shown(size);
    double direction = 1;
    int steps = 0;
    for (auto _ : bench) {
        if (++steps % 40 == 0) {
            direction = -direction;
        }
        shown.state->panView(QPointF(12 * direction, 7 * direction));
        shown.frame();
    }
    shown.report(bench);
}

// One object moved (a history step of its own), and the frame that shows it.
void repaintAfterChange(benchmark::State& bench, int size) {
    ShownDocument shown(size);
    EditorScreenState& state = *shown.state;
    int round = 0;
    for (auto _ : bench) {
        const DrawObjectPtr& object = state.objects[static_cast<std::size_t>(round++ % 50)];
        object->move(QPointF(round % 2 ? 3 : -3, 0));
        state.pushUndo();
        state.rebuild();
        shown.view->refresh(); // as the screen does when the state changed
        shown.frame();
    }
    shown.report(bench);
}

void undoOfStroke(benchmark::State& bench, int size) {
    auto state = markedDocument(size);
    int round = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        const QPointF from(500 + (round * 331) % 3000, 500 + (round * 197) % 1600);
        ++round;
        state->onPanStart(from);
        state->onPanUpdate(from + QPointF(150, 60));
        state->onPanEnd();
        state->snapshotStore.waitUntilIdle();
        bench.ResumeTiming();
        QCoro::waitFor(state->undo());
    }
}

void save(benchmark::State& bench, int size) {
    auto state = markedDocument(size);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("saved.png"));
    for (auto _ : bench) {
        QCoro::waitFor(state->saveTo(path));
    }
    bench.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}

void memory(benchmark::State& bench, int size) {
    for (auto _ : bench) {
        const double before = residentMB();
        auto state = markedDocument(size);
        const double picture = state->baseImage->image().sizeInBytes() / 1048576.0;
        const double held = residentMB() - before;
        bench.counters["pictureMB"] = picture;
        bench.counters["heldMB"] = held;
        bench.counters["budgetMB"] = state->snapshotStore.rawBudget() / 1048576.0;
        // The goal: under three times the picture plus the history budget.
        bench.counters["heldOverGoal"] =
            held / (3 * picture + state->snapshotStore.rawBudget() / 1048576.0);
    }
}

void registerAll() {
    struct Case {
        const char* name;
        void (*run)(benchmark::State&, int);
        int iterations;
    };
    const Case cases[] = {{"StrokeMove", strokeMove, 60},     {"PanStep", panStep, 60},
                          {"RepaintAfterChange", repaintAfterChange, 30},
                          {"UndoOfStroke", undoOfStroke, 15}, {"Save", save, 3},
                          {"Memory", memory, 1}};
    for (const Case& c : cases) {
        for (int size : {4, 8}) {
            benchmark::RegisterBenchmark(
                (std::string(c.name) + (size == 4 ? "/4k-reference" : "/8k")).c_str(),
                [run = c.run, size](benchmark::State& bench) { run(bench, size); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(std::max(1, static_cast<int>(c.iterations * minTime(1.0))));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

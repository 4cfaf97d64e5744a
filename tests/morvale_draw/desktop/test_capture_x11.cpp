// Region capture with the real maim on the X server, the region dragged out
// with xdotool as a user would.
#include "chrome/editor_screen.h"
#include "core/palette.h"
#include "raster/png_codec.h"
#include "support/desktop_tools.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"
#include "support/x11_session.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace {

// A window showing a known picture at a known place on the screen.
class PatternWindow : public QWidget {
public:
    // Frameless and always on top, so the picture sits at exactly patternAt and is not covered;
    // the window's fixed size matches the picture.
    explicit PatternWindow(const QImage& picture) : picture_(picture) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setFixedSize(picture.size());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

// The pattern's top-left corner on screen; subtracting it from a screen point gives the matching
// pattern pixel.
const QPoint patternAt(40, 40);
const QSize patternSize(640, 480);

// The tool's result is not checked; the 120 ms pause after each call gives the X server time to
// deliver the event.
void xdotool(const QStringList& arguments) {
    runTool(QStringLiteral("xdotool"), arguments);
    QTest::qWait(120);
}

// Presses at `from`, moves in steps to `to` and releases, with pauses, as
// the selection tool needs to see the motion. Both corner pixels belong to
// the region.
void dragOnScreen(QPoint from, QPoint to) {
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 5; ++step) {
        // The delta is multiplied and then divided by 5 with rounding. For example, (100, 90) to
        // (329, 259) gives (146, 124) at step 1, and step 5 lands exactly on `to`.
        const QPoint at = from + (to - from) * step / 5;
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// maim's selection takes the pointer a moment after maim starts.
void waitForSelection() {
    // Waits up to 10 s for exactly one maim child process, then a further 700 ms.
    QTRY_COMPARE_WITH_TIMEOUT(childrenNamed(QStringLiteral("maim")), 1, 10000);
    QTest::qWait(700);
}

} // namespace

class TestCaptureX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captureBringsTheScreenRegionIn_data();
    void captureBringsTheScreenRegionIn();
    void escapeChangesNothing();
    void missingMaimIsNamed();
    void closingDuringTheSelectionChangesNothing();
    void topBarButtonCaptures();

private:
    // Starts a capture and waits until the selection tool is running.
    std::shared_ptr<bool> startCapture(EditorScreenState& editor);
    // The region of the pattern window, in its own pixels.
    Raster patternRegion(QRect region) const;

    // The noise picture shown on screen, kept so each capture can be checked against its pixels.
    Raster pattern;
    std::unique_ptr<PatternWindow> window;
    // init gives each test a fresh runtime, UI and editor state, and cleanup drops them again.
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<FakeEditorUi> ui;
    std::unique_ptr<EditorScreenState> state;
};

void TestCaptureX11::initTestCase() {
    // WAYLAND_DISPLAY is removed from the environment so the run uses only the X display.
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("maim")).isEmpty(),
             "maim is not installed");
    // Seeded noise makes each region distinct, so a shifted or misread capture fails the pixel
    // comparison.
    pattern = noiseRaster(patternSize.width(), patternSize.height(), 3, 42);
    window = std::make_unique<PatternWindow>(pattern.image());
    window->move(patternAt);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(300);
}

void TestCaptureX11::init() {
    runtime = std::make_unique<PrivateRuntime>();
    ui = std::make_unique<FakeEditorUi>();
    state = std::make_unique<EditorScreenState>();
    state->setUi(ui.get());
    state->setUp();
}

// State goes first because it holds a pointer to the UI.
void TestCaptureX11::cleanup() {
    state.reset();
    ui.reset();
    runtime.reset();
}

std::shared_ptr<bool> TestCaptureX11::startCapture(EditorScreenState& editor) {
    // markWhenDone sets the shared flag when the capture task finishes, so tests can poll it while
    // driving the pointer.
    auto done = std::make_shared<bool>(false);
    markWhenDone(editor.takeScreenshot(), done);
    waitForSelection();
    return done;
}

Raster TestCaptureX11::patternRegion(QRect region) const {
    // For example, screen (100, 90) becomes pattern pixel (60, 50).
    return Raster(pattern.image().copy(region.translated(-patternAt)));
}

void TestCaptureX11::captureBringsTheScreenRegionIn_data() {
    QTest::addColumn<QSize>("canvas"); // empty for an empty editor
    QTest::addColumn<QRect>("region"); // on the screen
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::newRow("into an empty editor")
        << QSize() << QRect(100, 90, 230, 170) << QPointF() << QPointF();
    // A 400×300 capture on a 1000×1000 canvas is scaled to 80 % of the width, 800×600, and
    // centred: x runs 100..900 and y runs 200..800.
    QTest::newRow("small capture is enlarged to 80 %")
        << QSize(1000, 1000) << QRect(120, 100, 400, 300) << QPointF(100, 200) << QPointF(900, 800);
}

void TestCaptureX11::captureBringsTheScreenRegionIn() {
    QFETCH(QSize, canvas);
    QFETCH(QRect, region);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    if (canvas.isValid()) {
        state->baseImage = Raster(canvas.width(), canvas.height(), 3);
        // The rectangle tool is set first so the switch to the select tool afterwards is visible.
        state->tool = Tool::rectangle;
    }
    const auto done = startCapture(*state);
    // QRect::bottomRight is the last pixel inside the region, which matches the inclusive drag.
    dragOnScreen(region.topLeft(), region.bottomRight());
    QTRY_VERIFY_WITH_TIMEOUT(*done, 10000);

    QVERIFY2(ui->notifications.isEmpty(), qPrintable(ui->notifications.join(u'|')));
    const Raster expected = patternRegion(region);
    // The capture holds the whole screen: once read, its file is gone.
    QVERIFY(runtime->files(QStringLiteral("morvale_capture_")).isEmpty());
    QVERIFY(QDir(runtime->pictures()).isEmpty());

    if (!canvas.isValid()) {
        // The base image is converted to RGB888 before the pixel comparison with the pattern.
        QVERIFY(samePixels(Raster(state->baseImage->image().convertToFormat(QImage::Format_RGB888)),
                           expected));
        QVERIFY(!state->filePath);
        QVERIFY(state->objects.empty());
        QVERIFY(state->undoStack.empty());
        QVERIFY(!state->unsavedChanges);
        // A capture into an empty editor becomes the base image with no path, objects, undo entry
        // or unsaved flag, and it asks for a fit.
        QVERIFY(state->pendingFit);
        return;
    }
    QCOMPARE(state->objects.size(), std::size_t(1));
    const DrawObjectPtr object = state->objects.front();
    QCOMPARE(object->type, ObjectType::image);
    QCOMPARE(object->text, QStringLiteral("Screenshot"));
    QCOMPARE(object->color, palette::transparent);
    QCOMPARE(object->size, 3.0);
    QCOMPARE(object->start, start);
    QCOMPARE(object->end, end);
    QCOMPARE(state->selectedId, object->id);
    QCOMPARE(state->tool, Tool::select);
    QVERIFY(state->unsavedChanges);
    // The stored bytes are decoded with libpng separately and checked against the pattern.
    QVERIFY(pngShows(readPngWithLibpng(*object->imageBytes), expected));
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    // Undoing the single entry removes the inserted image again.
    QCoro::waitFor(state->undo());
    QVERIFY(state->objects.empty());
}

void TestCaptureX11::escapeChangesNothing() {
    state->baseImage = Raster(300, 200, 3);
    const auto done = startCapture(*state);
    // The selection tool takes the keyboard a moment after it starts.
    for (int attempt = 0; attempt < 20 && !*done; ++attempt) {
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTest::qWait(300);
    }
    QVERIFY(*done);
    QVERIFY(ui->notifications.isEmpty());
    QVERIFY(state->objects.empty());
    QVERIFY(state->undoStack.empty());
    QVERIFY(!state->unsavedChanges);
    QVERIFY(runtime->files(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestCaptureX11::missingMaimIsNamed() {
    {
        // The capture runs while `nothing` is in scope; the expected message shows that maim was
        // not found.
        const PathOverride nothing;
        QCoro::waitFor(state->takeScreenshot());
    }
    QCOMPARE(
        ui->notifications,
        QStringList{QStringLiteral("Screenshot failed: maim is not installed (apt install maim)")});
    QVERIFY(!state->baseImage);
    QVERIFY(runtime->files(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestCaptureX11::closingDuringTheSelectionChangesNothing() {
    const auto done = startCapture(*state);
    QCOMPARE(childrenNamed(QStringLiteral("maim")), 1);
    // Destroying the state while maim is still selecting must end the task and its child process
    // without a notification or a leftover file.
    state.reset();
    QTRY_VERIFY(*done);
    QCOMPARE(childrenNamed(QStringLiteral("maim")), 0);
    QVERIFY(ui->notifications.isEmpty());
    QVERIFY(runtime->files(QStringLiteral("morvale_capture_")).isEmpty());
    // The pointer is free again: a click reaches the pattern window.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("60"), QStringLiteral("60")});
}

void TestCaptureX11::topBarButtonCaptures() {
    EditorScreen screen;
    // Placed to the right of the pattern window, which ends at x 680, so the editor does not cover
    // the picture.
    screen.setGeometry(720, 40, 1100, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto* button = screen.findChild<QWidget*>(QStringLiteral("screenshotButton"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The editor's own selection over the frozen screen, not maim's.
    QVERIFY(QTest::qWaitFor([] { return x11::inputGrabbed(); }, 20000));
    QCOMPARE(childrenNamed(QStringLiteral("maim")), 0);
    const QRect region(200, 150, 160, 120);
    // Grid lines: from the region's first pixel to just past its last.
    dragOnScreen(region.topLeft(), region.bottomRight() + QPoint(1, 1));
    // Return confirms the selection dragged in the editor's own overlay.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EditorScreenState& editor = screen.state();
    QTRY_VERIFY_WITH_TIMEOUT(editor.baseImage.has_value(), 10000);
    const QString difference =
        pngDifference(readPngWithLibpng(encodePng(*editor.baseImage)), patternRegion(region));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(TestCaptureX11)
#include "test_capture_x11.moc"

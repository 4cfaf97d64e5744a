#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

namespace {

// A 5K picture with structure everywhere, so a stroke changes what it crosses.
Raster pattern(int width, int height) {
    Raster raster(width, height, 4);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(x / 7);
            row[4 * x + 1] = static_cast<std::uint8_t>(y / 5);
            row[4 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0xF0);
            row[4 * x + 3] = 255;
        }
    }
    return raster;
}

// Counts the paint events the canvas receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Equal everywhere but in `ignored`, where the brush outline follows the pointer.
bool sameOutside(const QImage& a, const QImage& b, const QRect& ignored) {
    if (a.size() != b.size()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!ignored.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

class TestUndoOnScreenX11 : public QObject {
    Q_OBJECT
private slots:
    void undoAndRedoOfAStrokeShowWithTheNextFrame();

private:
    QImage grabCanvas(QWidget* canvas) {
        const QPoint origin = canvas->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, origin.x(), origin.y(), canvas->width(), canvas->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Sends the key and processes events until the canvas has painted once:
    // that first frame must already show the step.
    QImage stepAndGrabFirstFrame(QWidget* canvas, PaintCounter& counter,
                                 Qt::KeyboardModifiers modifiers, double& elapsedMs) {
        const int before = counter.paints;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(canvas, Qt::Key_Z, modifiers);
        while (counter.paints == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents(); // the backing store reaches the server
        elapsedMs = timer.nsecsElapsed() / 1e6;
        return grabCanvas(canvas);
    }
};

void TestUndoOnScreenX11::undoAndRedoOfAStrokeShowWithTheNextFrame() {
    QMainWindow window;
    window.resize(1200, 800);
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    state.baseImage = pattern(5120, 2880);
    state.pendingFit = true;
    QCoro::waitFor(state.rebuildDisplay());
    state.chooseTool(Tool::draw);
    state.chooseColor(palette::blue);
    state.setBrushSize(40);
    auto* canvas = window.findChild<QWidget*>(QStringLiteral("canvasView"));
    QVERIFY(canvas);
    PaintCounter counter;
    canvas->installEventFilter(&counter);
    QTRY_VERIFY(state.zoom < 0.5); // fitted
    // The reduced copies the fitted view is drawn from are made in a worker;
    // the picture taken before the stroke must already show them.
    QTRY_VERIFY_WITH_TIMEOUT(!state.displayLevels->level(1).isNull(), 20000);
    QTest::qWait(300);             // the layout settles and the background snapshot is done
    canvas->setFocus();
    const QImage before = grabCanvas(canvas);

    // One vertical stroke from the top edge of the picture to the bottom.
    const QTransform toScreen = state.viewTransform->value();
    const QPoint top = toScreen.map(QPointF(2500, 0)).toPoint() + QPoint(0, 1);
    const QPoint bottom = toScreen.map(QPointF(2500, 2879)).toPoint() - QPoint(0, 1);
    QTest::mousePress(canvas, Qt::LeftButton, {}, top);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(canvas, top + (bottom - top) * i / 10);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, bottom);
    QTRY_VERIFY(grabCanvas(canvas) != before);
    QTest::qWait(100);
    const QImage stroked = grabCanvas(canvas);
    const QPoint middle = (top + bottom) / 2;
    QCOMPARE(QColor(stroked.pixel(middle)), QColor(palette::blue));

    double undoMs = 0;
    const QImage undone = stepAndGrabFirstFrame(canvas, counter, Qt::ControlModifier, undoMs);
    undone.save(QDir::temp().filePath(QStringLiteral("undo-on-screen-undone.png")));
    // The pointer rests at the end of the stroke, where the outline shows.
    const QRect outline(bottom - QPoint(16, 16), QSize(33, 33));
    QVERIFY(sameOutside(undone, before, outline));
    QVERIFY(!sameOutside(stroked, before, outline));
    double redoMs = 0;
    const QImage redone =
        stepAndGrabFirstFrame(canvas, counter, Qt::ControlModifier | Qt::ShiftModifier, redoMs);
    QVERIFY(redone == stroked);
    qInfo("first frame after Ctrl+Z: %.1f ms, after Ctrl+Shift+Z: %.1f ms", undoMs, redoMs);
}

QTEST_MAIN(TestUndoOnScreenX11)
#include "test_undo_on_screen_x11.moc"

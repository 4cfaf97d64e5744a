/*
 * Tests the canvas view widget through a CanvasWindow fixture, which shows a 600 by 400 canvas
 * area over an 800 by 600 picture. Each test builds its own window, sets the view transform as a
 * scale plus a translation, then drives real input: QTest mouse and key events, or wheel and
 * native gesture events sent straight to the view. Results are read back from the editor state or
 * from grabbed pixels. A view point is an image point times the scale plus the translation, and
 * canvas.at does that mapping in reverse for the events.
 */
#include "canvas_window.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <cmath>

namespace {
// The pixel that covers a point of the view.
QPoint pixelAt(QPointF point) {
    // std::floor rather than a cast to int, so negative view coordinates land on the pixel that
    // covers them: -0.5 becomes pixel -1, not 0.
    return {int(std::floor(point.x())), int(std::floor(point.y()))};
}
} // namespace

class TestCanvasView : public QObject {
    Q_OBJECT
private slots:
    void newBackgroundIsFittedAfterItsFirstFrame();
    void paintsThePictureUnderTheTransform();
    void checkerboardShowsThroughAtAnyZoom_data();
    void checkerboardShowsThroughAtAnyZoom();
    void lineDragOnThePictureDrawsALine();
    void tapsSelectOnlyOnThePicture();
    void dragsBesideThePictureOrWithTheMiddleButtonPan_data();
    void dragsBesideThePictureOrWithTheMiddleButtonPan();
    void wheelAndPinchZoomAroundThePointerOrPan();
    void hoverFollowsThePictureAndLeavingClearsIt();
    void shortcutsReachTheFocusedCanvas_data();
    void shortcutsReachTheFocusedCanvas();
    void emptyEditorTakesTheKeysToo();
};

// An empty display image first shows the placeholder. A new background with pendingFit set must
// switch to the view and fit the picture once the view knows its size.
void TestCanvasView::newBackgroundIsFittedAfterItsFirstFrame() {
    CanvasWindow canvas;
    canvas.state.displayImage = QImage();
    canvas.state.unsavedChanges = false;
    canvas.state.rebuild();
    QVERIFY(canvas.show());
    // With no display image the area shows its placeholder widget instead of the view.
    QVERIFY(canvas.area->placeholder()->isVisible());

    // What a loader does: a new background, the decision pending, one rebuild.
    canvas.state.displayImage = QImage(2000, 1000, QImage::Format_ARGB32_Premultiplied);
    canvas.state.pendingFit = true;
    canvas.state.rebuild();
    QVERIFY(canvas.view()->isVisible());
    QCOMPARE(canvas.state.viewportSize, std::optional<QSizeF>(CommandFixture::areaSize));
    // 16 logical pixels of margin on each side. For a 2000 by 1000 picture, min(568/2000,
    // 368/1000) = 0.284, so the width decides the fit.
    const double fit = std::min((600.0 - 32) / 2000, (400.0 - 32) / 1000);
    // QTRY because the fit is expected only after the view's first frame, not inside rebuild
    // itself.
    QTRY_COMPARE(canvas.state.zoom, fit);
    // Centred in the area: 2000 * 0.284 = 568 gives x = 16, and 1000 * 0.284 = 284 gives y = (400
    // - 284) / 2 = 58.
    QCOMPARE(canvas.state.viewTransform->translation(),
             QPointF((600 - 2000 * fit) / 2, (400 - 1000 * fit) / 2));
    // The flag is cleared once the fit is applied, so later rebuilds keep whatever zoom the user
    // picks.
    QVERIFY(!canvas.state.pendingFit);
}

void TestCanvasView::paintsThePictureUnderTheTransform() {
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    canvas.state.viewTransform->set(1.5, QPointF(-20, 10));
    const QRgb red = 0xFFFF0000;
    const QRgb white = 0xFFFFFFFF;
    // The red block covers picture points 100 to 150 across and 80 to 120 down. (125, 100) and
    // (101, 81) lie just inside it, (98, 100) lies left of it and (125, 122) lies below it.
    QCOMPARE(canvas.shownAt(canvas.inView(canvas.at(QPointF(125, 100)))), red);
    QCOMPARE(canvas.shownAt(canvas.inView(canvas.at(QPointF(101, 81)))), red);
    QCOMPARE(canvas.shownAt(canvas.inView(canvas.at(QPointF(98, 100)))), white);
    QCOMPARE(canvas.shownAt(canvas.inView(canvas.at(QPointF(125, 122)))), white);
    // A pan repaints without any rebuild.
    canvas.state.panView(QPointF(-150, 0));
    // canvas.at maps through the current transform, so the same picture point is still red after
    // the pan. 160 lies past the block's right edge at 150.
    QCOMPARE(canvas.shownAt(canvas.inView(canvas.at(QPointF(125, 100)))), red);
    QCOMPARE(canvas.shownAt(canvas.inView(canvas.at(QPointF(160, 100)))), white);
}

void TestCanvasView::checkerboardShowsThroughAtAnyZoom_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("translation");
    QTest::newRow("50 %") << 0.5 << QPointF(13, 7);
    QTest::newRow("300 %, panned") << 3.0 << QPointF(-95, -52);
    QTest::newRow("10 %") << 0.1 << QPointF(40, 30);
}

// Fills the picture with transparency and removes all objects, so only the checkerboard behind the
// picture shows.
void TestCanvasView::checkerboardShowsThroughAtAnyZoom() {
    QFETCH(double, scale);
    QFETCH(QPointF, translation);
    CanvasWindow canvas;
    canvas.state.displayImage.fill(Qt::transparent);
    canvas.state.objects.clear();
    QVERIFY(canvas.show());
    canvas.state.viewTransform->set(scale, translation);
    const QImage frame = canvas.view()->grab().toImage();
    // Cells of 10 picture pixels, light at the origin; sampled at cell centres.
    for (const QPoint cell : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(7, 3), QPoint(8, 3),
                              QPoint(79, 59), QPoint(40, 31)}) {
        // A cell's centre is cell * 10 + 5 in picture pixels, mapped through the transform. Cell
        // (7, 3) at 300 % with (-95, -52) gives (75, 35) * 3 + (-95, -52) = (130, 53).
        const QPoint centre = pixelAt((QPointF(cell) * 10 + QPointF(5, 5)) * scale + translation);
        // Cells mapped outside the grabbed frame are skipped, e.g. cell (79, 59) at 300 %.
        if (!frame.rect().contains(centre)) {
            continue;
        }
        // An odd sum of cell indices gives the dark grey, an even sum the light one, so cell (0,
        // 0) at the origin is light.
        const QRgb expected = (cell.x() + cell.y()) % 2 == 1 ? 0xFF999999 : 0xFFCCCCCC;
        QCOMPARE(frame.pixel(centre), expected);
    }
    // Beyond the picture the area's own background shows, no cells.
    const QPoint beyond = pixelAt(QPointF(805, 605) * scale + translation);
    // At 300 % this point falls outside the frame and is not checked.
    if (frame.rect().contains(beyond)) {
        const QRgb pixel = frame.pixel(beyond);
        QVERIFY(pixel != 0xFF999999 && pixel != 0xFFCCCCCC);
    }
}

void TestCanvasView::lineDragOnThePictureDrawsALine() {
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    canvas.state.objects.clear();
    canvas.state.tool = Tool::line;
    canvas.state.strokeWidth = 5;
    // At scale 2 with translation (-30, 14), picture point (20, 30) sits at view (10, 74).
    canvas.state.viewTransform->set(2.0, QPointF(-30, 14));

    canvas.drag(canvas.at(QPointF(20, 30)), canvas.at(QPointF(120, 80)));

    QCOMPARE(canvas.state.objects.size(), std::size_t(1));
    const DrawObject& line = *canvas.state.objects.front();
    QCOMPARE(line.type, ObjectType::line);
    QCOMPARE(line.start, QPointF(20, 30));
    QCOMPARE(line.end, QPointF(120, 80));
    QCOMPARE(line.size, 5.0);
    // The new line becomes the selection.
    QCOMPARE(canvas.state.selectedId, std::optional<qint64>(line.id));
    // Release clears both drag points, so no preview outlives the drag.
    QVERIFY(!canvas.state.dragStart && !canvas.state.dragCurrent);
    // The drag also moved the brush outline's position.
    QCOMPARE(canvas.state.hoverPosition, std::optional<QPointF>(QPointF(120, 80)));
    // A drawing drag with the line tool does not pan.
    QCOMPARE(canvas.state.viewTransform->translation(), QPointF(-30, 14));
}

void TestCanvasView::tapsSelectOnlyOnThePicture() {
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    // At scale 0.5 with translation (100, 50), picture x = -100 maps to view x = 50. That point is
    // on screen but beside the picture.
    canvas.state.viewTransform->set(0.5, QPointF(100, 50));
    canvas.state.objects.clear();
    auto line = std::make_shared<DrawObject>(ObjectType::line, QPointF(100, 300), QPointF(500, 300),
                                             palette::red, 8);
    canvas.state.objects.push_back(line);
    canvas.state.selectedId.reset();

    // (300, 300) lies on the 8-wide line from (100, 300) to (500, 300), so the click selects it.
    QTest::mouseClick(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(300, 300)));
    QCOMPARE(canvas.state.selectedId, std::optional<qint64>(line->id));

    // A tap beside the picture is no tap on it: the selection stays.
    QTest::mouseClick(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(-100, 300)));
    QCOMPARE(canvas.state.selectedId, std::optional<qint64>(line->id));
    QCOMPARE(canvas.state.viewTransform->translation(), QPointF(100, 50));

    // A wobble shorter than the drag distance is still a tap.
    const QPoint empty = canvas.at(QPointF(300, 500));
    QTest::mousePress(canvas.handle(), Qt::LeftButton, {}, empty);
    QTest::mouseMove(canvas.handle(), empty + QPoint(1, 1));
    QTest::mouseRelease(canvas.handle(), Qt::LeftButton, {}, empty + QPoint(1, 1));
    QVERIFY(!canvas.state.selectedId);
    // The one-pixel move neither draws nor moves anything.
    QCOMPARE(canvas.state.objects.size(), std::size_t(1));
}

void TestCanvasView::dragsBesideThePictureOrWithTheMiddleButtonPan_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QPointF>("from"); // image coordinates
    // (-50, 100) lies left of the picture and (300, 630) lies below its 600-pixel height. The
    // middle-button row presses on the picture itself.
    QTest::newRow("left, beside the picture") << int(Qt::LeftButton) << QPointF(-50, 100);
    QTest::newRow("left, below the picture") << int(Qt::LeftButton) << QPointF(300, 630);
    QTest::newRow("middle, on the picture") << int(Qt::MiddleButton) << QPointF(300, 100);
}

void TestCanvasView::dragsBesideThePictureOrWithTheMiddleButtonPan() {
    QFETCH(int, button);
    QFETCH(QPointF, from);
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    canvas.state.objects.clear();
    canvas.state.tool = Tool::rectangle;
    canvas.state.viewTransform->set(0.5, QPointF(100, 50));

    // Even with the rectangle tool, each of these drags must pan instead of drawing.
    const QPoint start = canvas.at(from);
    canvas.drag(start, start + QPoint(-70, -45), Qt::MouseButton(button));

    // The drag moves the view by (-70, -45) pixels, so the translation goes from (100, 50) to (30,
    // 5) and the scale stays put.
    QCOMPARE(canvas.state.viewTransform->translation(), QPointF(30, 5));
    QCOMPARE(canvas.state.viewTransform->scale(), 0.5);
    QVERIFY(canvas.state.objects.empty());
    QVERIFY(!canvas.state.dragStart);
}

void TestCanvasView::wheelAndPinchZoomAroundThePointerOrPan() {
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    canvas.state.viewTransform->set(1.0, QPointF(50, 40));
    CanvasView* view = canvas.view();
    // canvas.at answers in the window's coordinates, so the point is mapped into the view's own.
    // Picture point (200, 150) at scale 1 with (50, 40) is view point (250, 190).
    const QPointF pointer = view->mapFrom(canvas.window.get(), canvas.at(QPointF(200, 150)));
    auto imageUnder = [&](QPointF viewPoint) {
        return (viewPoint - canvas.state.viewTransform->translation()) /
               canvas.state.viewTransform->scale();
    };
    // Sends one wheel event at the pointer and answers whether the view accepted it.
    auto wheel = [&](QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(pointer, view->mapToGlobal(pointer), pixels, angle, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    };

    QVERIFY(wheel({}, {0, 120}, Qt::ControlModifier));
    // One 120-unit notch with Ctrl multiplies the zoom by 1.25.
    QCOMPARE(canvas.state.zoom, 1.25);
    QCOMPARE(imageUnder(pointer), QPointF(200, 150));
    QVERIFY(wheel({}, {0, -240}, Qt::ControlModifier));
    // Two notches down from 1.25 divide twice: 1.25 / 1.25 / 1.25 = 0.8.
    QCOMPARE(canvas.state.zoom, 0.8);
    QCOMPARE(imageUnder(pointer), QPointF(200, 150));

    // A pinch value of 0.5 grows the zoom by half: 0.8 * 1.5 = 1.2.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              pointer, pointer, view->mapToGlobal(pointer), 0.5, QPointF());
    QApplication::sendEvent(view, &pinch);
    QCOMPARE(canvas.state.zoom, 1.2);
    QCOMPARE(imageUnder(pointer), QPointF(200, 150));

    // Without Ctrl the wheel scrolls: a notch down moves the picture up.
    const QPointF before = canvas.state.viewTransform->translation();
    // Scroll distance per notch is the system's scroll lines times 20 pixels, e.g. 60 with three
    // lines.
    const double notch = QApplication::wheelScrollLines() * 20.0;
    QVERIFY(wheel({}, {0, -120}, Qt::NoModifier));
    QCOMPARE(canvas.state.viewTransform->translation(), before + QPointF(0, -notch));
    QVERIFY(wheel({}, {0, -120}, Qt::ShiftModifier));
    // Shift turns the vertical notch into a horizontal move; the earlier vertical move stays.
    QCOMPARE(canvas.state.viewTransform->translation(), before + QPointF(-notch, -notch));
    // Touchpads scroll by their own pixels.
    QVERIFY(wheel({7, -3}, {56, -24}, Qt::NoModifier));
    QCOMPARE(canvas.state.viewTransform->translation(), before + QPointF(7 - notch, -3 - notch));
    // None of the scrolling changed the zoom.
    QCOMPARE(canvas.state.zoom, 1.2);
}

void TestCanvasView::hoverFollowsThePictureAndLeavingClearsIt() {
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    canvas.state.tool = Tool::blur;
    canvas.state.rebuild();
    // The blur tool shows a cross cursor over the view.
    QCOMPARE(canvas.view()->cursor().shape(), Qt::CrossCursor);
    canvas.state.viewTransform->set(2.0, QPointF(10, 10));

    // At scale 2 with translation (10, 10), picture point (40, 25) sits at view point (90, 60).
    QTest::mouseMove(canvas.handle(), canvas.at(QPointF(40, 25)));
    QTRY_COMPARE(canvas.state.hoverPosition, std::optional<QPointF>(QPointF(40, 25)));
    // The outline stays at the last place on the picture.
    QTest::mouseMove(canvas.handle(), canvas.at(QPointF(-3, 25)));
    // A plain wait, since the value must stay unchanged and there is nothing for QTRY to wait on.
    QTest::qWait(20);
    QCOMPARE(canvas.state.hoverPosition, std::optional<QPointF>(QPointF(40, 25)));
    // The zoom keys now zoom around the pointer.
    QCOMPARE(canvas.state.cursorViewport(), std::optional<QPointF>(QPointF(90, 60)));

    // Moving over the side panel leaves the view altogether, which clears the hover.
    QTest::mouseMove(canvas.handle(), canvas.side->geometry().center());
    QTRY_VERIFY(!canvas.state.hoverPosition);

    canvas.state.tool = Tool::line;
    canvas.state.rebuild();
    // The line tool uses the plain arrow cursor.
    QCOMPARE(canvas.view()->cursor().shape(), Qt::ArrowCursor);
}

void TestCanvasView::shortcutsReachTheFocusedCanvas_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("effect");
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << "new canvas";
    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << "open";
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << "save";
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << "copy";
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << "paste";
    QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << (ctrl | Qt::ShiftModifier) << "redo";
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << "undo";
    QTest::newRow("Ctrl+0") << int(Qt::Key_0) << ctrl << "fit";
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << "actual";
    QTest::newRow("Ctrl+=") << int(Qt::Key_Equal) << ctrl << "zoom in";
    QTest::newRow("Ctrl+-") << int(Qt::Key_Minus) << ctrl << "zoom out";
    QTest::newRow("Delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << "delete";
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << Qt::KeyboardModifiers() << "delete";
    // An empty effect means the trace shows no change at all.
    QTest::newRow("Z alone") << int(Qt::Key_Z) << Qt::KeyboardModifiers() << "";
}

void TestCanvasView::shortcutsReachTheFocusedCanvas() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, effect);

    // Each row gets a fresh window, so one shortcut's effect cannot leak into the next row.
    CanvasWindow canvas;
    // Nothing to lose, so Open goes straight to its file dialog (New Canvas
    // shows its question either way).
    if (key == Qt::Key_O) {
        canvas.state.unsavedChanges = false;
        canvas.state.filePath = QStringLiteral("/tmp/picture.png");
    }
    QVERIFY(canvas.show());
    // Waits for focus to settle on the view, so the key goes where a user's would.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(canvas.view()));
    // effect compares the trace against this snapshot and names what the key did.
    const auto before = canvas.trace();
    QTest::keyClick(canvas.handle(), Qt::Key(key), modifiers);
    QTRY_COMPARE(canvas.effect(before), effect);
}

void TestCanvasView::emptyEditorTakesTheKeysToo() {
    CanvasWindow canvas;
    canvas.state.baseImage.reset();
    canvas.state.displayImage = QImage();
    canvas.state.unsavedChanges = false;
    canvas.state.rebuild();
    QVERIFY(canvas.show());
    // With no picture the placeholder holds the focus, and Ctrl+O pressed there must still reach
    // the open action, which is recorded in ui.questions.
    QTRY_COMPARE(QApplication::focusWidget(), canvas.area->placeholder());
    QTest::keyClick(canvas.handle(), Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(canvas.ui.questions, QStringList{QStringLiteral("open")});
}

QTEST_MAIN(TestCanvasView)
#include "test_canvas_view.moc"

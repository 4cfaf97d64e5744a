/*
 * These tests drive the canvas view of EditorScreenState: the fit-or-100 % decision for a new
 * background, which waits for a frame after the layout, fitToWindow, stepped and clamped zooms,
 * zooming that keeps the hovered point still, whole-pixel placement, and the guards when the image
 * or area is missing. Viewport sets the display image and area directly and reads scale and
 * translation back from viewTransform. centred() computes the expected translation for a given
 * scale, rounded to whole pixels, and near() compares doubles to 1e-9. Hover tests watch the
 * changed and canvasAreaChanged signals to check what gets repainted.
 */
#include "editor/editor_screen_state.h"
#include "render/canvas_painter.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

// Needed for the Tool data column in the hover test.
Q_DECLARE_METATYPE(Tool)

namespace {

// A state whose canvas shows a w x h image in a W x H area, listening to its
// transform as on screen.
struct Viewport {
    EditorScreenState state;

    // Image and area are set directly rather than through onCanvasLayout, so no fit decision is
    // started here.
    Viewport(QSize image, QSizeF area) {
        state.setUp();
        state.displayImage = QImage(image, QImage::Format_ARGB32_Premultiplied);
        state.viewportSize = area;
    }

    double scale() const { return state.viewTransform->scale(); }
    QPointF translation() const { return state.viewTransform->translation(); }
    // Where an image point appears in the canvas area.
    QPointF shown(QPointF imagePoint) const { return imagePoint * scale() + translation(); }
};

// Centred, with the picture's corner on a whole pixel of the view.
QPointF centred(QSize image, QSizeF area, double scale) {
    // For 333 by 200 in 1000 by 701 at 1.0 this gives round(333.5) = 334 and round(250.5) = 251;
    // std::round rounds halves away from zero.
    return {std::round((area.width() - image.width() * scale) / 2),
            std::round((area.height() - image.height() * scale) / 2)};
}

// Scales such as 1000.0 / 1033 are not exact, so results are compared within 1e-9 rather than for
// equality.
bool near(double a, double b) {
    return std::abs(a - b) < 1e-9;
}

} // namespace

class TestViewport : public QObject {
    Q_OBJECT
private slots:
    void newBackgroundIsFittedOrShownAtActualSize_data();
    void newBackgroundIsFittedOrShownAtActualSize();
    void fitDecisionWaitsForAnImageAndAnAttachedScreen();
    void theWindowSystemsResizeBeforeUseTakesTheChoiceAgain();
    void fitToWindow_data();
    void fitToWindow();
    void zoomSteps_data();
    void zoomSteps();
    void zoomKeysKeepThePointUnderThePointer_data();
    void zoomKeysKeepThePointUnderThePointer();
    void wholeScalesSitOnWholePixels();
    void zoomAroundFallsBackToCentredWithoutAScale();
    void zoomOperationsNeedAnImageAndAnArea();
    void layoutAndPanKeepTheScale();
    void hoverFollowsThePointerAndClearsOnLeaving_data();
    void hoverFollowsThePointerAndClearsOnLeaving();
};

void TestViewport::newBackgroundIsFittedOrShownAtActualSize_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<double>("expectedScale");

    QTest::newRow("smaller both ways: 100 %") << QSize(400, 300) << QSizeF(1032, 632) << 1.0;
    // The fitted scale uses the area less 32 each way: min(1000 / 2000, 600 / 1000) = 0.5.
    QTest::newRow("2000x1000 in 1032x632: 0.5") << QSize(2000, 1000) << QSizeF(1032, 632) << 0.5;
    // An image that fits the area itself is shown at 100 %, even though the margined area (1000 by
    // 600) would call for less.
    QTest::newRow("exactly the area: 100 %") << QSize(1032, 632) << QSizeF(1032, 632) << 1.0;
    // One pixel too wide switches to fitting: min(1000 / 1033, 600 / 632) is about 0.968.
    QTest::newRow("one pixel wider: fitted")
        << QSize(1033, 632) << QSizeF(1032, 632) << std::min(1000.0 / 1033, 600.0 / 632);
    QTest::newRow("one pixel taller: fitted")
        << QSize(1032, 633) << QSizeF(1032, 632) << std::min(1000.0 / 1032, 600.0 / 633);
    // 990 fits within 1000, so the result is 100 % and not the margined 968 / 990.
    QTest::newRow("990 wide in 1000: 100 %, not 968/990")
        << QSize(990, 500) << QSizeF(1000, 700) << 1.0;
}

void TestViewport::newBackgroundIsFittedOrShownAtActualSize() {
    QFETCH(QSize, image);
    QFETCH(QSizeF, area);
    QFETCH(double, expectedScale);

    // The 300 by 200 area and the 3.0 zoom leave a non-identity transform, so a decision that did
    // nothing would be caught.
    Viewport view(image, QSizeF(300, 200));
    // Some earlier zoom and pan that the decision must replace.
    view.state.zoomAround(QPointF(10, 10), 3.0);
    const QTransform before = view.state.viewTransform->value();
    view.state.pendingFit = true;

    // The layout records the area and clears pendingFit, but the transform must stay unchanged
    // until frameDrawn.
    view.state.onCanvasLayout(area);
    QCOMPARE(view.state.viewportSize, std::optional<QSizeF>(area));
    QVERIFY(!view.state.pendingFit);
    // Decided only after the frame, with the area's size of that moment.
    QCOMPARE(view.state.viewTransform->value(), before);
    view.state.frameDrawn();

    QVERIFY2(near(view.scale(), expectedScale), qPrintable(QString::number(view.scale(), 'g', 12)));
    QCOMPARE(view.translation(), centred(image, area, expectedScale));
    QVERIFY(near(view.state.zoom, expectedScale));
    // Later layouts keep the view.
    view.state.onCanvasLayout(area * 2);
    view.state.frameDrawn();
    QVERIFY(near(view.scale(), expectedScale));
}

// Layouts reported as before use may arrive several times; each one retakes the fit-or-100 %
// choice for the new size until the user changes the view.
void TestViewport::theWindowSystemsResizeBeforeUseTakesTheChoiceAgain() {
    // 100 % in the size the window first asked for.
    Viewport view(QSize(300, 200), QSizeF(1000, 700));
    view.state.pendingFit = true;
    view.state.onCanvasLayoutBeforeUse(QSizeF(1000, 700));
    view.state.frameDrawn();
    QCOMPARE(view.scale(), 1.0);
    QCOMPARE(view.translation(), centred(QSize(300, 200), QSizeF(1000, 700), 1.0));

    // The compositor tiles the window half as wide: centred again.
    view.state.onCanvasLayoutBeforeUse(QSizeF(500, 700));
    view.state.frameDrawn();
    QCOMPARE(view.scale(), 1.0);
    QCOMPARE(view.translation(), centred(QSize(300, 200), QSizeF(500, 700), 1.0));
    // Smaller than the picture: fitted.
    view.state.onCanvasLayoutBeforeUse(QSizeF(150, 700));
    view.state.frameDrawn();
    QVERIFY2(view.scale() < 1.0 && 300 * view.scale() <= 150,
             qPrintable(QString::number(view.scale())));

    // A view the user changed stays, before use or not.
    view.state.zoomCentered(2.0);
    const QTransform changed = view.state.viewTransform->value();
    view.state.onCanvasLayoutBeforeUse(QSizeF(800, 600));
    view.state.frameDrawn();
    QCOMPARE(view.state.viewTransform->value(), changed);
    QVERIFY(!view.state.pendingFit);
}

void TestViewport::fitDecisionWaitsForAnImageAndAnAttachedScreen() {
    Viewport view(QSize(2000, 1000), QSizeF(1032, 632));
    // Without an image the layout leaves pendingFit set and the scale at 1.0, so the decision is
    // retried on the next layout.
    view.state.displayImage = QImage();
    view.state.pendingFit = true;
    view.state.onCanvasLayout(QSizeF(1032, 632));
    view.state.frameDrawn();
    QVERIFY(view.state.pendingFit);
    QCOMPARE(view.scale(), 1.0);

    view.state.displayImage = QImage(2000, 1000, QImage::Format_ARGB32_Premultiplied);
    view.state.onCanvasLayout(QSizeF(1032, 632));
    QVERIFY(!view.state.pendingFit);
    view.state.frameDrawn();
    QCOMPARE(view.scale(), 0.5);

    // A screen torn down before the frame drops the decision.
    EditorScreenState gone;
    gone.setUp();
    gone.displayImage = QImage(2000, 1000, QImage::Format_ARGB32_Premultiplied);
    gone.pendingFit = true;
    gone.onCanvasLayout(QSizeF(1032, 632));
    gone.tearDown();
    gone.frameDrawn();
    QCOMPARE(gone.zoom, 1.0);
}

void TestViewport::fitToWindow_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<double>("expectedScale");

    QTest::newRow("2000x1000 in 1032x632") << QSize(2000, 1000) << QSizeF(1032, 632) << 0.5;
    // fitToWindow never scales above 1.0, even with room to spare.
    QTest::newRow("room to spare: never enlarges") << QSize(300, 200) << QSizeF(1032, 632) << 1.0;
    // The width limits it: (1000 - 32) / 990, while the height would allow (700 - 32) / 500.
    QTest::newRow("990 wide in 1000: 968/990")
        << QSize(990, 500) << QSizeF(1000, 700) << 968.0 / 990;
    QTest::newRow("area narrower than the margin") << QSize(300, 200) << QSizeF(31, 632) << 0.05;
    QTest::newRow("area lower than the margin") << QSize(300, 200) << QSizeF(632, 20) << 0.05;
    // 1000 / 100000 = 0.01 is below the floor and is raised to 0.05.
    QTest::newRow("huge image: smallest scale") << QSize(100000, 100) << QSizeF(1032, 632) << 0.05;
}

void TestViewport::fitToWindow() {
    QFETCH(QSize, image);
    QFETCH(QSizeF, area);
    QFETCH(double, expectedScale);

    Viewport view(image, area);
    // Panning first means that fitToWindow must also reset the translation to the centred one.
    view.state.panView(QPointF(123, -45));
    view.state.fitToWindow();
    QVERIFY2(near(view.scale(), expectedScale), qPrintable(QString::number(view.scale(), 'g', 12)));
    QCOMPARE(view.translation(), centred(image, area, expectedScale));
}

void TestViewport::zoomSteps_data() {
    QTest::addColumn<double>("startZoom");
    QTest::addColumn<QString>("operation");
    // Zoom after each application, in whole percent as the zoom label shows it.
    QTest::addColumn<QList<int>>("percents");
    QTest::addColumn<double>("finalZoom");

    // Each step multiplies by 1.25: 1.25⁴ = 2.44140625, shown as 244 %.
    QTest::newRow("zoom in from 100 %")
        << 1.0 << "in" << QList<int>{125, 156, 195, 244} << 2.44140625;
    // Each step divides by 1.25: 0.8⁴ = 0.4096.
    QTest::newRow("zoom out from 100 %") << 1.0 << "out" << QList<int>{80, 64, 51, 41} << 0.4096;
    // After ten steps 1.25¹⁰ is about 9.31; the next step would give 11.64 and is clamped to 10.0,
    // where it stays.
    QTest::newRow("zoom in stops at 1000 %")
        << 1.0 << "in" << QList<int>{125, 156, 195, 244, 305, 381, 477, 596, 745, 931, 1000, 1000}
        << 10.0;
    // 0.8¹³ is about 0.055, shown as 5 %; the next step would give 0.044 and is clamped to 0.05.
    QTest::newRow("zoom out stops at 5 %")
        << 1.0 << "out" << QList<int>{80, 64, 51, 41, 33, 26, 21, 17, 13, 11, 9, 7, 5, 5, 5}
        << 0.05;
    // 9 × 1.25 = 11.25 is clamped to 10.0.
    QTest::newRow("from 9.0 zoom in goes to 10.0") << 9.0 << "in" << QList<int>{1000} << 10.0;
    QTest::newRow("actual size") << 3.7 << "actual" << QList<int>{100} << 1.0;
    QTest::newRow("centred zoom clamps above") << 1.0 << "centred 25" << QList<int>{1000} << 10.0;
    QTest::newRow("centred zoom clamps below") << 1.0 << "centred 0.001" << QList<int>{5} << 0.05;
    // A change of 0.0005 in scale is ignored: zoom stays 1.0 and no changed signal is sent.
    QTest::newRow("a 0.0005 change leaves the zoom")
        << 1.0 << "around +0.0005" << QList<int>{100} << 1.0;
}

void TestViewport::zoomSteps() {
    QFETCH(double, startZoom);
    QFETCH(QString, operation);
    QFETCH(QList<int>, percents);
    QFETCH(double, finalZoom);

    const QSize image(800, 600);
    const QSizeF area(1000, 700);
    Viewport view(image, area);
    view.state.zoomCentered(startZoom);
    QCOMPARE(view.state.zoom, startZoom);

    // changed is counted only so the "around" rows can show that an ignored zoom rebuilds nothing.
    QSignalSpy rebuilds(&view.state, &EditorScreenState::changed);
    QList<int> seen;
    for (qsizetype i = 0; i < percents.size(); ++i) {
        if (operation == QLatin1String("in")) {
            view.state.zoomIn();
        } else if (operation == QLatin1String("out")) {
            view.state.zoomOut();
        } else if (operation == QLatin1String("actual")) {
            view.state.zoomActual();
        } else if (operation.startsWith(QLatin1String("centred "))) {
            view.state.zoomCentered(operation.mid(8).toDouble());
        } else {
            view.state.zoomAround(QPointF(40, 30), view.scale() + 0.0005);
        }
        // The zoom label's whole percent: qRound(zoom × 100).
        seen << qRound(view.state.zoom * 100);
    }
    QCOMPARE(seen, percents);
    QVERIFY2(near(view.state.zoom, finalZoom),
             qPrintable(QString::number(view.state.zoom, 'g', 12)));
    if (operation.startsWith(QLatin1String("around"))) {
        QCOMPARE(rebuilds.count(), 0);
    } else {
        // Without a pointer over the image every zoom is centred.
        QCOMPARE(view.translation(), centred(image, area, view.scale()));
    }
}

void TestViewport::zoomKeysKeepThePointUnderThePointer_data() {
    QTest::addColumn<double>("startZoom");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<QPointF>("hover"); // image coordinates
    QTest::addColumn<bool>("zoomIn");

    QTest::newRow("in, centred image") << 1.0 << QPointF() << QPointF(100, 50) << true;
    QTest::newRow("out, centred image") << 1.0 << QPointF() << QPointF(700, 580) << false;
    QTest::newRow("in, panned and zoomed")
        << 2.0 << QPointF(-310, 95) << QPointF(333.5, 12.25) << true;
    QTest::newRow("out, panned and zoomed") << 0.3 << QPointF(80, -20) << QPointF(1, 599) << false;
}

// With hoverPosition set, the zoom keys anchor on it: in the first row the image is centred at
// (100, 50), hover (100, 50) shows at (200, 100), and zooming in to 1.25 must move the translation
// to (75, 37.5) so it stays there.
void TestViewport::zoomKeysKeepThePointUnderThePointer() {
    QFETCH(double, startZoom);
    QFETCH(QPointF, pan);
    QFETCH(QPointF, hover);
    QFETCH(bool, zoomIn);

    Viewport view(QSize(800, 600), QSizeF(1000, 700));
    view.state.zoomCentered(startZoom);
    view.state.panView(pan);
    view.state.hoverPosition = hover;
    const QPointF pointer = view.shown(hover);
    // cursorViewport must equal the hover point mapped through the current transform.
    QCOMPARE(view.state.cursorViewport(), std::optional<QPointF>(pointer));

    if (zoomIn) {
        view.state.zoomIn();
    } else {
        view.state.zoomOut();
    }
    // No row reaches a clamp (2.5 and 0.24 at the extremes), so the scale is exactly multiplied or
    // divided by 1.25.
    QVERIFY(near(view.scale(), zoomIn ? startZoom * 1.25 : startZoom / 1.25));
    const QPointF after = view.shown(hover);
    QVERIFY2(near(after.x(), pointer.x()) && near(after.y(), pointer.y()),
             qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
}

void TestViewport::wholeScalesSitOnWholePixels() {
    // An odd leftover (1000 - 333 and 701 - 200): centred half a pixel off
    // before, so picture pixels straddled screen pixels at 100 %.
    Viewport view(QSize(333, 200), QSizeF(1000, 701));
    view.state.zoomActual();
    // 1000 - 333 = 667 and 701 - 200 = 501 are odd, so the halves 333.5 and 250.5 are rounded to
    // whole pixels.
    QCOMPARE(view.translation(), QPointF(334, 251));
    // Zooming in around the pointer onto 100 % and 200 % lands on whole pixels too.
    view.state.zoomCentered(0.8);
    view.state.hoverPosition = QPointF(101.3, 77.7);
    view.state.zoomIn();
    QCOMPARE(view.scale(), 1.0);
    QCOMPARE(view.translation(),
             QPointF(std::round(view.translation().x()), std::round(view.translation().y())));
    // A zoom to 2.0 around a fractional point is also expected to land on whole pixels.
    view.state.zoomAround(QPointF(401.5, 300.25), 2.0);
    QCOMPARE(view.translation(),
             QPointF(std::round(view.translation().x()), std::round(view.translation().y())));
}

void TestViewport::zoomAroundFallsBackToCentredWithoutAScale() {
    Viewport view(QSize(800, 600), QSizeF(1000, 700));
    // A transform with zero scale gives no usable anchor, so zoomAround must fall back to
    // centring: (1000 - 1600) / 2 = -300 and (700 - 1200) / 2 = -250.
    view.state.viewTransform->setValue(QTransform(0, 0, 0, 0, 5, 5));
    view.state.zoomAround(QPointF(10, 10), 2.0);
    QCOMPARE(view.scale(), 2.0);
    QCOMPARE(view.translation(), centred(QSize(800, 600), QSizeF(1000, 700), 2.0));
}

void TestViewport::zoomOperationsNeedAnImageAndAnArea() {
    // One pass has only an image and the other only an area; every zoom, and the pan when there is
    // no image, must leave the identity transform, zoom 1.0 and no overflow.
    for (const bool withImage : {false, true}) {
        EditorScreenState state;
        state.setUp();
        if (withImage) {
            state.displayImage = QImage(800, 600, QImage::Format_ARGB32_Premultiplied);
        } else {
            state.viewportSize = QSizeF(1000, 700);
        }
        state.hoverPosition = QPointF(10, 10);
        state.zoomIn();
        state.zoomOut();
        state.zoomActual();
        state.fitToWindow();
        state.zoomCentered(2.0);
        state.zoomAround(QPointF(5, 5), 2.0);
        if (!withImage) {
            state.panView(QPointF(5, 5));
        }
        QVERIFY(state.viewTransform->value().isIdentity());
        QCOMPARE(state.zoom, 1.0);
        QVERIFY(!state.imageOverflows());
    }
}

// The 2.0 zoom makes the transform distinct from a fresh one, so any change by the layout or the
// pan would show.
void TestViewport::layoutAndPanKeepTheScale() {
    Viewport view(QSize(800, 600), QSizeF(1000, 700));
    view.state.zoomCentered(2.0);
    const QPointF before = view.translation();
    QSignalSpy rebuilds(&view.state, &EditorScreenState::changed);

    // A resized window keeps the transform; the next centred zoom uses the new size.
    view.state.onCanvasLayout(QSizeF(500, 400));
    QCOMPARE(view.translation(), before);
    view.state.panView(QPointF(12.5, -7));
    QCOMPARE(view.scale(), 2.0);
    QCOMPARE(view.translation(), before + QPointF(12.5, -7));
    QCOMPARE(rebuilds.count(), 0);

    // zoomActual centres in the new 500 by 400 area: (500 - 800) / 2 = -150 and (400 - 600) / 2 =
    // -100, and the 800 by 600 image now overflows it.
    view.state.zoomActual();
    QCOMPARE(view.translation(), centred(QSize(800, 600), QSizeF(500, 400), 1.0));
    QVERIFY(view.state.imageOverflows());
}

void TestViewport::hoverFollowsThePointerAndClearsOnLeaving_data() {
    QTest::addColumn<Tool>("tool");
    QTest::newRow("select: nothing shows the pointer") << Tool::select;
    QTest::newRow("blur: the outline's old and new places") << Tool::blur;
}

// Only the blur row uses a brush tool, so only it should emit canvasAreaChanged.
void TestViewport::hoverFollowsThePointerAndClearsOnLeaving() {
    QFETCH(Tool, tool);
    Viewport view(QSize(800, 600), QSizeF(1000, 700));
    view.state.tool = tool;
    view.state.brushSize = 40;
    QSignalSpy rebuilds(&view.state, &EditorScreenState::changed);
    QSignalSpy areas(&view.state, &EditorScreenState::canvasAreaChanged);
    const bool brush = isBrushTool(tool);
    // The expected outline bounds for a given centre at radius 20 and the current zoom, matching
    // brushSize 40 set above.
    const auto outline = [&](QPointF centre) {
        return CanvasPainter::brushOutlineBounds(centre, 20, view.state.zoom);
    };

    view.state.onHover(QPointF(10.5, 20));
    QCOMPARE(view.state.hoverPosition, std::optional<QPointF>(QPointF(10.5, 20)));
    view.state.onHover(QPointF(300, 200));
    // Leaving clears both the hover point and the cursor position derived from it.
    view.state.onPointerLeft();
    QVERIFY(!view.state.hoverPosition);
    QVERIFY(!view.state.cursorViewport());
    // Leaving again has nothing to clear.
    view.state.onPointerLeft();

    // Hovering never rebuilds the screen; a brush repaints only its outline.
    QCOMPARE(rebuilds.count(), 0);
    // A brush gives three area signals: the first outline, the union of the old and new outlines
    // on the move, and the old outline on leaving; the second leave adds none.
    QCOMPARE(areas.count(), brush ? 3 : 0);
    if (brush) {
        QCOMPARE(areas.at(0).at(0).toRectF(), outline({10.5, 20}));
        QCOMPARE(areas.at(1).at(0).toRectF(), outline({10.5, 20}) | outline({300, 200}));
        QCOMPARE(areas.at(2).at(0).toRectF(), outline({300, 200}));
    }
}

QTEST_GUILESS_MAIN(TestViewport)
#include "test_viewport.moc"

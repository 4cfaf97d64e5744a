/*
 * Checks CanvasPainter, which paints a background picture, the objects, selection marks, a drag
 * preview and a brush ring through a QPainter for a given picture size. Scene bundles every
 * constructor argument with defaults, and paint() hands them to CanvasPainter in order on a canvas
 * filled with a sentinel colour, so untouched pixels stand out. Most tests change a few Scene
 * fields and inspect single pixels. The scaling and corner tests build their own painter to set a
 * transform or call paintObject directly. The last test compares rectangle corners on the canvas
 * with rasterizeObjects output, which ties the two rendering paths together.
 */
#include "core/palette.h"
#include "render/canvas_painter.h"
#include "render/rasterize.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>
#include <cmath>

namespace {

// Opaque, and neither checker grey nor any palette colour tested here, so it marks pixels the
// painter left alone.
constexpr QRgb sentinel = 0xFF123456; // what the surroundings were before painting

// The background is 100 x 100 and transparent, so the checkerboard shows through it. The canvas is
// 140 x 140, which leaves a 40-pixel margin where the sentinel must survive.
struct Scene {
    QImage background{100, 100, QImage::Format_ARGB32_Premultiplied};
    ObjectList objects;
    std::optional<qint64> selectedId;
    std::optional<Tool> previewTool;
    std::optional<QPointF> dragStart;
    std::optional<QPointF> dragCurrent;
    QRgb color = palette::red;
    double strokeWidth = 3;
    std::optional<QPointF> brushCursor;
    double brushRadius = 15;
    double zoom = 1;
    QSize canvasSize{140, 140};

    Scene() { background.fill(Qt::transparent); }

    // Builds a fresh canvas on every call, so one Scene can be painted, changed and painted again
    // for comparison.
    QImage paint() const {
        QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(sentinel);
        QPainter painter(&canvas);
        // The positional order here matches the constructor. The last value is the zoom that
        // CanvasPainter receives separately from the painter's transform.
        CanvasPainter{background, objects,     selectedId,  previewTool, dragStart, dragCurrent,
                      color,      strokeWidth, brushCursor, brushRadius, zoom}
            .paint(painter, background.size());
        painter.end();
        return canvas;
    }
};

DrawObjectPtr add(Scene& scene, ObjectType type, QPointF start, QPointF end, QRgb color,
                  double size) {
    auto object = std::make_shared<DrawObject>(type, start, end, color, size);
    scene.objects.push_back(object);
    return object;
}

// Compares only the colour channels, each within tolerance. Alpha is ignored.
bool near(QRgb actual, QRgb expected, int tolerance = 8) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// The two greys of the transparency checkerboard.
bool isChecker(QRgb pixel) {
    return pixel == 0xFF999999 || pixel == 0xFFCCCCCC;
}

} // namespace

class TestCanvasPainter : public QObject {
    Q_OBJECT
private slots:
    void checkerboardAlternatesFromALightOrigin();
    void checkerboardCoversExactlyThePicture_data();
    void checkerboardCoversExactlyThePicture();
    void backgroundIsDrawnWithoutSmoothing();
    void laterObjectsCoverSelectionMarks();
    void imageObjectWithoutPictureShowsOnlyItsMarks();
    void arrowheadLength_data();
    void arrowheadLength();
    void filledArrowheadIsATriangle_data();
    void filledArrowheadIsATriangle();
    void previewNeedsAShapeToolAndBothPoints_data();
    void previewNeedsAShapeToolAndBothPoints();
    void reversedRectanglePaintsTheSame();
    void rectangleCornersMatchTheSavedPicture_data();
    void rectangleCornersMatchTheSavedPicture();
    void brushOutlineRings_data();
    void brushOutlineRings();
    void noBrushOutlineWithoutCursor();
};

// Cells are 10 pixels wide. Pixels 0..9 fall in light cell (0, 0), and 10 starts a dark one. (15,
// 15) is in cell (1, 1), whose column plus row is even, so it is light, as is (99, 99) in cell (9,
// 9). (100, 100) is past the picture and keeps the sentinel.
void TestCanvasPainter::checkerboardAlternatesFromALightOrigin() {
    Scene scene;
    const QImage canvas = scene.paint();
    QCOMPARE(canvas.pixel(0, 0), QRgb(0xFFCCCCCC));
    QCOMPARE(canvas.pixel(9, 9), QRgb(0xFFCCCCCC));
    QCOMPARE(canvas.pixel(10, 0), QRgb(0xFF999999));
    QCOMPARE(canvas.pixel(0, 10), QRgb(0xFF999999));
    QCOMPARE(canvas.pixel(15, 15), QRgb(0xFFCCCCCC));
    QCOMPARE(canvas.pixel(99, 99), QRgb(0xFFCCCCCC));
    QCOMPARE(canvas.pixel(100, 100), sentinel);
}

void TestCanvasPainter::checkerboardCoversExactlyThePicture_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("25 x 15 at 100 %") << QSize(25, 15) << 1.0 << QPointF(0, 0);
    QTest::newRow("25 x 15 at 300 %") << QSize(25, 15) << 3.0 << QPointF(7, 4);
    QTest::newRow("101 x 57 at 64 %") << QSize(101, 57) << 0.64 << QPointF(3, 5);
    QTest::newRow("101 x 57 at 89 %, half-pixel offset")
        << QSize(101, 57) << 0.89 << QPointF(2.5, 1.5);
    QTest::newRow("99 x 99 at 156 %") << QSize(99, 99) << 1.5625 << QPointF(1, 1);
    QTest::newRow("10 x 10 at 50 %") << QSize(10, 10) << 0.5 << QPointF(0, 0);
}

// The transform is applied before painting, and the same scale goes in as zoom, as a zoomed,
// scrolled view would do it.
void TestCanvasPainter::checkerboardCoversExactlyThePicture() {
    QFETCH(QSize, picture);
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QImage background(picture, QImage::Format_ARGB32_Premultiplied);
    background.fill(Qt::transparent);
    // The scaled picture plus 40 pixels leaves room on every side of the offset picture for pixels
    // that must stay untouched.
    const QSize canvasSize = (QSizeF(picture) * scale).toSize() + QSize(40, 40);
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(sentinel);
    QPainter painter(&canvas);
    painter.translate(offset);
    painter.scale(scale, scale);
    const ObjectList none;
    CanvasPainter{background, none, {}, {}, {}, {}, palette::red, 3, {}, 0, scale}.paint(painter,
                                                                                         picture);
    painter.end();
    // Device pixels wholly inside the picture show the checkerboard, those
    // wholly outside keep what was there; the edge pixel may be either.
    const QRectF shown(offset, QSizeF(picture) * scale);
    // Each device pixel is tested as a 1 x 1 rectangle against the picture's area on the device.
    // Pixels only partly covered are not checked.
    for (int y = 0; y < canvasSize.height(); ++y) {
        for (int x = 0; x < canvasSize.width(); ++x) {
            const QRectF pixel(x, y, 1, 1);
            const QRgb value = canvas.pixel(x, y);
            if (shown.contains(pixel)) {
                QVERIFY2(isChecker(value),
                         qPrintable(QStringLiteral("%1,%2 inside").arg(x).arg(y)));
            } else if (!shown.intersects(pixel)) {
                QVERIFY2(value == sentinel,
                         qPrintable(QStringLiteral("%1,%2 outside").arg(x).arg(y)));
            }
        }
    }
    // The cells are anchored at the origin and alternate from a light one.
    if (scale == 1.0 && offset.isNull()) {
        QCOMPARE(canvas.pixel(24, 14), QRgb(0xFF999999)); // column 2, row 1: odd
        QCOMPARE(canvas.pixel(24, 5), QRgb(0xFFCCCCCC));  // column 2, row 0: even
    }
}

// One red and one blue picture pixel are scaled tenfold. Pixels 9 and 10 sit on either side of the
// boundary, and smoothing would blend them, so exact pure values show nearest-pixel sampling.
void TestCanvasPainter::backgroundIsDrawnWithoutSmoothing() {
    Scene scene;
    scene.background = QImage(2, 1, QImage::Format_ARGB32_Premultiplied);
    scene.background.setPixel(0, 0, 0xFFFF0000);
    scene.background.setPixel(1, 0, 0xFF0000FF);
    scene.canvasSize = {20, 10};
    QImage canvas(scene.canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(sentinel);
    QPainter painter(&canvas);
    painter.scale(10, 10); // the view's zoom
    CanvasPainter{scene.background, scene.objects, {}, {}, {}, {}, palette::red, 3, {}, 0, 10}
        .paint(painter, scene.background.size());
    painter.end();
    QCOMPARE(canvas.pixel(9, 5), QRgb(0xFFFF0000));
    QCOMPARE(canvas.pixel(10, 5), QRgb(0xFF0000FF));
}

void TestCanvasPainter::laterObjectsCoverSelectionMarks() {
    Scene scene;
    auto below = add(scene, ObjectType::line, {30, 30}, {70, 30}, palette::green, 2);
    scene.selectedId = below->id;
    // A thick black line over the start handle of the selected one.
    add(scene, ObjectType::line, {30, 10}, {30, 50}, palette::black, 14);
    const QImage canvas = scene.paint();
    QVERIFY(near(canvas.pixel(30, 30), palette::black));
    // The end handle is not covered: blue square with its white border.
    QVERIFY(near(canvas.pixel(70, 30), palette::blue));
    QVERIFY(qRed(canvas.pixel(65, 28)) > 180); // mostly the white border over blue
}

// The image bytes cannot be decoded, so nothing is painted inside and the checkerboard stays. The
// bounding outline and both handles are still drawn in blue.
void TestCanvasPainter::imageObjectWithoutPictureShowsOnlyItsMarks() {
    Scene scene;
    // Half-pixel corners put the 1-unit outline exactly on pixel rows.
    auto image = add(scene, ObjectType::image, {20.5, 20.5}, {80.5, 80.5}, palette::transparent, 3);
    image->imageBytes = QByteArray("never decoded");
    scene.selectedId = image->id;
    const QImage canvas = scene.paint();
    QVERIFY(isChecker(canvas.pixel(50, 50)));           // inside: nothing drawn
    QVERIFY(near(canvas.pixel(50, 20), palette::blue)); // outline of the bounding box
    QVERIFY(near(canvas.pixel(20, 20), palette::blue)); // handle on start
    QVERIFY(near(canvas.pixel(80, 80), palette::blue)); // handle on end
}

void TestCanvasPainter::arrowheadLength_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("length");
    // 10 + 5 * width: the head grows with every step of the width.
    QTest::newRow("width 1 gives 15") << 1.0 << 15.0;
    QTest::newRow("width 3 gives 25") << 3.0 << 25.0;
    QTest::newRow("width 4 gives 30") << 4.0 << 30.0;
    QTest::newRow("width 10 gives 60") << 10.0 << 60.0;
}

// The arrow points right with its tip at (150, 50). along(d) walks down and back along the lower
// barb, 0.5 rad off the shaft. For width 4 and length 30, d = 28.5 lands on (125, 64), which must
// be dark. d = 34.5 lands on (120, 67), which must not be.
void TestCanvasPainter::arrowheadLength() {
    QFETCH(double, width);
    QFETCH(double, length);
    Scene scene;
    scene.background = QImage(200, 100, QImage::Format_ARGB32_Premultiplied);
    scene.background.fill(Qt::transparent);
    scene.canvasSize = {220, 120};
    add(scene, ObjectType::arrow, {20, 50}, {150, 50}, palette::black, width);
    const QImage canvas = scene.paint();
    // Walk along the lower barb from the tip: it is painted up to its length
    // and not beyond (round caps add half the width).
    const double angle = -0.5;
    auto along = [&](double distance) {
        return QPoint(qRound(150 - distance * std::cos(angle)),
                      qRound(50 - distance * std::sin(angle)));
    };
    // The generous tolerance of 90 accepts anti-aliased barb pixels as black.
    QVERIFY(near(canvas.pixel(along(length - 1.5)), palette::black, 90));
    QVERIFY(!near(canvas.pixel(along(length + width / 2 + 2.5)), palette::black, 90));
}

void TestCanvasPainter::filledArrowheadIsATriangle_data() {
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("preview");
    QTest::newRow("open arrow") << false << false;
    QTest::newRow("filled arrow") << true << false;
    QTest::newRow("open preview") << false << true;
    QTest::newRow("filled preview") << true << true;
}

void TestCanvasPainter::filledArrowheadIsATriangle() {
    QFETCH(bool, filled);
    QFETCH(bool, preview);
    Scene scene;
    scene.background = QImage(200, 100, QImage::Format_ARGB32_Premultiplied);
    scene.background.fill(Qt::transparent);
    scene.canvasSize = {220, 120};
    // Either a placed arrow object is painted, or an arrow preview is dragged from (20, 50) to
    // (150, 50) with width 4 and no object. Both produce the same geometry.
    const QImage canvas = [&] {
        if (!preview) {
            add(scene, ObjectType::arrow, {20, 50}, {150, 50}, palette::black, 4)->filledHead =
                filled;
            return scene.paint();
        }
        // The shape being dragged shows the head the arrow will get.
        QImage image(scene.canvasSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(sentinel);
        QPainter painter(&image);
        CanvasPainter painterOfScene{scene.background,
                                     scene.objects,
                                     std::nullopt,
                                     Tool::arrow,
                                     QPointF(20, 50),
                                     QPointF(150, 50),
                                     palette::black,
                                     4,
                                     std::nullopt,
                                     0,
                                     1};
        // For a preview the head style comes from the painter's own flag, since no object exists
        // yet.
        painterOfScene.filledArrowHead = filled;
        painterOfScene.paint(painter, scene.background.size());
        return image;
    }();
    // The barbs, 30 long, are painted either way (just inside each, 20 from
    // the tip); 15 back from the tip and 4.5 off the shaft lies inside the
    // triangle, clear of shaft and barbs.
    QVERIFY(near(canvas.pixel(131, 41), palette::black, 90));
    QVERIFY(near(canvas.pixel(131, 58), palette::black, 90));
    QCOMPARE(near(canvas.pixel(135, 54), palette::black, 90), filled);
    QCOMPARE(near(canvas.pixel(135, 45), palette::black, 90), filled);
    // The shaft stays in both.
    QVERIFY(near(canvas.pixel(80, 50), palette::black, 90));
}

void TestCanvasPainter::previewNeedsAShapeToolAndBothPoints_data() {
    QTest::addColumn<std::optional<Tool>>("tool");
    QTest::addColumn<bool>("hasStart");
    QTest::addColumn<bool>("hasCurrent");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("line with both points") << std::optional(Tool::line) << true << true << true;
    QTest::newRow("rectangle with both") << std::optional(Tool::rectangle) << true << true << true;
    QTest::newRow("start only") << std::optional(Tool::line) << true << false << false;
    QTest::newRow("current only") << std::optional(Tool::arrow) << false << true << false;
    QTest::newRow("no preview tool") << std::optional<Tool>() << true << true << false;
}

// The probe is the drag start (10, 40), which the preview's stroke covers for both a line and a
// flat rectangle of width 4. Without a tool or either point, that pixel keeps the checkerboard.
void TestCanvasPainter::previewNeedsAShapeToolAndBothPoints() {
    QFETCH(std::optional<Tool>, tool);
    QFETCH(bool, hasStart);
    QFETCH(bool, hasCurrent);
    QFETCH(bool, drawn);
    Scene scene;
    scene.previewTool = tool;
    if (hasStart) {
        scene.dragStart = QPointF(10, 40);
    }
    if (hasCurrent) {
        scene.dragCurrent = QPointF(90, 40);
    }
    scene.strokeWidth = 4;
    const QImage canvas = scene.paint();
    QCOMPARE(near(canvas.pixel(10, 40), palette::red), drawn);
}

// Start and end are swapped between the scenes, and every pixel must be identical, so rectangles
// are normalised before painting.
void TestCanvasPainter::reversedRectanglePaintsTheSame() {
    Scene forward;
    add(forward, ObjectType::rectangle, {20, 30}, {80, 70}, palette::blue, 3);
    Scene reversed;
    add(reversed, ObjectType::rectangle, {80, 70}, {20, 30}, palette::blue, 3);
    QCOMPARE(forward.paint(), reversed.paint());
}

// Zoom 0 and negative zooms must paint exactly as zoom 1. Zoom 4 must paint differently.
void TestCanvasPainter::brushOutlineRings_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("likeZoomOne");
    QTest::newRow("zoom 0 uses 1") << 0.0 << true;
    QTest::newRow("negative zoom uses 1") << -2.0 << true;
    QTest::newRow("zoom 4 is thinner") << 4.0 << false;
}

void TestCanvasPainter::brushOutlineRings() {
    QFETCH(double, zoom);
    QFETCH(bool, likeZoomOne);
    Scene reference;
    // At centre 50.5 with radius 20, the circle passes through the centre of pixel 70. The white
    // ring covers that pixel. The black one spans 69.25..71.75, darkening 69 and 71 around it.
    reference.brushCursor = QPointF(50.5, 50.5); // the ring's centre line on pixel centres
    reference.brushRadius = 20;
    const QImage atOne = reference.paint();
    // A light ring on the circle between two dark ones: white 1 wide over
    // black 2.5 wide, both centred on the circle.
    QVERIFY(qGray(atOne.pixel(70, 50)) > 170);
    QVERIFY(qGray(atOne.pixel(69, 50)) < 110);
    QVERIFY(qGray(atOne.pixel(71, 50)) < 110);

    // The copy keeps every field of the reference, so only the zoom differs between the two
    // images.
    Scene scene = reference;
    scene.zoom = zoom;
    QCOMPARE(scene.paint() == atOne, likeZoomOne);
}

// A ring appears only with a cursor, and a radius of 0 draws nothing even with one.
void TestCanvasPainter::noBrushOutlineWithoutCursor() {
    Scene scene;
    scene.brushRadius = 20;
    const QImage plain = scene.paint();
    scene.brushCursor = QPointF(50, 50);
    QVERIFY(scene.paint() != plain);
    scene.brushRadius = 0;
    QCOMPARE(scene.paint(), plain);
}

void TestCanvasPainter::rectangleCornersMatchTheSavedPicture_data() {
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<double>("width");
    QTest::newRow("width 10") << QPointF(20, 20) << QPointF(40, 40) << 10.0;
    QTest::newRow("width 24, drawn upwards") << QPointF(70, 66) << QPointF(30, 28) << 24.0;
    QTest::newRow("width 3") << QPointF(15, 25) << QPointF(80, 60) << 3.0;
}

// Both outputs start from the same object. The canvas side calls paintObject directly with
// anti-aliasing on, skipping background and checkerboard so the white fill stays under it.
void TestCanvasPainter::rectangleCornersMatchTheSavedPicture() {
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(double, width);
    const auto rectangle =
        std::make_shared<DrawObject>(ObjectType::rectangle, start, end, palette::red, width);

    // On the canvas, as the painter draws objects (anti-aliased).
    QImage shown(100, 100, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::Antialiasing, true);
    CanvasPainter::paintObject(painter, *rectangle);
    painter.end();
    // In the saved file, burnt into the pixels.
    Raster saved(100, 100, 4);
    rasterizeObjects(saved, {rectangle});

    // How much red covers a pixel: green falls from 255 (white) to the red's.
    const double redGreen = qGreen(palette::red);
    // Green falls from 255 on white to red's green at full cover, so coverage runs from 0 to 1 in
    // one channel.
    auto coverage = [&](QRgb pixel) { return (255.0 - qGreen(pixel)) / (255.0 - redGreen); };
    // The corners are where joins differ: the quarter beyond both edges at
    // each corner of the outline.
    const Edges edges = Edges::fromPoints(start, end);
    // Each quadrant spans the stroke's full width plus 2 pixels outward from the corner. For width
    // 10 that is a 12 x 12 block.
    const int reach = int(std::ceil(width)) + 2;
    QStringList disagreements;
    for (const QPoint direction : {QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1), QPoint(1, 1)}) {
        const QPoint corner(int(direction.x() < 0 ? edges.left : edges.right),
                            int(direction.y() < 0 ? edges.top : edges.bottom));
        for (int j = 1; j <= reach; ++j) {
            for (int i = 1; i <= reach; ++i) {
                // Edges fall between pixels. Outward to the left, i = 1 gives the pixel just
                // before the left edge. Outward to the right, it gives the pixel starting at the
                // right edge. With left 20 and right 40, x runs 19 down to 8 and 40 up to 51.
                const int x = corner.x() + direction.x() * i - (direction.x() < 0 ? 0 : 1);
                const int y = corner.y() + direction.y() * j - (direction.y() < 0 ? 0 : 1);
                const Rgba inFile = saved.pixel(x, y);
                const double fileCoverage = coverage(qRgb(inFile.r, inFile.g, inFile.b));
                const double onCanvas = coverage(shown.pixel(x, y));
                // The file is burnt as the canvas paints, edge pixels too.
                if (std::abs(fileCoverage - onCanvas) > 0.02) {
                    disagreements << QStringLiteral("(%1,%2)").arg(x).arg(y);
                }
            }
        }
    }
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join(QLatin1Char(' '))));
}

QTEST_MAIN(TestCanvasPainter)
#include "test_canvas_painter.moc"

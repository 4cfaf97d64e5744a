// The annotation objects (ellipse, marker, highlighter, pen, redaction): what
// the canvas shows and what is burnt into a saved picture agree, and each kind
// is hit, named, moved and cloned as a whole.
#include "core/annotation_geometry.h"
#include "core/markers.h"
#include "core/palette.h"
#include "render/annotation_drawing.h"
#include "render/canvas_painter.h"
#include "render/object_drawing.h"
#include "render/rasterize.h"

#include <QPainter>
#include <QTest>
#include <cmath>

// Registering both types lets QTest data columns and QFETCH carry an ObjectType or a
// DrawObjectPtr.
Q_DECLARE_METATYPE(ObjectType)
Q_DECLARE_METATYPE(DrawObjectPtr)

namespace {

// Builds a shared object for a row. When stroke points are given, start and end are replaced by
// the first and last point, so stroke rows can pass {} for both. Markers always get number 7,
// which the panel-name row expects as "Marker 7".
DrawObjectPtr make(ObjectType type, QPointF start, QPointF end, QRgb color, double size,
                   std::vector<QPointF> points = {}) {
    auto object = std::make_shared<DrawObject>(type, start, end, color, size);
    object->points = std::move(points);
    if (!object->points.empty()) {
        object->start = object->points.front();
        object->end = object->points.back();
    }
    if (type == ObjectType::marker) {
        object->number = 7;
    }
    return object;
}

// A gentle S-curve of stroke points.
std::vector<QPointF> wave(QPointF from, double length, double height) {
    // Takes 41 samples with t running from 0 to 1. sin(t * 6) covers just under one full period,
    // so y swings up to height above and below from.y. For wave({20, 70}, 140, 25), x runs from 20
    // to 160 and y stays within 45..95, inside the 180 x 140 picture.
    std::vector<QPointF> points;
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        points.emplace_back(from.x() + length * t, from.y() + height * std::sin(t * 6.0));
    }
    return points;
}

// The canvas as it shows one object over a white background at 100 %.
QImage onCanvas(const ObjectList& objects, const QImage& background) {
    // The white fill sits under everything, so pixels the painter leaves untouched read as white,
    // the reference that coverage() measures from.
    QImage shown(background.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::white);
    QPainter painter(&shown);
    // The arguments are, in order: no selection, no preview tool, no drag start or current point,
    // red and width 3 (which go unused without a preview), no brush cursor, brush radius 0 and
    // zoom 1. Only the background and the objects get painted.
    const CanvasPainter canvas{background,
                               objects,
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               palette::red,
                               3,
                               std::nullopt,
                               0,
                               1};
    // The picture size passed is the background's own, so one canvas pixel is one picture pixel.
    canvas.paint(painter, background.size());
    painter.end();
    return shown;
}

QImage whitePicture(int width, int height) {
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    return picture;
}

// How far a pixel is from white, as a share of the object colour's distance.
double coverage(QRgb pixel, QRgb color) {
    // away() is the Euclidean RGB distance from white. The ratio is 0 for white and 1 for the
    // object's exact colour. For black, away is 255·√3 ≈ 441.7, so a grey of 128 gives 127/255 ≈
    // 0.50.
    auto away = [](QRgb c) {
        return std::hypot(255.0 - qRed(c), 255.0 - qGreen(c), 255.0 - qBlue(c));
    };
    return away(pixel) / away(color);
}

} // namespace

class TestAnnotationObjects : public QObject {
    Q_OBJECT
private slots:
    void canvasAndSavedPictureAgree_data();
    void canvasAndSavedPictureAgree();
    void hitTest_data();
    void hitTest();
    void namesInTheObjectPanel_data();
    void namesInTheObjectPanel();
    void movingAndCloningKeepTheWholeObject();
    void textBoxScalesWithItsSize();
    void markersRenumberInTheirOrder();
    void highlighterKeepsBlackTextDark();
    void redactionShowsOnCanvasAsSaved_data();
    void redactionShowsOnCanvasAsSaved();
    void mosaicReadsNothingInside_data();
    void mosaicReadsNothingInside();
};

// The rows cover start and end given in reverse, fractional coordinates that need the same
// rounding in both outputs, a marker whose size is its diameter, and a pen stroke of a single
// point.
void TestAnnotationObjects::canvasAndSavedPictureAgree_data() {
    QTest::addColumn<DrawObjectPtr>("object");
    QTest::newRow("ellipse") << make(ObjectType::ellipse, {20, 30}, {150, 110}, palette::red, 5);
    QTest::newRow("ellipse drawn backwards")
        << make(ObjectType::ellipse, {150.4, 110.6}, {20.2, 30.5}, palette::blue, 2);
    QTest::newRow("circle") << make(ObjectType::ellipse, {40, 20}, {120, 100}, palette::black, 8);
    QTest::newRow("marker") << make(ObjectType::marker, {80, 70}, {80, 70}, palette::red, 44);
    QTest::newRow("yellow marker")
        << make(ObjectType::marker, {80.5, 70.25}, {80.5, 70.25}, palette::yellow, 60);
    QTest::newRow("highlighter") << make(ObjectType::highlighter, {}, {}, palette::yellow, 24,
                                         wave({20, 70}, 140, 25));
    QTest::newRow("pen") << make(ObjectType::pen, {}, {}, palette::green, 4,
                                 wave({20, 70}, 140, 40));
    QTest::newRow("pen dot") << make(ObjectType::pen, {}, {}, palette::blue, 9, {{60, 60}});
    QTest::newRow("solid redaction")
        << make(ObjectType::redact, {30.4, 40.6}, {130.5, 90.2}, palette::black, 10);
}

// The same object goes through two routes: CanvasPainter onto a QImage, and rasterizeObjects into
// a Raster. The two are then compared pixel by pixel.
void TestAnnotationObjects::canvasAndSavedPictureAgree() {
    QFETCH(DrawObjectPtr, object);
    const QImage background = whitePicture(180, 140);
    const QImage shown = onCanvas({object}, background);
    Raster saved(180, 140, 3);
    rasterizeObjects(saved, {object});

    // Around the object: the canvas smooths edges, the file does not, so a
    // pixel disagrees only when one shows it clearly and the other not at all.
    const QRect around = object->boundingRect().grown(4).toRectF().toAlignedRect().intersected(
        QRect(0, 0, 180, 140));
    QStringList disagreements;
    int covered = 0;
    // The scan covers the bounding rectangle grown by 4 and clipped to the 180 x 140 picture, so
    // smoothed fringes just outside the box are compared too.
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            const Rgba file = saved.pixel(x, y);
            const double inFile = coverage(qRgb(file.r, file.g, file.b), object->color);
            const double onScreen = coverage(shown.pixel(x, y), object->color);
            // This counts file pixels more than half covered. The later check for more than 20
            // stops an object missing from both outputs from passing just because the two agree.
            covered += inFile > 0.5;
            // Pixels between 0.2 and 0.8 in either output are never flagged. These are the
            // anti-aliased edges that only the canvas produces.
            if ((inFile > 0.8 && onScreen < 0.2) || (inFile < 0.2 && onScreen > 0.8)) {
                disagreements << QStringLiteral("(%1,%2)").arg(x).arg(y);
            }
        }
    }
    QVERIFY2(covered > 20, "the object was not drawn");
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join(QLatin1Char(' '))));
}

// Each row gives an object, a point and whether hitTest must report a hit, so edge cases sit right
// at each kind's tolerance.
void TestAnnotationObjects::hitTest_data() {
    QTest::addColumn<DrawObjectPtr>("object");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("hit");
    // Outline only, tolerance size + 8 = 11, as for the rectangle.
    const auto ellipse = make(ObjectType::ellipse, {0, 0}, {100, 60}, palette::red, 3);
    // The ellipse spans 0..100 by 0..60, so (100, 30) is the right end of its outline. 110.9 is
    // 10.9 beyond it, which is within 11. 111.5 is 11.5 beyond it, which is outside.
    QTest::newRow("ellipse on its outline") << ellipse << QPointF(100, 30) << true;
    QTest::newRow("ellipse just inside the tolerance") << ellipse << QPointF(110.9, 30) << true;
    QTest::newRow("ellipse outside") << ellipse << QPointF(111.5, 30) << false;
    // The centre is 50 and 30 away from the curve, and the box corner also lies well off it, so an
    // ellipse is not hit over its filled area.
    QTest::newRow("ellipse centre") << ellipse << QPointF(50, 30) << false;
    QTest::newRow("ellipse box corner") << ellipse << QPointF(0, 0) << false;
    // A disc 40 across.
    const auto marker = make(ObjectType::marker, {50, 50}, {50, 50}, palette::red, 40);
    // With radius 20, (70, 50) lies exactly on the rim and still counts. (64.5, 64.5) is 14.5·√2 ≈
    // 20.5 from the centre, just outside.
    QTest::newRow("marker centre") << marker << QPointF(50, 50) << true;
    QTest::newRow("marker edge") << marker << QPointF(70, 50) << true;
    QTest::newRow("marker outside") << marker << QPointF(64.5, 64.5) << false;
    // Half the width + 8 from the path.
    const auto pen = make(ObjectType::pen, {}, {}, palette::red, 4, {{0, 0}, {50, 0}, {100, 0}});
    // With width 4 the tolerance is 2 + 8 = 10, so 9.9 hits and 10.1 misses. (111, 0) is 11 past
    // the last point, beyond that reach.
    QTest::newRow("pen on the path") << pen << QPointF(75, 0) << true;
    QTest::newRow("pen near the edge") << pen << QPointF(50, 9.9) << true;
    QTest::newRow("pen outside") << pen << QPointF(50, 10.1) << false;
    QTest::newRow("pen past its end") << pen << QPointF(111, 0) << false;
    const auto highlighter =
        make(ObjectType::highlighter, {}, {}, palette::yellow, 24, {{0, 0}, {100, 0}});
    // For width 24 the tolerance is 12 + 8 = 20.
    QTest::newRow("highlighter over its width") << highlighter << QPointF(50, 19.9) << true;
    QTest::newRow("highlighter outside") << highlighter << QPointF(50, 20.1) << false;
    // The whole box, right and bottom edges excluded.
    const auto redact = make(ObjectType::redact, {30, 30}, {10, 10}, palette::black, 10);
    // Start and end are given reversed, yet the box is still 10..30 on both axes. The top-left
    // edges are inclusive and the right edge is exclusive.
    QTest::newRow("redaction inside") << redact << QPointF(20, 20) << true;
    QTest::newRow("redaction top-left corner") << redact << QPointF(10, 10) << true;
    QTest::newRow("redaction right edge") << redact << QPointF(30, 20) << false;
    QTest::newRow("redaction outside") << redact << QPointF(5, 20) << false;
}

void TestAnnotationObjects::hitTest() {
    QFETCH(DrawObjectPtr, object);
    QFETCH(QPointF, point);
    QFETCH(bool, hit);
    QCOMPARE(object->hitTest(point), hit);
}

// Palette colours are named by their colour word, and other colours are named by lowercase hex
// without alpha (0xFFFF8800 gives "#ff8800"). Markers are named by number and redactions by kind
// alone, with no colour in either.
void TestAnnotationObjects::namesInTheObjectPanel_data() {
    QTest::addColumn<DrawObjectPtr>("object");
    QTest::addColumn<QString>("name");
    QTest::newRow("ellipse") << make(ObjectType::ellipse, {}, {1, 1}, palette::red, 3)
                             << "Red Ellipse";
    QTest::newRow("marker") << make(ObjectType::marker, {}, {}, palette::blue, 40) << "Marker 7";
    QTest::newRow("highlighter") << make(ObjectType::highlighter, {}, {}, palette::yellow, 24)
                                 << "Yellow Highlighter";
    QTest::newRow("pen") << make(ObjectType::pen, {}, {}, 0xFFFF8800, 3) << "#ff8800 Pen";
    QTest::newRow("redaction") << make(ObjectType::redact, {}, {1, 1}, palette::black, 10)
                               << "Redaction";
}

void TestAnnotationObjects::namesInTheObjectPanel() {
    QFETCH(DrawObjectPtr, object);
    QFETCH(QString, name);
    QCOMPARE(object->autoName(), name);
}

// move() shifts every stroke point, and start and end follow the first and last point. The points
// span x 5..25 and y 7..12. With width 4 the bounding rectangle extends 6 beyond them on every
// side.
void TestAnnotationObjects::movingAndCloningKeepTheWholeObject() {
    auto pen = make(ObjectType::pen, {}, {}, palette::red, 4, {{0, 0}, {10, 5}, {20, 0}});
    pen->move({5, 7});
    QCOMPARE(pen->points, (std::vector<QPointF>{{5, 7}, {15, 12}, {25, 7}}));
    QCOMPARE(pen->start, QPointF(5, 7));
    QCOMPARE(pen->end, QPointF(25, 7));
    QCOMPARE(pen->boundingRect(), (Edges{5 - 6, 7 - 6, 25 + 6, 12 + 6}));

    auto marker = make(ObjectType::marker, {3, 4}, {3, 4}, palette::red, 40);
    auto redaction = make(ObjectType::redact, {0, 0}, {9, 9}, palette::red, 12);
    redaction->mosaic = true;
    // A text object takes its string as an extra constructor argument.
    auto text = std::make_shared<DrawObject>(ObjectType::text, QPointF(), QPointF(), palette::red,
                                             3, QStringLiteral("hi"));
    text->fontSize = 96;
    // The copies cover one object of each kind that has extra fields: stroke points, a marker
    // number, a mosaic flag and a font size. Each copy must get a new id but keep every other
    // compared field.
    for (const DrawObjectPtr& original : {pen, marker, redaction, text}) {
        const DrawObjectPtr copy = original->clone();
        QVERIFY(copy->id != original->id);
        QCOMPARE(copy->type, original->type);
        QCOMPARE(copy->points, original->points);
        QCOMPARE(copy->number, original->number);
        QCOMPARE(copy->mosaic, original->mosaic);
        QCOMPARE(copy->fontSize, original->fontSize);
        QCOMPARE(copy->boundingRect(), original->boundingRect());
    }
}

// Text size scales with fontSize relative to 48. At 96 both width and height double, and at 24 the
// height halves to 28. The empty string still gets a width of 24.
void TestAnnotationObjects::textBoxScalesWithItsSize() {
    auto text = std::make_shared<DrawObject>(ObjectType::text, QPointF(10, 20), QPointF(10, 20),
                                             palette::red, 3, QStringLiteral("abc"));
    // The default keeps the 48-pixel figures: 24 a character, 56 high.
    QCOMPARE(text->boundingRect(), (Edges{10, 20, 10 + 72, 20 + 56}));
    text->fontSize = 96;
    QCOMPARE(text->boundingRect(), (Edges{10, 20, 10 + 144, 20 + 112}));
    text->fontSize = 24;
    text->text.clear();
    QCOMPARE(text->boundingRect(), (Edges{10, 20, 10 + 24, 20 + 28}));
    // Drawn at that size: the glyphs of a 96-pixel text are about twice as tall.
    auto inkHeight = [](double size) {
        QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        drawTextObject(painter, {0, 0}, QStringLiteral("H"), Qt::black, size);
        painter.end();
        int top = -1, bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            }
        }
        return bottom - top + 1;
    };
    // Glyphs need not scale exactly, so the ratio may fall anywhere within 10 % of 2.
    const double ratio = double(inkHeight(96)) / inkHeight(48);
    QVERIFY2(ratio > 1.8 && ratio < 2.2, qPrintable(QString::number(ratio)));
}

// Three markers numbered 3, 1 and 5 are added with a pen between them. The pen keeps no number.
void TestAnnotationObjects::markersRenumberInTheirOrder() {
    ObjectList objects;
    auto add = [&](int number) {
        auto marker = make(ObjectType::marker, {}, {}, palette::red, 40);
        marker->number = number;
        objects.push_back(marker);
        return marker;
    };
    const auto three = add(3);
    objects.push_back(make(ObjectType::pen, {}, {}, palette::red, 3));
    const auto one = add(1);
    const auto five = add(5);
    // The next number is one past the highest (6), not the count plus one (4). An empty list
    // starts at 1.
    QCOMPARE(nextMarkerNumber(objects), 6);
    renumberMarkers(objects);
    // Order by number, not by place in the list (moving to front or back).
    QCOMPARE(one->number, 1);
    QCOMPARE(three->number, 2);
    QCOMPARE(five->number, 3);
    QCOMPARE(nextMarkerNumber(objects), 4);
    QCOMPARE(nextMarkerNumber({}), 1);
}

// The same text is drawn twice: into the Raster that becomes the saved file, and into a separate
// QImage that serves as the canvas background.
void TestAnnotationObjects::highlighterKeepsBlackTextDark() {
    // Black text on white, as in a screenshot, highlighted in yellow.
    Raster picture(300, 80, 3);
    QImage text(300, 80, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::white);
    {
        QPainter painter(&picture.image());
        drawTextObject(painter, {10, 10}, QStringLiteral("Password"), Qt::black);
        QPainter canvasText(&text);
        drawTextObject(canvasText, {10, 10}, QStringLiteral("Password"), Qt::black);
    }
    // Kept as the unhighlighted reference, so each pixel's state before the stroke can be told
    // after rasterizeObjects changes the picture.
    const Raster before = picture.detachedCopy();
    // Width 40 along y = 40 makes a band from y 20 to 60 and x 5 to 290. The scan below, rows
    // 25..55 and columns 10..279, lies wholly inside it.
    const auto highlighter =
        make(ObjectType::highlighter, {}, {}, palette::yellow, 40, {{5, 40}, {290, 40}});
    rasterizeObjects(picture, {highlighter});
    const QImage shown = onCanvas({highlighter}, text);

    int darkPixels = 0;
    int yellowPixels = 0;
    for (int y = 25; y <= 55; ++y) {
        for (int x = 10; x < 280; ++x) {
            const Rgba was = before.pixel(x, y);
            const Rgba now = picture.pixel(x, y);
            const QRgb canvas = shown.pixel(x, y);
            // Pixels that were near-black text must stay below 40 in every channel in both
            // outputs. The highlight may not lighten or tint them past that.
            if (was.r < 40 && was.g < 40 && was.b < 40) {
                ++darkPixels;
                QVERIFY2(now.r < 40 && now.g < 40 && now.b < 40,
                         qPrintable(QStringLiteral("file (%1,%2)").arg(x).arg(y)));
                QVERIFY2(qRed(canvas) < 40 && qGreen(canvas) < 40 && qBlue(canvas) < 40,
                         qPrintable(QStringLiteral("canvas (%1,%2)").arg(x).arg(y)));
            } else if (was == Rgba{255, 255, 255, 255}) {
                // White paper takes the ink's colour.
                yellowPixels += now == toImgColor(palette::yellow);
            }
        }
    }
    // Both minimums make sure text was really drawn and really highlighted, so the loop checked
    // something.
    QVERIFY(darkPixels > 200);
    QVERIFY(yellowPixels > 3000);
}

// The rows are a solid box, a mosaic, a mosaic that starts at x = -10 past the left edge, and a
// mosaic with fractional corners.
void TestAnnotationObjects::redactionShowsOnCanvasAsSaved_data() {
    QTest::addColumn<bool>("mosaic");
    QTest::addColumn<QRectF>("box");
    QTest::newRow("solid") << false << QRectF(40, 30, 70, 40);
    QTest::newRow("mosaic") << true << QRectF(40, 30, 70, 40);
    QTest::newRow("mosaic at the edge") << true << QRectF(-10, 50, 80, 60);
    QTest::newRow("mosaic, odd size") << true << QRectF(33.4, 21.6, 57.2, 13.3);
}

// Every pixel of the picture is compared with no tolerance, inside and outside the box. The canvas
// must show a redaction exactly as it is saved.
void TestAnnotationObjects::redactionShowsOnCanvasAsSaved() {
    QFETCH(bool, mosaic);
    QFETCH(QRectF, box);
    // A colourful opaque picture.
    Raster picture(160, 120, 3);
    // The pattern varies in all three channels with x and y and is fully opaque, so any difference
    // in how mosaic cells are averaged or placed shows up.
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            picture.setPixel(x, y,
                             Rgba{std::uint8_t(x * 3 % 256), std::uint8_t(y * 7 % 256),
                                  std::uint8_t((x ^ y) % 256), 255});
        }
    }
    // With alpha 255 everywhere, converting to the premultiplied format leaves the colour values
    // unchanged.
    const QImage display = picture.image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto redaction = make(ObjectType::redact, box.topLeft(), box.bottomRight(), palette::blue, 8);
    redaction->mosaic = mosaic;
    const QImage shown = onCanvas({redaction}, display);
    Raster saved = picture.detachedCopy();
    rasterizeObjects(saved, {redaction});
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            const Rgba file = saved.pixel(x, y);
            QCOMPARE(shown.pixel(x, y), qRgb(file.r, file.g, file.b));
        }
    }
}

// The areas include ones touching or running past the picture's 80 x 60 bounds and a single pixel,
// each with its own block size.
void TestAnnotationObjects::mosaicReadsNothingInside_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("block");
    QTest::newRow("interior") << QRect(20, 15, 50, 30) << 8;
    QTest::newRow("touching the left edge") << QRect(0, 10, 30, 20) << 6;
    QTest::newRow("corner, past the picture") << QRect(70, 50, 40, 40) << 7;
    QTest::newRow("one pixel") << QRect(40, 40, 1, 1) << 4;
    QTest::newRow("whole picture") << QRect(0, 0, 80, 60) << 10;
    QTest::newRow("larger than the picture") << QRect(-5, -5, 100, 100) << 10;
}

void TestAnnotationObjects::mosaicReadsNothingInside() {
    QFETCH(QRect, area);
    QFETCH(int, block);
    QImage picture(80, 60, QImage::Format_RGB32);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            picture.setPixel(x, y, qRgb(x * 3, y * 4, (x * y) % 256));
        }
    }
    // The copy shares data until setPixel writes to it, after which picture keeps its original
    // pixels.
    QImage changed = picture;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            // Only pixels inside the area are overwritten. Equal mosaics for both images show that
            // the result never depends on those pixels.
            if (area.contains(x, y)) {
                changed.setPixel(x, y, qRgb(255 - x, 17, y));
            }
        }
    }
    const QImage mosaic = redactionMosaic(picture, area, block);
    // The size is the area divided by block, rounded up, and is taken from the unclipped area. 50
    // x 30 with block 8 gives 7 x 4, one pixel gives 1 x 1, and (-5, -5, 100, 100) with block 10
    // gives 10 x 10.
    QCOMPARE(mosaic.size(),
             QSize((area.width() + block - 1) / block, (area.height() + block - 1) / block));
    QCOMPARE(redactionMosaic(changed, area, block), mosaic);
    // Every mosaic cell must be fully opaque, even where the area lies outside the picture.
    for (int y = 0; y < mosaic.height(); ++y) {
        for (int x = 0; x < mosaic.width(); ++x) {
            QCOMPARE(qAlpha(mosaic.pixel(x, y)), 255);
        }
    }
}

// The class is declared in this .cpp file, so its moc output is included here for the Q_OBJECT
// slots to exist.
QTEST_MAIN(TestAnnotationObjects)
#include "test_annotation_objects.moc"

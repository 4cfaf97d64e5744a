/*
 * Checks that rasterizeObjects, which draws a list of DrawObjects into a three- or four-channel
 * Raster, matches what the canvas shows and keeps its own drawing rules. burnt starts each raster
 * opaque white and rasterizes into it; painted treats a pixel as touched when it differs from that
 * white in any channel, alpha included. Stroked kinds are compared channel by channel with
 * CanvasPainter::paintObject on a white QImage, while arrow heads, rectangle corner order, drawing
 * order, blending, the text font, image scaling and clipping, skipped images and the channel count
 * get exact checks. gridPng supplies image objects whose pixels reveal which source pixel landed
 * where.
 */
#include "core/palette.h"
#include "render/canvas_painter.h"
#include "render/rasterize.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

// Both types travel through QTest data columns, which need them registered as meta-types.
Q_DECLARE_METATYPE(Rgba)
Q_DECLARE_METATYPE(DrawObjectPtr)

namespace {

constexpr Rgba white{255, 255, 255, 255};

DrawObjectPtr shape(ObjectType type, QPointF start, QPointF end, double size,
                    QRgb color = palette::red) {
    return std::make_shared<DrawObject>(type, start, end, color, size);
}

// Image objects carry the transparent colour and size 3; bytes may be empty or undecodable to
// exercise skipping.
DrawObjectPtr picture(QPointF start, QPointF end, std::optional<QByteArray> bytes) {
    return std::make_shared<DrawObject>(ObjectType::image, start, end, palette::transparent, 3.0,
                                        QStringLiteral("Pasted Image"), std::move(bytes));
}

bool painted(const Raster& raster, int x, int y) {
    return !(raster.pixel(x, y) == white);
}

Raster burnt(int width, int height, int channels, const ObjectList& objects) {
    Raster raster(width, height, channels, white);
    rasterizeObjects(raster, objects);
    return raster;
}

// A picture of w × h pixels where pixel (x, y) has red x·40, green y·40.
QByteArray gridPng(int w, int h, int alpha = 255) {
    // Non-premultiplied ARGB32, so colour values are stored as given beside alpha; pixel (2, 1),
    // for example, is red 80, green 40, blue 100.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixelColor(x, y, QColor(x * 40, y * 40, 100, alpha));
        }
    }
    QByteArray bytes;
    // The PNG is written into bytes through a QBuffer, giving the encoded data an image object
    // stores.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestRasterize : public QObject {
    Q_OBJECT
private slots:
    void colourChannelsAreKept();
    void strokesAreBurntAsTheCanvasPaintsThem_data();
    void strokesAreBurntAsTheCanvasPaintsThem();
    void arrowHeadLength_data();
    void arrowHeadLength();
    void zeroLengthArrowPointsRight();
    void reversedRectangleBurnsTheSameOutline();
    void laterObjectsCoverEarlierOnes();
    void translucentStrokeBlendsOver();
    void textUsesTheFixedFontWhateverItsSize();
    void transparentColourDrawsNothing();
    void imageIsResizedNearestNeighbour();
    void imageIsCutAtTheEdge();
    void translucentImageBlendsOver_data();
    void translucentImageBlendsOver();
    void imagesThatCannotBeDrawnAreSkipped_data();
    void imagesThatCannotBeDrawnAreSkipped();
    void channelLayoutIsKept();
};

// toImgColor unpacks 0xAARRGGBB into r, g, b, a: 0x80102030 gives 0x10, 0x20, 0x30 and alpha 0x80,
// and an alpha of 0 is kept.
void TestRasterize::colourChannelsAreKept() {
    QVERIFY(toImgColor(0xFFF44336) == (Rgba{0xF4, 0x43, 0x36, 0xFF}));
    QVERIFY(toImgColor(0x80102030) == (Rgba{0x10, 0x20, 0x30, 0x80}));
    QVERIFY(toImgColor(0x00000000) == (Rgba{0, 0, 0, 0}));
}

void TestRasterize::strokesAreBurntAsTheCanvasPaintsThem_data() {
    QTest::addColumn<DrawObjectPtr>("object");
    QTest::addColumn<int>("channels");
    // Cases cover half-pixel ends, fractional widths, a slanted stroke, arrows, a rectangle given
    // bottom-right first, a translucent colour and text; each runs once per channel count.
    const QList<std::pair<const char*, DrawObjectPtr>> objects = {
        {"line 1", shape(ObjectType::line, {10, 20}, {90, 20}, 1.0)},
        {"line 2.5 at half pixels", shape(ObjectType::line, {10.5, 20.5}, {90.25, 33.7}, 2.5)},
        {"line 6 slanted", shape(ObjectType::line, {5, 5}, {95, 55}, 6.0, palette::blue)},
        {"arrow 2", shape(ObjectType::arrow, {20.4, 30}, {89.5, 29.5}, 2.0)},
        {"arrow 7.4", shape(ObjectType::arrow, {10, 50}, {80, 12}, 7.4, palette::green)},
        {"rectangle reversed", shape(ObjectType::rectangle, {70, 50.5}, {10.5, 8}, 3.0)},
        {"translucent line", shape(ObjectType::line, {0, 10}, {100, 40}, 5.0, 0x80000000)},
        {"text",
         std::make_shared<DrawObject>(ObjectType::text, QPointF(3.5, 4.25), QPointF(3.5, 4.25),
                                      palette::black, 3.0, QStringLiteral("Wg@1"))},
    };
    for (const auto& [name, object] : objects) {
        QTest::addRow("%s, rgb", name) << object << 3;
        QTest::addRow("%s, rgba", name) << object << 4;
    }
}

void TestRasterize::strokesAreBurntAsTheCanvasPaintsThem() {
    QFETCH(DrawObjectPtr, object);
    QFETCH(int, channels);
    const Raster raster = burnt(100, 60, channels, {object});
    QImage canvas(100, 60, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    CanvasPainter::paintObject(painter, *object);
    painter.end();
    // worst is the largest difference in red, green or blue over the whole 100 × 60 area; alpha is
    // not compared, so rgb and rgba rows face the same bound of one level.
    int worst = 0;
    int paintedPixels = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            const Rgba file = raster.pixel(x, y);
            const QRgb shown = canvas.pixel(x, y);
            worst = std::max({worst, std::abs(file.r - qRed(shown)),
                              std::abs(file.g - qGreen(shown)), std::abs(file.b - qBlue(shown))});
            paintedPixels += painted(raster, x, y) ? 1 : 0;
        }
    }
    // More than 20 painted pixels, so an object both paths leave blank cannot pass.
    QVERIFY(paintedPixels > 20);
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 levels apart").arg(worst)));
}

void TestRasterize::arrowHeadLength_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<QPoint>(
        "barbEnd"); // (dx, dy) back from the tip: round(L·cos 0.5), round(L·sin 0.5)
    // L = 10 + 5 * thickness: the head grows with every step of the width.
    QTest::newRow("thickness 2: 20 pixels") << 2.0 << QPoint(18, 10);
    QTest::newRow("thickness 3: 25 pixels") << 3.0 << QPoint(22, 12);
    QTest::newRow("thickness 4: 30 pixels") << 4.0 << QPoint(26, 14);
    QTest::newRow("thickness 6: 40 pixels") << 6.0 << QPoint(35, 19);
    QTest::newRow("thickness 10: 60 pixels") << 10.0 << QPoint(53, 29);
}

void TestRasterize::arrowHeadLength() {
    QFETCH(double, size);
    QFETCH(QPoint, barbEnd);
    const QPoint tip(150, 60);
    const Raster raster =
        burnt(200, 120, 4, {shape(ObjectType::arrow, {20.4, 60}, QPointF(149.5, 59.5), size)});
    // Both barbs end where the rounded integers put them; the half-pixel tip
    // rounds away from zero to (150, 60).
    QVERIFY(painted(raster, tip.x() - barbEnd.x(), tip.y() - barbEnd.y()));
    QVERIFY(painted(raster, tip.x() - barbEnd.x(), tip.y() + barbEnd.y()));
    // Nothing of the head reaches three pixels past a barb's end.
    const int beyond = barbEnd.y() + static_cast<int>(size) / 2 + 3;
    for (int x = 0; x < raster.width(); ++x) {
        QVERIFY(!painted(raster, x, tip.y() - beyond));
        QVERIFY(!painted(raster, x, tip.y() + beyond));
    }
}

void TestRasterize::zeroLengthArrowPointsRight() {
    // Start equal to end leaves no direction; the head is still drawn as if pointing along +x, so
    // with size 2 (L = 20) the barbs land 18 left and 10 above and below the tip, and the mirrored
    // spots on the right stay blank.
    const Raster raster = burnt(60, 60, 3, {shape(ObjectType::arrow, {40, 30}, {40, 30}, 2.0)});
    QVERIFY(painted(raster, 40 - 18, 30 - 10));
    QVERIFY(painted(raster, 40 - 18, 30 + 10));
    QVERIFY(!painted(raster, 40 + 18, 30 - 10));
    QVERIFY(!painted(raster, 40 + 18, 30 + 10));
}

void TestRasterize::reversedRectangleBurnsTheSameOutline() {
    const Raster normal =
        burnt(80, 60, 4, {shape(ObjectType::rectangle, {10.5, 8}, {70, 50.5}, 3.0)});
    const Raster reversed =
        burnt(80, 60, 4, {shape(ObjectType::rectangle, {70, 50.5}, {10.5, 8}, 3.0)});
    // Corner order must not matter: the two rasters are compared whole.
    QCOMPARE(normal.image(), reversed.image());
    QVERIFY(painted(normal, 11, 30));  // left edge at round(10.5) = 11
    QVERIFY(painted(normal, 40, 51));  // bottom edge at round(50.5) = 51
    QVERIFY(!painted(normal, 40, 30)); // outline only
}

void TestRasterize::laterObjectsCoverEarlierOnes() {
    // The rectangle's top edge runs along y = 30, across the line, so the colour at (40, 30) shows
    // which object was drawn last; x = 5 lies left of the rectangle and keeps the line's green.
    const ObjectList lineUnder = {
        shape(ObjectType::line, {0, 30}, {80, 30}, 5.0, palette::green),
        shape(ObjectType::rectangle, {20, 30}, {60, 50}, 5.0, palette::blue)};
    const Raster raster = burnt(80, 60, 3, lineUnder);
    QVERIFY(raster.pixel(40, 30) == toImgColor(palette::blue)); // top edge over the line
    QVERIFY(raster.pixel(5, 30) == toImgColor(palette::green));

    const ObjectList lineOver = {lineUnder[1], lineUnder[0]};
    QVERIFY(burnt(80, 60, 3, lineOver).pixel(40, 30) == toImgColor(palette::green));
}

void TestRasterize::translucentStrokeBlendsOver() {
    const Raster raster =
        burnt(40, 20, 3, {shape(ObjectType::line, {0, 10}, {40, 10}, 3.0, 0x80000000)});
    // Black at alpha 0x80 (128/255) over white gives 255·(1 − 128/255) = 127; 126 to 128 allows
    // rounding either way, and equal channels show no tint.
    const Rgba mid = raster.pixel(20, 10);
    QVERIFY(mid.r >= 126 && mid.r <= 128);
    QVERIFY(mid.r == mid.g && mid.g == mid.b);
}

void TestRasterize::textUsesTheFixedFontWhateverItsSize() {
    // Builds a 200 × 120 rgba raster with "Hi" at (10.5, 20) in the given size.
    auto text = [](double size) {
        auto object =
            std::make_shared<DrawObject>(ObjectType::text, QPointF(10.5, 20), QPointF(10.5, 20),
                                         palette::black, size, QStringLiteral("Hi"));
        return burnt(200, 120, 4, {object});
    };
    const Raster small = text(1.0);
    // Size 1 and size 30 must burn identical images, so the text size does not change the glyphs.
    QCOMPARE(small.image(), text(30.0).image());

    // top and left start past the far edge and bottom at −1, so bottom ≥ 0 below proves at least
    // one pixel was painted.
    int top = small.height(), bottom = -1, left = small.width();
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            if (painted(small, x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
        }
    }
    QVERIFY(bottom >= 0);
    QVERIFY(top >= 20 && left >= 11); // below and right of the rounded corner (11, 20)
    QVERIFY2(bottom - top >= 25 && bottom - top <= 56, qPrintable(QString::number(bottom - top)));
}

void TestRasterize::transparentColourDrawsNothing() {
    // A line and a text object, both in the transparent colour, must leave every channel, alpha
    // included, as in the untouched white raster.
    const Raster blank(50, 50, 4, white);
    auto text = std::make_shared<DrawObject>(ObjectType::text, QPointF(0, 0), QPointF(0, 0),
                                             palette::transparent, 3.0, QStringLiteral("x"));
    const Raster raster = burnt(
        50, 50, 4, {shape(ObjectType::line, {0, 0}, {50, 50}, 4.0, palette::transparent), text});
    QCOMPARE(raster.image(), blank.image());
}

void TestRasterize::imageIsResizedNearestNeighbour() {
    // 3 × 2 source onto 5 × 4: columns 0,0,1,1,2 and rows 0,0,1,1.
    const Raster raster = burnt(10, 10, 3, {picture({7, 6}, {2, 2}, gridPng(3, 2))});
    const int expectedColumn[5] = {0, 0, 1, 1, 2};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 5; ++i) {
            const Rgba pixel = raster.pixel(2 + i, 2 + j);
            QCOMPARE(int(pixel.r), expectedColumn[i] * 40);
            QCOMPARE(int(pixel.g), (j / 2) * 40);
        }
    }
    // Column 7 and row 6 stay blank: the far corner itself is not covered.
    QVERIFY(!painted(raster, 7, 2));
    QVERIFY(!painted(raster, 2, 6));
}

void TestRasterize::imageIsCutAtTheEdge() {
    // 4 × 4 source doubled to 8 × 8 at (-4, 6) on a 6 × 10 raster: the part
    // inside keeps its place and scale.
    const Raster raster = burnt(6, 10, 4, {picture({-4, 6}, {4, 14}, gridPng(4, 4))});
    QCOMPARE(int(raster.pixel(0, 6).r), 2 * 40); // source column ⌊4·4/8⌋ = 2
    QCOMPARE(int(raster.pixel(3, 9).r), 3 * 40); // column ⌊7·4/8⌋ = 3
    QCOMPARE(int(raster.pixel(3, 9).g), 1 * 40); // row ⌊3·4/8⌋ = 1
    // x = 4 is the first column past the image's right edge, and y = 5 the row just above its top.
    QVERIFY(!painted(raster, 4, 6));
    QVERIFY(!painted(raster, 0, 5));
}

void TestRasterize::translucentImageBlendsOver_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<Rgba>("background");
    QTest::addColumn<Rgba>("expected");
    // Source (0, 0, 100) at alpha 51 (0.2).
    QTest::newRow("over opaque rgb") << 3 << Rgba{200, 200, 200, 255} << Rgba{160, 160, 180, 255};
    QTest::newRow("over opaque rgba") << 4 << Rgba{200, 200, 200, 255} << Rgba{160, 160, 180, 255};
    QTest::newRow("over transparent") << 4 << Rgba{200, 200, 200, 0} << Rgba{0, 0, 100, 51};
    QTest::newRow("over half transparent") << 4 << Rgba{0, 0, 0, 128} << Rgba{0, 0, 33, 153};
}

void TestRasterize::translucentImageBlendsOver() {
    QFETCH(int, channels);
    QFETCH(Rgba, background);
    QFETCH(Rgba, expected);
    Raster raster(2, 2, channels, background);
    // A 1 × 1 PNG at alpha 51 placed on the square (0, 0)–(1, 1), so only pixel (0, 0) receives
    // it.
    rasterizeObjects(raster, {picture({0, 0}, {1, 1}, gridPng(1, 1, 51))});
    const Rgba pixel = raster.pixel(0, 0);
    QVERIFY2(
        pixel == expected,
        qPrintable(
            QStringLiteral("%1 %2 %3 %4").arg(pixel.r).arg(pixel.g).arg(pixel.b).arg(pixel.a)));
    // Pixel (1, 1) must keep the background; with three channels this check is not applied.
    QVERIFY(raster.pixel(1, 1) == background || channels == 3);
}

void TestRasterize::imagesThatCannotBeDrawnAreSkipped_data() {
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<std::optional<QByteArray>>("bytes");
    // Three ways an image cannot be drawn: no bytes, bytes that are not an image, and a width of
    // 0.4 from x 2 to 2.4.
    QTest::newRow("no bytes") << QPointF(8, 8) << std::optional<QByteArray>();
    QTest::newRow("bytes that do not decode")
        << QPointF(8, 8) << std::optional<QByteArray>(QByteArray("garbage"));
    QTest::newRow("narrower than half a pixel")
        << QPointF(2.4, 8) << std::optional<QByteArray>(gridPng(2, 2));
}

void TestRasterize::imagesThatCannotBeDrawnAreSkipped() {
    QFETCH(QPointF, end);
    QFETCH(std::optional<QByteArray>, bytes);
    const Raster blank(10, 10, 4, white);
    // The line along y = 9 follows the image in the list; rows 0–7 must stay white while the line
    // still appears.
    const Raster raster = burnt(
        10, 10, 4, {picture({2, 2}, end, bytes), shape(ObjectType::line, {0, 9}, {9, 9}, 1.0)});
    QVERIFY(painted(raster, 5, 9)); // later objects are still drawn
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            QVERIFY(!painted(raster, x, y));
        }
    }
}

void TestRasterize::channelLayoutIsKept() {
    // Drawing a stroke and a translucent image must leave the raster's channel count as it was
    // created.
    const ObjectList objects = {shape(ObjectType::line, {0, 0}, {10, 10}, 2.0),
                                picture({0, 0}, {4, 4}, gridPng(2, 2, 100))};
    QCOMPARE(burnt(12, 12, 3, objects).channels(), 3);
    QCOMPARE(burnt(12, 12, 4, objects).channels(), 4);
}

QTEST_MAIN(TestRasterize)
#include "test_rasterize.moc"

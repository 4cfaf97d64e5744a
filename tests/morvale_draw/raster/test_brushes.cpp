/*
 * Tests the four brush functions (applyDraw, applyErase, applyBlur and applyPixelate) on Raster
 * objects. Each test dabs a brush at a centre and radius, then checks the returned rectangle and
 * the pixels against hand-worked values or against the slow reference versions defined here.
 * Rasters are compared pixel by pixel against a detachedCopy taken before the dab. sameRasters
 * logs the count and position of any differences before the test fails. Data-driven tests declare
 * their columns in the matching _data function and read them back with QFETCH. Brush is registered
 * as a metatype so that it can be one of those columns.
 */
#include "core/palette.h"
#include "raster/brushes.h"
#include "support/raster_fixtures.h"

#include <QRandomGenerator>
#include <QTest>
#include <array>
#include <vector>

namespace {

// Red grows to the right and green downwards, so every pixel differs.
Raster gradientRaster(int width, int height, int channels) {
    Raster raster(width, height, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Channel values are truncated to 8 bits, so red wraps once x reaches 86; for example,
            // (4, 2) gets {12, 10, 6, 204}.
            raster.setPixel(x, y,
                            {std::uint8_t(x * 3), std::uint8_t(y * 5), std::uint8_t(x + y),
                             std::uint8_t(200 + (x % 7))});
        }
    }
    return raster;
}

// A point exactly r away counts as inside: with r = 3, (3, 0) gives 9 <= 9. The squares and their
// sum are formed in 64 bits.
bool inDisc(int x, int y, int cx, int cy, int r) {
    const qint64 dx = x - cx;
    const qint64 dy = y - cy;
    return dx * dx + dy * dy <= qint64(r) * r;
}

// Pixels that differ between two rasters of one size.
std::vector<QPoint> differences(const Raster& a, const Raster& b) {
    // Rows are scanned top to bottom and left to right, so the first entry is the topmost,
    // leftmost difference. b must be at least as large as a.
    std::vector<QPoint> points;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!(a.pixel(x, y) == b.pixel(x, y))) {
                points.emplace_back(x, y);
            }
        }
    }
    return points;
}

// Formats a pixel as "r,g,b,a" for the warning in sameRasters.
QByteArray describe(const Rgba& p) {
    return QByteArray::number(p.r) + ',' + QByteArray::number(p.g) + ',' + QByteArray::number(p.b) +
           ',' + QByteArray::number(p.a);
}

// Returns true when nothing differs. Otherwise it warns with the number of differing pixels and
// the first of them, so that a failing QVERIFY says where the rasters part.
bool sameRasters(const Raster& actual, const Raster& expected) {
    const std::vector<QPoint> diff = differences(actual, expected);
    if (diff.empty()) {
        return true;
    }
    const QPoint p = diff.front();
    qWarning("%zu pixels differ; first at (%d, %d): %s, expected %s", diff.size(), p.x(), p.y(),
             describe(actual.pixel(p.x(), p.y())).constData(),
             describe(expected.pixel(p.x(), p.y())).constData());
    return false;
}

// Straightforward versions of the pixelate and blur rules, pixel by pixel
// through the public accessors, to hold the fast ones against.
void referencePixelate(Raster& raster, int cx, int cy, int r, int s) {
    // The block grid is anchored at the raster origin, not at the brush. Any block that has at
    // least one in-raster pixel inside the disc is replaced entirely by the truncated average of
    // its in-raster pixels.
    const int w = raster.width();
    const int h = raster.height();
    const int xEnd = std::min(w - 1, cx + r);
    const int yEnd = std::min(h - 1, cy + r);
    // The clamped left edge is rounded down to a multiple of s; for example, cx = 25, r = 3, s =
    // 10 gives 22 / 10 * 10 = 20.
    const int bx0 = std::max(0, cx - r) / s * s;
    const int by0 = std::max(0, cy - r) / s * s;
    for (int by = by0; by <= yEnd; by += s) {
        for (int bx = bx0; bx <= xEnd; bx += s) {
            long sum[4] = {};
            int n = 0;
            // A single disc pixel is enough to replace the whole block, including its corners that
            // lie outside the disc.
            bool touched = false;
            for (int j = 0; j < s; ++j) {
                for (int i = 0; i < s; ++i) {
                    const int x = bx + i;
                    const int y = by + j;
                    // Cells past the right or bottom edge are skipped, so n counts only real
                    // pixels: a 3 × 1 raster with s = 10 gives n = 3.
                    if (x >= w || y >= h) {
                        continue;
                    }
                    const Rgba p = raster.pixel(x, y);
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                    sum[3] += p.a;
                    ++n;
                    touched = touched || inDisc(x, y, cx, cy, r);
                }
            }
            // Blocks that the disc never touches keep their pixels.
            if (!touched || n == 0) {
                continue;
            }
            // Integer division truncates, so red values 7, 8 and 8 average to 23 / 3 = 7.
            const Rgba average{std::uint8_t(sum[0] / n), std::uint8_t(sum[1] / n),
                               std::uint8_t(sum[2] / n), std::uint8_t(sum[3] / n)};
            for (int j = 0; j < s; ++j) {
                for (int i = 0; i < s; ++i) {
                    if (bx + i < w && by + j < h) {
                        raster.setPixel(bx + i, by + j, average);
                    }
                }
            }
        }
    }
}

// Separable box blur. The region is the disc's bounding box grown by k on every side and clamped
// to the raster. The first pass averages each row over the window [i - k, i + k], clipped to the
// region. The second pass averages those results down each column. Only pixels inside the disc are
// written.
void referenceBlur(Raster& raster, int cx, int cy, int r, int k) {
    const int x0 = std::max(0, cx - r - k);
    const int x1 = std::min(raster.width() - 1, cx + r + k);
    const int y0 = std::max(0, cy - r - k);
    const int y1 = std::min(raster.height() - 1, cy + r + k);
    const int rw = x1 - x0 + 1;
    const int rh = y1 - y0 + 1;
    // The bounds cross when the centre lies far enough outside the raster. For example, cx = -100,
    // r = 10 and k = 4 give x0 = 0 and x1 = -86, so nothing is read or written.
    if (rw <= 0 || rh <= 0) {
        return;
    }
    using Planes = std::vector<std::array<int, 4>>;
    // All reads come from this copy, taken before any write. Pixels written earlier in the dab
    // therefore never feed later windows.
    Planes copy(std::size_t(rw) * rh);
    for (int j = 0; j < rh; ++j) {
        for (int i = 0; i < rw; ++i) {
            const Rgba p = raster.pixel(x0 + i, y0 + j);
            copy[std::size_t(j) * rw + i] = {p.r, p.g, p.b, p.a};
        }
    }
    // The horizontal pass covers every pixel of the region, not just the disc, because the
    // vertical windows read rows above and below the disc.
    Planes horizontal(copy.size());
    for (int j = 0; j < rh; ++j) {
        for (int i = 0; i < rw; ++i) {
            const int from = std::max(0, i - k);
            const int to = std::min(rw - 1, i + k);
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int t = from; t <= to; ++t) {
                    sum += copy[std::size_t(j) * rw + t][c];
                }
                // Windows near the region's ends are shorter and divide by their own length. In
                // blurByHand, pixel 0 averages only x = 0..1 (100 / 2), while pixel 1 averages x =
                // 0..2 (100 / 3 = 33).
                horizontal[std::size_t(j) * rw + i][c] = sum / (to - from + 1);
            }
        }
    }
    // The vertical pass reads the horizontal results, so the two passes together give the box
    // average with each pass truncating separately.
    for (int j = 0; j < rh; ++j) {
        for (int i = 0; i < rw; ++i) {
            if (!inDisc(x0 + i, y0 + j, cx, cy, r)) {
                continue;
            }
            const int from = std::max(0, j - k);
            const int to = std::min(rh - 1, j + k);
            int out[4];
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int t = from; t <= to; ++t) {
                    sum += horizontal[std::size_t(t) * rw + i][c];
                }
                out[c] = sum / (to - from + 1);
            }
            raster.setPixel(x0 + i, y0 + j,
                            {std::uint8_t(out[0]), std::uint8_t(out[1]), std::uint8_t(out[2]),
                             std::uint8_t(out[3])});
        }
    }
}

// Lets a data row choose which brush function a shared test calls.
enum class Brush { draw, erase, blur, pixelate };

// Fixes one setting per brush: draw paints palette blue, blur uses k = 4 and pixelate uses blocks
// of 10.
QRect applyBrush(Brush brush, Raster& raster, int cx, int cy, int r) {
    switch (brush) {
    case Brush::draw:
        return applyDraw(raster, cx, cy, r, brushChannels(palette::blue));
    case Brush::erase:
        return applyErase(raster, cx, cy, r);
    case Brush::blur:
        return applyBlur(raster, cx, cy, r, 4);
    case Brush::pixelate:
        return applyPixelate(raster, cx, cy, r, 10);
    }
    // Reached only for a value outside the four enumerators, and then returns an empty rectangle.
    return {};
}

} // namespace

// Needed so that Brush can serve as a QTest::addColumn type and be read with QFETCH.
Q_DECLARE_METATYPE(Brush)

class TestBrushes : public QObject {
    Q_OBJECT
private slots:
    void drawAndEraseCoverExactlyTheDisc_data();
    void drawAndEraseCoverExactlyTheDisc();
    void drawReplacesWithTheColourChannels_data();
    void drawReplacesWithTheColourChannels();
    void eraseMakesOpaqueWhite();
    void brushAtOriginChangesOnlyTheQuarterDisc_data();
    void brushAtOriginChangesOnlyTheQuarterDisc();
    void brushOutsideTheRasterChangesNothing_data();
    void brushOutsideTheRasterChangesNothing();
    void pixelateReplacesWholeGridBlocks();
    void pixelateAveragesRoundDown();
    void pixelateLeavesUniformAreasAlone();
    void pixelateMatchesTheBlockRule_data();
    void pixelateMatchesTheBlockRule();
    void blurByHand();
    void blurLeavesUniformAreasAlone_data();
    void blurLeavesUniformAreasAlone();
    void blurMatchesTheTwoPassRule_data();
    void blurMatchesTheTwoPassRule();
    void blurReadsThePixelsAsTheyWereBeforeTheDab();
};

// Radius 0 must paint only the centre pixel. The draw and erase rows also vary between three and
// four channels.
void TestBrushes::drawAndEraseCoverExactlyTheDisc_data() {
    QTest::addColumn<bool>("erase");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("channels");
    QTest::newRow("draw r 15") << false << 15 << 4;
    QTest::newRow("draw r 3, three channels") << false << 3 << 3;
    QTest::newRow("draw r 0 is one pixel") << false << 0 << 4;
    QTest::newRow("erase r 50") << true << 50 << 3;
    QTest::newRow("erase r 1") << true << 1 << 4;
}

void TestBrushes::drawAndEraseCoverExactlyTheDisc() {
    QFETCH(bool, erase);
    QFETCH(int, r);
    QFETCH(int, channels);
    // Black, so that both white and blue differ from every pixel.
    Raster raster(120, 110, channels, {0, 0, 0, 255});
    const Raster before = raster.detachedCopy();
    const int cx = 60;
    const int cy = 55;
    // The returned rectangle is the disc's bounding square with inclusive corners; with r = 15
    // that is (45, 40) to (75, 70), 31 pixels wide.
    const QRect changed = erase ? applyErase(raster, cx, cy, r)
                                : applyDraw(raster, cx, cy, r, brushChannels(palette::blue));
    QCOMPARE(changed, QRect(QPoint(cx - r, cy - r), QPoint(cx + r, cy + r)));
    for (int y = 0; y < raster.height(); ++y) {
        for (int x = 0; x < raster.width(); ++x) {
            // Black is opaque, so a painted pixel always differs from its copy, and painted must
            // match inDisc for every pixel in the raster.
            const bool painted = !(raster.pixel(x, y) == before.pixel(x, y));
            if (painted != inDisc(x, y, cx, cy, r)) {
                QFAIL(qPrintable(
                    QStringLiteral("pixel (%1, %2) painted: %3").arg(x).arg(y).arg(painted)));
            }
        }
    }
    // The axis points exactly r away are in, their neighbours just beyond are out.
    QVERIFY(!(raster.pixel(cx + r, cy) == before.pixel(cx + r, cy)));
    QVERIFY(!(raster.pixel(cx, cy - r) == before.pixel(cx, cy - r)));
    QCOMPARE(raster.pixel(cx + r + 1, cy), before.pixel(cx + r + 1, cy));
    if (r > 0) {
        QCOMPARE(raster.pixel(cx + r, cy + 1), before.pixel(cx + r, cy + 1));
    }
}

// The expected values are the channels read back from the raster after drawing. A three-channel
// raster reads alpha back as 255 whatever the colour's alpha is.
void TestBrushes::drawReplacesWithTheColourChannels_data() {
    QTest::addColumn<QRgb>("color");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("a");
    QTest::newRow("palette blue") << palette::blue << 4 << 33 << 150 << 243 << 255;
    QTest::newRow("palette red") << palette::red << 4 << 244 << 67 << 54 << 255;
    QTest::newRow("half transparent replaces, no blending")
        << qRgba(10, 20, 30, 128) << 4 << 10 << 20 << 30 << 128;
    QTest::newRow("three channels ignore alpha")
        << qRgba(10, 20, 30, 128) << 3 << 10 << 20 << 30 << 255;
}

void TestBrushes::drawReplacesWithTheColourChannels() {
    QFETCH(QRgb, color);
    QFETCH(int, channels);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, a);
    Raster raster = noiseRaster(40, 40, channels, 7);
    applyDraw(raster, 20, 20, 5, brushChannels(color));
    const Rgba expected{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
    // (25, 20) and (17, 16) both lie exactly 5 from the centre (5² and 3² + 4² = 25), on the
    // disc's rim.
    QCOMPARE(raster.pixel(20, 20), expected);
    QCOMPARE(raster.pixel(25, 20), expected);
    QCOMPARE(raster.pixel(17, 16), expected);
    // Drawing keeps the raster's channel count.
    QCOMPARE(raster.channels(), channels);
}

void TestBrushes::eraseMakesOpaqueWhite() {
    Raster raster = noiseRaster(30, 30, 4, 3);
    // A fully transparent pixel must come out opaque white as well. (19, 15) and (12, 13) lie at
    // squared distances 16 and 13, both within r² = 16.
    raster.setPixel(15, 15, {1, 2, 3, 0});
    applyErase(raster, 15, 15, 4);
    const Rgba white{255, 255, 255, 255};
    QCOMPARE(raster.pixel(15, 15), white);
    QCOMPARE(raster.pixel(19, 15), white);
    QCOMPARE(raster.pixel(12, 13), white);
}

void TestBrushes::brushAtOriginChangesOnlyTheQuarterDisc_data() {
    QTest::addColumn<Brush>("brush");
    QTest::addColumn<int>("channels");
    QTest::newRow("draw") << Brush::draw << 4;
    QTest::newRow("erase") << Brush::erase << 3;
    QTest::newRow("blur") << Brush::blur << 4;
    QTest::newRow("blur, three channels") << Brush::blur << 3;
}

// With the centre at the origin, only the quarter with x, y >= 0 lies in the raster.
void TestBrushes::brushAtOriginChangesOnlyTheQuarterDisc() {
    QFETCH(Brush, brush);
    QFETCH(int, channels);
    const int r = 15;
    Raster raster = noiseRaster(64, 48, channels, 11);
    const Raster before = raster.detachedCopy();
    const QRect changed = applyBrush(brush, raster, 0, 0, r);
    // The returned rectangle is clipped to the raster: columns and rows 0..15 give a width and
    // height of r + 1 = 16.
    QCOMPARE(changed, QRect(0, 0, r + 1, r + 1));
    const std::vector<QPoint> diff = differences(raster, before);
    for (const QPoint& p : diff) {
        QVERIFY2(inDisc(p.x(), p.y(), 0, 0, r),
                 qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y())));
    }
    // Draw and erase must change every in-raster disc pixel, so the count of differences equals
    // the number of disc points in the 16 × 16 corner.
    if (brush != Brush::blur) {
        int quarter = 0;
        for (int y = 0; y <= r; ++y) {
            for (int x = 0; x <= r; ++x) {
                quarter += inDisc(x, y, 0, 0, r) ? 1 : 0;
            }
        }
        QCOMPARE(int(diff.size()), quarter);
    } else {
        // An averaged pixel can equal its old value, so blur only gets a lower bound.
        QVERIFY(diff.size() > 100);
    }
}

// Each brush is dabbed with r = 10 where the disc cannot reach a pixel: 11 to the left of column
// 0, 12 below the last row, and once with coordinates near the int limits.
void TestBrushes::brushOutsideTheRasterChangesNothing_data() {
    QTest::addColumn<Brush>("brush");
    QTest::addColumn<QPoint>("centre");
    const QList<QPair<const char*, Brush>> brushes = {{"draw", Brush::draw},
                                                      {"erase", Brush::erase},
                                                      {"blur", Brush::blur},
                                                      {"pixelate", Brush::pixelate}};
    for (const auto& [name, brush] : brushes) {
        QTest::addRow("%s left", name) << brush << QPoint(-11, 20);
        // The raster below has 40 rows, so y = 51 is 12 rows below the last one, beyond r = 10.
        QTest::addRow("%s below", name) << brush << QPoint(20, 40 + 10 + 1);
        QTest::addRow("%s far away", name) << brush << QPoint(-2000000000, 2000000000);
    }
}

void TestBrushes::brushOutsideTheRasterChangesNothing() {
    QFETCH(Brush, brush);
    QFETCH(QPoint, centre);
    Raster raster = noiseRaster(50, 40, 4, 5);
    const Raster before = raster.detachedCopy();
    const QRect changed = applyBrush(brush, raster, centre.x(), centre.y(), 10);
    // Besides leaving the pixels alone, the brush must report an empty rectangle.
    QVERIFY(changed.isEmpty());
    QVERIFY(sameRasters(raster, before));
}

void TestBrushes::pixelateReplacesWholeGridBlocks() {
    Raster raster = gradientRaster(60, 60, 4);
    const Raster before = raster.detachedCopy();
    // The disc spans 22..28 on both axes, all inside the single block 20..29, so exactly that
    // block is replaced and reported.
    const QRect changed = applyPixelate(raster, 25, 25, 3, 10);
    QCOMPARE(changed, QRect(QPoint(20, 20), QPoint(29, 29)));

    long sums[4] = {};
    for (int y = 20; y < 30; ++y) {
        for (int x = 20; x < 30; ++x) {
            const Rgba p = before.pixel(x, y);
            sums[0] += p.r;
            sums[1] += p.g;
            sums[2] += p.b;
            sums[3] += p.a;
        }
    }
    // The block holds 100 pixels, and each channel's average is truncated.
    const Rgba average{std::uint8_t(sums[0] / 100), std::uint8_t(sums[1] / 100),
                       std::uint8_t(sums[2] / 100), std::uint8_t(sums[3] / 100)};
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool inBlock = x >= 20 && x < 30 && y >= 20 && y < 30;
            QCOMPARE(raster.pixel(x, y), inBlock ? average : before.pixel(x, y));
        }
    }
    // The block's corners lie outside the disc and are replaced all the same.
    QCOMPARE(raster.pixel(20, 20), average);
    QCOMPARE(raster.pixel(29, 29), average);
}

void TestBrushes::pixelateAveragesRoundDown() {
    // A 3-pixel raster holds only 3 cells of the first 10 × 10 block.
    Raster raster(3, 1, 3);
    raster.setPixel(0, 0, {7, 0, 1, 255});
    raster.setPixel(1, 0, {8, 1, 1, 255});
    raster.setPixel(2, 0, {8, 1, 0, 255});
    // The reported rectangle is clipped to the raster, not the full 10 × 10 block. The sums are
    // red 23, green 2 and blue 2, which divide by 3 to 7, 0 and 0.
    QCOMPARE(applyPixelate(raster, 1, 0, 1, 10), QRect(0, 0, 3, 1));
    for (int x = 0; x < 3; ++x) {
        QCOMPARE(raster.pixel(x, 0), (Rgba{7, 0, 0, 255}));
    }
}

void TestBrushes::pixelateLeavesUniformAreasAlone() {
    Raster raster(80, 80, 4, {12, 34, 56, 78});
    const Raster before = raster.detachedCopy();
    // Every block's average equals the uniform colour, so no pixel changes, even where blocks of 7
    // are cut by the edges.
    applyPixelate(raster, 40, 40, 20, 7);
    QVERIFY(sameRasters(raster, before));
}

void TestBrushes::pixelateMatchesTheBlockRule_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("s");
    // The rows cover blocks touched only at a corner, blocks cut by the raster edge, blocks larger
    // than the disc, blocks of one pixel, and a centre outside the raster.
    QTest::newRow("middle") << 4 << 47 << 33 << 15 << 10;
    QTest::newRow("blocks only grazed at their corners") << 4 << 37 << 12 << 3 << 10;
    QTest::newRow("right and bottom edges cut blocks") << 3 << 95 << 76 << 12 << 7;
    QTest::newRow("top-left corner") << 4 << 2 << 1 << 9 << 4;
    QTest::newRow("block larger than the brush") << 3 << 50 << 40 << 3 << 40;
    QTest::newRow("one-pixel blocks") << 4 << 30 << 30 << 6 << 1;
    QTest::newRow("centre outside, disc reaching in") << 4 << -5 << 40 << 12 << 6;
}

void TestBrushes::pixelateMatchesTheBlockRule() {
    QFETCH(int, channels);
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, r);
    QFETCH(int, s);
    // The seed depends on the centre, so each row gets its own noise.
    Raster raster = noiseRaster(99, 80, channels, quint32(cx * 131 + cy));
    Raster expected = raster.detachedCopy();
    const QRect changed = applyPixelate(raster, cx, cy, r, s);
    referencePixelate(expected, cx, cy, r, s);
    QVERIFY(sameRasters(raster, expected));
    // Regenerating the noise with the same seed gives the raster as it was before the dab. Every
    // pixel the reference changed must lie in the reported rectangle.
    for (const QPoint& p :
         differences(expected, noiseRaster(99, 80, channels, quint32(cx * 131 + cy)))) {
        QVERIFY(changed.contains(p));
    }
}

void TestBrushes::blurByHand() {
    Raster raster(5, 1, 3, {0, 0, 0, 255});
    raster.setPixel(2, 0, {100, 90, 2, 255});
    // The reported rectangle is the disc's bounding box (x = 1..3), not the wider region the blur
    // reads.
    QCOMPARE(applyBlur(raster, 2, 0, 1, 1), QRect(1, 0, 3, 1));
    // Windows of three samples, cut to two at the region's ends; only the disc
    // (x = 1..3) is written.
    const std::vector<Rgba> once = {
        {0, 0, 0, 255}, {33, 30, 0, 255}, {33, 30, 0, 255}, {33, 30, 0, 255}, {0, 0, 0, 255}};
    for (int x = 0; x < 5; ++x) {
        QCOMPARE(raster.pixel(x, 0), once[std::size_t(x)]);
    }
    // A second dab at the same point blurs again.
    applyBlur(raster, 2, 0, 1, 1);
    const std::vector<Rgba> twice = {
        {0, 0, 0, 255}, {22, 20, 0, 255}, {33, 30, 0, 255}, {22, 20, 0, 255}, {0, 0, 0, 255}};
    for (int x = 0; x < 5; ++x) {
        QCOMPARE(raster.pixel(x, 0), twice[std::size_t(x)]);
    }
}

void TestBrushes::blurLeavesUniformAreasAlone_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("four channels") << 4;
    QTest::newRow("three channels") << 3;
}

void TestBrushes::blurLeavesUniformAreasAlone() {
    QFETCH(int, channels);
    Raster raster(70, 60, channels, {201, 17, 99, 143});
    const Raster before = raster.detachedCopy();
    // A window average of identical values is that value. This holds for the clipped windows at
    // the corner too, where k = 30 reaches past the raster.
    applyBlur(raster, 35, 30, 15, 10);
    applyBlur(raster, 65, 3, 15, 30);
    QVERIFY(sameRasters(raster, before));
}

void TestBrushes::blurMatchesTheTwoPassRule_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("k");
    QTest::newRow("middle") << 4 << 50 << 40 << 15 << 10;
    QTest::newRow("middle, three channels") << 3 << 50 << 40 << 15 << 10;
    QTest::newRow("right edge") << 4 << 97 << 40 << 15 << 10;
    QTest::newRow("right edge, three channels") << 3 << 99 << 40 << 8 << 3;
    QTest::newRow("bottom-left corner") << 4 << 1 << 79 << 12 << 7;
    // With k = 200 every window is clipped to the region, which here is the whole raster.
    QTest::newRow("box wider than the raster") << 3 << 30 << 20 << 10 << 200;
    QTest::newRow("centre outside, disc reaching in") << 4 << 110 << -3 << 15 << 6;
    QTest::newRow("small brush, strong blur") << 4 << 20 << 60 << 3 << 30;
    QTest::newRow("k 1") << 3 << 60 << 20 << 50 << 1;
}

void TestBrushes::blurMatchesTheTwoPassRule() {
    QFETCH(int, channels);
    QFETCH(int, cx);
    QFETCH(int, cy);
    QFETCH(int, r);
    QFETCH(int, k);
    // An odd width leaves padding at the end of three-channel rows.
    Raster raster = noiseRaster(101, 80, channels, quint32(cx + 1000 * cy + k));
    Raster expected = raster.detachedCopy();
    BlurScratch scratch;
    // This overload takes a caller-owned BlurScratch, and the same object is used again for the
    // second dab.
    applyBlur(raster, cx, cy, r, k, scratch);
    referenceBlur(expected, cx, cy, r, k);
    QVERIFY(sameRasters(raster, expected));
    // The scratch buffers carry nothing from one dab into the next.
    applyBlur(raster, cx + 3, cy - 2, r, k, scratch);
    referenceBlur(expected, cx + 3, cy - 2, r, k);
    QVERIFY(sameRasters(raster, expected));
}

void TestBrushes::blurReadsThePixelsAsTheyWereBeforeTheDab() {
    // A bright column to the right of dark ones: if the written pixels fed
    // later windows, the dark side would darken further towards the bottom.
    Raster raster(40, 40, 4, {0, 0, 0, 255});
    for (int y = 0; y < 40; ++y) {
        raster.setPixel(25, y, {255, 255, 255, 255});
    }
    Raster expected = raster.detachedCopy();
    // The region spans x = 5..35, so the bright column at x = 25 falls inside the windows of disc
    // pixels to its left.
    applyBlur(raster, 20, 20, 10, 5);
    referenceBlur(expected, 20, 20, 10, 5);
    QVERIFY(sameRasters(raster, expected));
    // Rows far from the raster's edges see identical windows, so they agree.
    QCOMPARE(raster.pixel(22, 14), raster.pixel(22, 26));
}

// Builds a main that runs the test object without a GUI application. The moc include supplies the
// Q_OBJECT code for a class declared in this source file.
QTEST_GUILESS_MAIN(TestBrushes)
#include "test_brushes.moc"

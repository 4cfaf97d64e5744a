/*
 * Checks DrawObject's geometry, naming and copying rules by building objects through makeObject
 * and comparing one method's result per data row with a worked expectation. The covered rules are:
 * bounding boxes grown by type, hit tests with strict tolerances and half-open boxes, segment
 * distance, automatic and colour names, id numbering, moving, and image bytes decoded on demand
 * into a cache. Ids come from the global counter nextObjectId, so the id test reads it directly
 * rather than assuming fixed numbers.
 */
#include "core/draw_object.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "support/raster_fixtures.h"

#include <QTest>

// Registered so ObjectType can be a QTest data column.
Q_DECLARE_METATYPE(ObjectType)

namespace {

// Color comes after size here but before it in the DrawObject constructor; the default colour is
// palette blue and the text is empty.
DrawObjectPtr makeObject(ObjectType type, QPointF start, QPointF end, double size,
                         QString text = {}, QRgb color = palette::blue) {
    return std::make_shared<DrawObject>(type, start, end, color, size, std::move(text));
}

} // namespace

class TestDrawObject : public QObject {
    Q_OBJECT
private slots:
    void boundingRect_data();
    void boundingRect();
    void hitTest_data();
    void hitTest();
    void distanceToSegment_data();
    void distanceToSegment();
    void autoName_data();
    void autoName();
    void colorName_data();
    void colorName();
    void idsAreUniqueAndClonesGetNewOnes();
    void moveShiftsBothPoints();
    void cloneOfImageSharesBytesButDecodesAgain();
    void getUiImageWithoutBytesIsNone();
    void getUiImageOfBadBytesFails();
};

void TestDrawObject::boundingRect_data() {
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("expected"); // left, top, right, bottom as a QRectF from points

    // Builds a QRectF from two corners, so each expected box reads as left, top, right, bottom.
    auto edges = [](double l, double t, double r, double b) {
        return QRectF(QPointF(l, t), QPointF(r, b));
    };
    // Size 3 plus 10 gives 13 on every side: x from 0 − 13 to 100 + 13, and y from −13 to 13.
    QTest::newRow("line grows by size + 10") << ObjectType::line << QPointF(0, 0) << QPointF(100, 0)
                                             << 3.0 << QString() << edges(-13, -13, 113, 13);
    // The points are normalised first, and size 1 grows the box by 11: left 10 − 11 = −1, top 20 −
    // 11 = 9, right 50 + 11 = 61, bottom 40 + 11 = 51.
    QTest::newRow("arrow reversed") << ObjectType::arrow << QPointF(50, 40) << QPointF(10, 20)
                                    << 1.0 << QString() << edges(-1, 9, 61, 51);
    // Rectangles grow by their size alone, here 2, with no extra 10.
    QTest::newRow("rectangle grows by size")
        << ObjectType::rectangle << QPointF(100, 100) << QPointF(0, 0) << 2.0 << QString()
        << edges(-2, -2, 102, 102);
    // The text box is anchored at start with a height of 56 and a width of at least 48: 5 + 48 =
    // 53 and 6 + 56 = 62.
    QTest::newRow("empty text is 48 x 56") << ObjectType::text << QPointF(5, 6) << QPointF(5, 6)
                                           << 3.0 << QString() << edges(5, 6, 53, 62);
    // At size 3 each character adds 24 to the width, so three characters give 72. The "ab" hit
    // rows show that two characters still give 48.
    QTest::newRow("three characters are 72 wide")
        << ObjectType::text << QPointF(0, 0) << QPointF(0, 0) << 3.0 << QStringLiteral("abc")
        << edges(0, 0, 72, 56);
    // Only start counts: four characters give 10 + 96 = 106, and the height gives 10 + 56 = 66.
    QTest::newRow("text box ignores end")
        << ObjectType::text << QPointF(10, 10) << QPointF(500, 500) << 3.0 << QStringLiteral("abcd")
        << edges(10, 10, 106, 66);
    // Images span exactly their normalised corners with no margin.
    QTest::newRow("image is not grown") << ObjectType::image << QPointF(30, 40) << QPointF(10, 20)
                                        << 3.0 << QString() << edges(10, 20, 30, 40);
}

void TestDrawObject::boundingRect() {
    QFETCH(ObjectType, type);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(double, size);
    QFETCH(QString, text);
    QFETCH(QRectF, expected);
    const Edges box = makeObject(type, start, end, size, text)->boundingRect();
    QCOMPARE(box.left, expected.left());
    QCOMPARE(box.top, expected.top());
    QCOMPARE(box.right, expected.right());
    QCOMPARE(box.bottom, expected.bottom());
}

void TestDrawObject::hitTest_data() {
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("hit");

    const QPointF o(0, 0);
    // Line of width 3: tolerance 11, strictly less.
    QTest::newRow("line within tolerance") << ObjectType::line << o << QPointF(100, 0) << 3.0
                                           << QString() << QPointF(50, 10.9) << true;
    // The comparison is strict, so a point exactly 11 away misses.
    QTest::newRow("line at tolerance")
        << ObjectType::line << o << QPointF(100, 0) << 3.0 << QString() << QPointF(50, 11) << false;
    // Distance is measured to the segment, so the band rounds the end: 110.9 is 10.9 past the end
    // point and still hits.
    QTest::newRow("line past its end") << ObjectType::line << o << QPointF(100, 0) << 3.0
                                       << QString() << QPointF(110.9, 0) << true;
    QTest::newRow("arrow like line") << ObjectType::arrow << o << QPointF(100, 0) << 3.0
                                     << QString() << QPointF(50, -10.9) << true;
    // With both ends at (10, 10) and a tolerance of 10, the point (16, 17.9) lies about 9.92 away
    // and hits, while (16, 18.1) lies about 10.08 away and misses.
    QTest::newRow("zero-length line is a disc")
        << ObjectType::line << QPointF(10, 10) << QPointF(10, 10) << 2.0 << QString()
        << QPointF(16, 17.9) << true;
    QTest::newRow("zero-length line outside disc")
        << ObjectType::line << QPointF(10, 10) << QPointF(10, 10) << 2.0 << QString()
        << QPointF(16, 18.1) << false;
    // Rectangle of width 2: tolerance 10, outline only.
    const QPointF c(100, 100);
    // Only a band of tolerance 10 on either side of each edge hits; 9.9 inside or outside the left
    // edge both count.
    QTest::newRow("rect inside left edge")
        << ObjectType::rectangle << o << c << 2.0 << QString() << QPointF(9.9, 50) << true;
    QTest::newRow("rect outside left edge")
        << ObjectType::rectangle << o << c << 2.0 << QString() << QPointF(-9.9, 50) << true;
    // The centre is 50 from every edge, so an unfilled rectangle does not hit there.
    QTest::newRow("rect centre") << ObjectType::rectangle << o << c << 2.0 << QString()
                                 << QPointF(50, 50) << false;
    QTest::newRow("rect at tolerance from left")
        << ObjectType::rectangle << o << c << 2.0 << QString() << QPointF(10, 50) << false;
    QTest::newRow("rect below bottom")
        << ObjectType::rectangle << o << c << 2.0 << QString() << QPointF(50, 109.9) << true;
    QTest::newRow("rect bottom at tolerance")
        << ObjectType::rectangle << o << c << 2.0 << QString() << QPointF(50, 110) << false;
    // Reversed corners are normalised, so they give the same band as the forward rectangle.
    QTest::newRow("rect reversed like normal")
        << ObjectType::rectangle << c << o << 2.0 << QString() << QPointF(9.9, 50) << true;
    QTest::newRow("rect reversed centre")
        << ObjectType::rectangle << c << o << 2.0 << QString() << QPointF(50, 50) << false;
    // These two rows mark the corner: 10 past both edges misses, while 9.9 across the left edge at
    // y −10 still hits.
    QTest::newRow("rect corner band")
        << ObjectType::rectangle << o << c << 2.0 << QString() << QPointF(-10, -10) << false;
    QTest::newRow("rect near corner")
        << ObjectType::rectangle << o << c << 2.0 << QString() << QPointF(-9.9, -10) << true;
    // Text and image: left/top inclusive, right/bottom exclusive.
    QTest::newRow("text top-left corner")
        << ObjectType::text << o << o << 3.0 << QStringLiteral("ab") << QPointF(0, 0) << true;
    // "ab" makes a box 48 wide, so x = 48 is the first column outside it.
    QTest::newRow("text right border")
        << ObjectType::text << o << o << 3.0 << QStringLiteral("ab") << QPointF(48, 10) << false;
    // The box is 56 high, so y = 56 is outside it.
    QTest::newRow("text bottom border")
        << ObjectType::text << o << o << 3.0 << QStringLiteral("ab") << QPointF(10, 56) << false;
    // Corners (20, 20) and (0, 0) normalise to 0..20, so the point (19.9, 0) is inside.
    QTest::newRow("image inside") << ObjectType::image << QPointF(20, 20) << QPointF(0, 0) << 3.0
                                  << QString() << QPointF(19.9, 0) << true;
    QTest::newRow("image right border") << ObjectType::image << QPointF(20, 20) << QPointF(0, 0)
                                        << 3.0 << QString() << QPointF(20, 5) << false;
}

void TestDrawObject::hitTest() {
    QFETCH(ObjectType, type);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(double, size);
    QFETCH(QString, text);
    QFETCH(QPointF, point);
    QFETCH(bool, hit);
    QCOMPARE(makeObject(type, start, end, size, text)->hitTest(point), hit);
}

// Projections falling before or after the segment are clamped to its nearest end, for example (−3,
// 4) lies 5 from (0, 0).
void TestDrawObject::distanceToSegment_data() {
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<double>("expected");
    QTest::newRow("perpendicular") << QPointF(5, 3) << QPointF(0, 0) << QPointF(10, 0) << 3.0;
    QTest::newRow("before start") << QPointF(-3, 4) << QPointF(0, 0) << QPointF(10, 0) << 5.0;
    QTest::newRow("after end") << QPointF(13, 4) << QPointF(0, 0) << QPointF(10, 0) << 5.0;
    // A segment whose ends coincide measures plain point distance: (3, 4) to (0, 0) is 5.
    QTest::newRow("zero length") << QPointF(3, 4) << QPointF(0, 0) << QPointF(0, 0) << 5.0;
}

void TestDrawObject::distanceToSegment() {
    QFETCH(QPointF, p);
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(double, expected);
    // The global qualifier is needed because the test class has a slot of the same name.
    QCOMPARE(::distanceToSegment(p, a, b), expected);
}

void TestDrawObject::autoName_data() {
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<QRgb>("color");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Palette colours get a word name, while any other colour is shown as hex.
    QTest::newRow("blue arrow") << ObjectType::arrow << palette::blue << QString()
                                << QStringLiteral("Blue Arrow");
    QTest::newRow("red line") << ObjectType::line << palette::red << QString()
                              << QStringLiteral("Red Line");
    QTest::newRow("orange rectangle") << ObjectType::rectangle << QRgb(0xFFFF8800) << QString()
                                      << QStringLiteral("#ff8800 Rectangle");
    // Text names keep at most 20 characters; anything longer is cut to 20 and followed by "...".
    QTest::newRow("text of 20 is not cut")
        << ObjectType::text << palette::red << QStringLiteral("abcdefghijklmnopqrst")
        << QStringLiteral("Text: abcdefghijklmnopqrst");
    QTest::newRow("text of 21 is cut")
        << ObjectType::text << palette::red << QStringLiteral("abcdefghijklmnopqrstu")
        << QStringLiteral("Text: abcdefghijklmnopqrst...");
    // The leading four-byte UTF-8 character counts as two UTF-16 units, so only 18 of the
    // following letters fit in the 20.
    QTest::newRow("text counts UTF-16 units")
        << ObjectType::text << palette::red
        << QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("abcdefghijklmnopqrs")
        << QString::fromUtf8("Text: \xF0\x9F\x98\x80") + QStringLiteral("abcdefghijklmnopqr...");
    QTest::newRow("pasted image") << ObjectType::image << palette::transparent
                                  << QStringLiteral("Pasted Image")
                                  << QStringLiteral("Image: Pasted Image");
    // An image without a label falls back to "AI Image".
    QTest::newRow("unlabelled image") << ObjectType::image << palette::transparent << QString()
                                      << QStringLiteral("Image: AI Image");
    // Image labels are cut the same way: "a cat sitting on a r" is the first 20 characters.
    QTest::newRow("long image label") << ObjectType::image << palette::transparent
                                      << QStringLiteral("a cat sitting on a red sofa")
                                      << QStringLiteral("Image: a cat sitting on a r...");
}

void TestDrawObject::autoName() {
    QFETCH(ObjectType, type);
    QFETCH(QRgb, color);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Position plays no part in the name, so empty points and size 3 are used.
    QCOMPARE(makeObject(type, {}, {}, 3, text, color)->autoName(), expected);
}

void TestDrawObject::colorName_data() {
    QTest::addColumn<QRgb>("color");
    QTest::addColumn<QString>("expected");
    QTest::newRow("red") << palette::red << QStringLiteral("Red");
    QTest::newRow("green") << palette::green << QStringLiteral("Green");
    QTest::newRow("yellow") << palette::yellow << QStringLiteral("Yellow");
    QTest::newRow("black") << palette::black << QStringLiteral("Black");
    QTest::newRow("white") << palette::white << QStringLiteral("White");
    QTest::newRow("orange") << QRgb(0xFFFF8800) << QStringLiteral("#ff8800");
    // Only an exact match with a palette value, alpha included, gives a word; otherwise the hex
    // shows only the RGB part, so alpha 0x80 is dropped.
    QTest::newRow("translucent red is not red") << QRgb(0x80F44336) << QStringLiteral("#f44336");
    QTest::newRow("transparent") << palette::transparent << QStringLiteral("#000000");
    // Hex digits are lowercase and padded to six.
    QTest::newRow("leading zeros") << QRgb(0xFF00000A) << QStringLiteral("#00000a");
}

void TestDrawObject::colorName() {
    QFETCH(QRgb, color);
    QFETCH(QString, expected);
    QCOMPARE(::colorName(color), expected);
}

void TestDrawObject::idsAreUniqueAndClonesGetNewOnes() {
    auto a = makeObject(ObjectType::line, {1, 2}, {3, 4}, 5, {}, palette::green);
    auto b = makeObject(ObjectType::line, {}, {}, 1);
    // Each new object takes the next counter value, so two objects made one after another differ
    // by one.
    QCOMPARE(b->id, a->id + 1);
    const qint64 before = nextObjectId;
    // clone takes nextObjectId as its id and advances the counter, while copying type, points,
    // colour and size.
    auto copy = a->clone();
    QCOMPARE(copy->id, before);
    QCOMPARE(nextObjectId, before + 1);
    QCOMPARE(copy->type, a->type);
    QCOMPARE(copy->start, a->start);
    QCOMPARE(copy->end, a->end);
    QCOMPARE(copy->color, a->color);
    QCOMPARE(copy->size, a->size);
}

void TestDrawObject::moveShiftsBothPoints() {
    auto line = makeObject(ObjectType::line, {1, 2}, {3, 4}, 1);
    // The offset is added to both start and end.
    line->move({10, -2});
    QCOMPARE(line->start, QPointF(11, 0));
    QCOMPARE(line->end, QPointF(13, 2));
}

void TestDrawObject::cloneOfImageSharesBytesButDecodesAgain() {
    // The object holds encoded PNG bytes; uiImage stays null until getUiImage decodes the bytes
    // and caches the result.
    auto image = std::make_shared<DrawObject>(
        ObjectType::image, QPointF(0, 0), QPointF(4, 4), palette::transparent, 3.0,
        QStringLiteral("Pasted Image"), solidPng({4, 3}, Qt::red));
    QVERIFY(image->uiImage.isNull());
    const QImage decoded = image->getUiImage();
    QCOMPARE(decoded.size(), QSize(4, 3));
    QVERIFY(!image->uiImage.isNull());

    auto copy = image->clone();
    QVERIFY(copy->id != image->id);
    QVERIFY(copy->uiImage.isNull());
    // The clone shares the byte buffer with the original but not the decoded cache, and it decodes
    // again on its own when asked.
    QVERIFY(copy->imageBytes->isSharedWith(*image->imageBytes));
    QCOMPARE(copy->getUiImage().pixelColor(0, 0), QColor(Qt::red));
}

void TestDrawObject::getUiImageWithoutBytesIsNone() {
    // With no bytes, getUiImage returns a null image instead of throwing.
    auto image = makeObject(ObjectType::image, {}, {10, 10}, 3);
    QVERIFY(image->getUiImage().isNull());
}

void TestDrawObject::getUiImageOfBadBytesFails() {
    auto image = std::make_shared<DrawObject>(ObjectType::image, QPointF(), QPointF(4, 4),
                                              palette::transparent, 3.0, QString(),
                                              QByteArray("not a picture"));
    // Bytes that cannot be decoded throw EditorError and leave the cache empty.
    QVERIFY_THROWS_EXCEPTION(EditorError, image->getUiImage());
    QVERIFY(image->uiImage.isNull());
}

// Needs no widgets, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TestDrawObject)
#include "support/raster_fixtures.h"
#include "test_draw_object.moc"

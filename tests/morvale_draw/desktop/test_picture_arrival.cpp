// Where pasted and captured pictures land, and which clipboard type is taken.
#include "core/picture_placement.h"
#include "desktop/clipboard_types.h"

#include <QTest>

// Each slot pair is a data-driven test: the _data slot adds one row per case and the slot of the
// same name runs once per row, with no clipboard or screen involved.
class TestPictureArrival : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void imageTypeChoice_data();
    void imageTypeChoice();
};

void TestPictureArrival::placement_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("enlarge");
    QTest::addColumn<QPointF>("start");
    // Every expected pair follows from fitting into 80 % of the canvas, 800 x 800, and centring:
    // 4000 x 1000 scales by min(800/4000, 800/1000) = 0.2 to 800 x 200, which spans 100..900 by
    // 400..600.
    QTest::addColumn<QPointF>("end");
    // All onto a 1000 x 1000 canvas.
    QTest::newRow("paste shrinks a wide picture")
        << QSize(4000, 1000) << false << QPointF(100, 400) << QPointF(900, 600);
    // Without enlarging, the 100 x 50 picture keeps its size and is only centred: 450..550 by
    // 475..525.
    QTest::newRow("paste never enlarges")
        << QSize(100, 50) << false << QPointF(450, 475) << QPointF(550, 525);
    // With enlarging, 400 x 300 scales by min(800/400, 800/300) = 2 to 800 x 600, which spans
    // 100..900 by 200..800.
    QTest::newRow("capture enlarges to 80 %")
        << QSize(400, 300) << true << QPointF(100, 200) << QPointF(900, 800);
    QTest::newRow("capture shrinks to 80 %")
        << QSize(2000, 500) << true << QPointF(100, 400) << QPointF(900, 600);
    // 3 x 7 scales by 800/7 to a width of 2400/7 ≈ 342.86. The corners are expected as exact
    // fractions, so any rounding to whole pixels would fail this row.
    QTest::newRow("unrounded") << QSize(3, 7) << true << QPointF(500 - 800.0 * 3 / 7 / 2, 100)
                               << QPointF(500 + 800.0 * 3 / 7 / 2, 900);
}

void TestPictureArrival::placement() {
    QFETCH(QSize, picture);
    QFETCH(bool, enlarge);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    const Placement placed = placeOnCanvas(QSize(1000, 1000), picture, enlarge);
    QCOMPARE(placed.start, start);
    QCOMPARE(placed.end, end);
}

void TestPictureArrival::imageTypeChoice_data() {
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QString>("chosen"); // empty for none
    // image/png is taken over the image/jpeg offered before it. The TARGETS line is not an image
    // type and is passed over.
    QTest::newRow("png among others")
        << QByteArray("TARGETS\nimage/jpeg\ntext/html\nimage/png\n") << QStringLiteral("image/png");
    // With no png on offer, the first image type in the order offered wins. This offer also has no
    // trailing newline.
    QTest::newRow("first other image type")
        << QByteArray("text/html\nimage/bmp\nimage/jpeg") << QStringLiteral("image/bmp");
    QTest::newRow("text only") << QByteArray("UTF8_STRING\ntext/plain;charset=utf-8\nTEXT\n")
                               << QString();
    // An empty offer, like a text-only one, gives no type.
    QTest::newRow("nothing") << QByteArray() << QString();
}

void TestPictureArrival::imageTypeChoice() {
    QFETCH(QByteArray, offered);
    QFETCH(QString, chosen);
    // An empty optional is mapped to an empty string, so the "none" rows compare against
    // QString().
    QCOMPARE(chooseImageType(offered).value_or(QString()), chosen);
}

QTEST_GUILESS_MAIN(TestPictureArrival)
#include "test_picture_arrival.moc"

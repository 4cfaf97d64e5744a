/*
 * Checks that hugePageImage gives QImages with the same size, format and row stride as plain
 * QImages, and that Qt's copy-on-write sharing still holds for them. It then checks that saving a
 * 2300 by 1300 picture writes PNG files with the objects burnt in, while the background stays
 * unchanged. Both tests are data-driven over sizes, formats, channel counts and whether objects
 * are present.
 */
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "raster/huge_pages.h"
#include "render/rasterize.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

class TestHugePages : public QObject {
    Q_OBJECT
private slots:
    void imagesBehaveAsQtsOwn_data();
    void imagesBehaveAsQtsOwn();
    void savesOfALargePicture_data();
    void savesOfALargePicture();
};

void TestHugePages::imagesBehaveAsQtsOwn_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("format");
    // 2501 pixels of three bytes make 7503 bytes per row, so the bytesPerLine comparison covers
    // row padding.
    QTest::newRow("large rgb, odd width") << 2501 << 1201 << int(QImage::Format_RGB888);
    QTest::newRow("large rgba") << 2400 << 1000 << int(QImage::Format_RGBA8888);
    QTest::newRow("large display") << 2400 << 1000 << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("small rgb") << 33 << 7 << int(QImage::Format_RGB888);
}

void TestHugePages::imagesBehaveAsQtsOwn() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, format);
    // The format travels as an int column and is cast back here.
    QImage image = hugePageImage(width, height, QImage::Format(format));
    const QImage plain(width, height, QImage::Format(format));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), plain.size());
    QCOMPARE(image.format(), plain.format());
    QCOMPARE(image.bytesPerLine(), plain.bytesPerLine());

    // Written in place while unshared; a copy shares until either writes.
    image.fill(QColor(10, 200, 30));
    const uchar* pixels = image.constBits();
    // Writing while the image is unshared must not move its bits.
    image.scanLine(height - 1)[0] = 77;
    QCOMPARE(image.constBits(), pixels);
    QImage copy = image;
    // The copy shares the pixels until this write, which gives it its own pixels.
    copy.scanLine(0)[0] = 99;
    QVERIFY(copy.constBits() != pixels);
    // The copy changed only row 0, so its row 1 still holds the fill's first byte, as the image's
    // row 0 does.
    QCOMPARE(image.constScanLine(0)[0], copy.constScanLine(1)[0]);
    QCOMPARE(image.constScanLine(height - 1)[0], uchar(77));
    image = QImage(); // the block goes; the copy keeps its own pixels
    // The value 77 was written before the copy was taken, so the copy keeps it after the
    // original's block is released.
    QCOMPARE(copy.constScanLine(height - 1)[0], uchar(77));
}

void TestHugePages::savesOfALargePicture_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("withObjects");
    QTest::newRow("rgb, no objects") << 3 << false;
    QTest::newRow("rgb, objects") << 3 << true;
    QTest::newRow("rgba, objects") << 4 << true;
}

// A picture large enough for the huge-page copy and rows, saved twice:
// each file is what another decoder reads back as the picture with its
// objects burnt in, and the document keeps its background.
void TestHugePages::savesOfALargePicture() {
    QFETCH(int, channels);
    QFETCH(bool, withObjects);
    QTemporaryDir directory;
    EditorScreenState state;
    state.setUp();
    state.baseImage = noiseRaster(2300, 1300, channels, 11);
    // A detached copy, so nothing written into baseImage can reach this reference.
    const Raster background = state.baseImage->detachedCopy();
    if (withObjects) {
        state.objects = {
            std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(100, 100),
                                         QPointF(2000, 1200), palette::yellow, 6.0),
            std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 650), QPointF(2299, 650),
                                         palette::red, 8.0),
        };
    }
    // The expected file content is the background with the objects drawn onto a separate copy.
    Raster expected = background.detachedCopy();
    rasterizeObjects(expected, state.objects);
    // Saving a second time shows that the first save left nothing that changes the next file or
    // the background.
    for (int round = 0; round < 2; ++round) {
        const QString path = directory.filePath(QStringLiteral("large-%1.png").arg(round));
        QCoro::waitFor(state.saveTo(path));
        // The file is read back with libpng, not with the editor's own decoder.
        QVERIFY(samePngRows(readPngWithLibpng(readFileBytes(path)), expected));
        QCOMPARE(state.baseImage->image(), background.image());
    }
}

QTEST_MAIN(TestHugePages)
#include "test_huge_pages.moc"

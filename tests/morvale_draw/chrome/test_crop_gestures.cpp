// The crop tool through the real canvas widget: key C, a drag that dims the
// rest of the picture while it runs, a handle dragged, a double-click that
// applies it.
#include "canvas_window.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QTest>

namespace {

// Whether the view shows this pixel of the raster darkened (true) or as it
// is (false); the noise is opaque, so the view shows the raster's colour.
bool dimmedAt(const CanvasWindow& canvas, const Raster& raster, QPoint imagePoint) {
    const QRgb shown = canvas.shownAt(canvas.inView(canvas.at(QPointF(imagePoint))));
    const Rgba pixel = raster.pixel(imagePoint.x(), imagePoint.y());
    const int original = pixel.r + pixel.g + pixel.b;
    const int now = qRed(shown) + qGreen(shown) + qBlue(shown);
    if (std::abs(now - original) <= 6) {
        return false;
    }
    return now <= original * 6 / 10 + 6;
}

} // namespace

class TestCropGestures : public QObject {
    Q_OBJECT
private slots:
    void dragDimAdjustAndDoubleClick();
};

void TestCropGestures::dragDimAdjustAndDoubleClick() {
    CanvasWindow canvas;
    canvas.state.objects.clear();
    canvas.state.selectedId.reset();
    canvas.state.undoStack.clear();
    canvas.state.redoStack.clear();
    // Bright noise, so that the dimming shows everywhere.
    Raster noise = noiseRaster(800, 600, 3, 41);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const Rgba p = noise.pixel(x, y);
            noise.setPixel(x, y,
                           {std::uint8_t(128 + p.r / 2), std::uint8_t(128 + p.g / 2),
                            std::uint8_t(128 + p.b / 2), 255});
        }
    }
    canvas.state.baseImage = noise;
    QCoro::waitFor(canvas.state.rebuildDisplay());
    QVERIFY(canvas.show());
    canvas.state.viewTransform->set(1.0, QPointF(-100, -100));
    QTRY_COMPARE(canvas.state.zoom, 1.0);
    const Raster original = canvas.state.baseImage->detachedCopy();

    QTest::keyClick(canvas.view(), Qt::Key_C);
    QCOMPARE(canvas.state.tool, Tool::crop);

    // Mid-drag: the rectangle follows, the rest of the picture is dimmed.
    const QPoint from = canvas.at(QPointF(200, 150));
    const QPoint to = canvas.at(QPointF(400, 300));
    QTest::mousePress(canvas.handle(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
        QTest::mouseMove(canvas.handle(), from + (to - from) * step / 4);
    }
    QCOMPARE(canvas.state.cropRect, std::optional(QRect(200, 150, 200, 150)));
    QVERIFY(dimmedAt(canvas, original, QPoint(150, 120)));
    QVERIFY(dimmedAt(canvas, original, QPoint(500, 350)));
    QVERIFY(!dimmedAt(canvas, original, QPoint(300, 220)));
    QTest::mouseRelease(canvas.handle(), Qt::LeftButton, {}, to);
    QVERIFY(canvas.state.undoStack.empty());

    // The bottom right handle, grabbed a few pixels beside it.
    canvas.drag(canvas.at(QPointF(403, 302)), canvas.at(QPointF(453, 322)));
    QCOMPARE(canvas.state.cropRect, std::optional(QRect(200, 150, 250, 170)));
    QVERIFY(!dimmedAt(canvas, original, QPoint(430, 310)));

    // A double-click inside applies it: one history entry.
    QTest::mouseDClick(canvas.handle(), Qt::LeftButton, {}, canvas.at(QPointF(300, 250)));
    QTRY_COMPARE(canvas.state.baseImage->width(), 250);
    QCOMPARE(canvas.state.baseImage->height(), 170);
    QCOMPARE(canvas.state.undoStack.size(), std::size_t(1));
    QVERIFY(!canvas.state.cropRect);
    for (int y = 0; y < 170; y += 13) {
        for (int x = 0; x < 250; x += 11) {
            QVERIFY(canvas.state.baseImage->pixel(x, y) == original.pixel(200 + x, 150 + y));
        }
    }
    // The view fits the new picture anew: at 100 % it fits the 600 × 400 area.
    QTRY_COMPARE(canvas.state.displayImage.size(), QSize(250, 170));
    QTRY_COMPARE(canvas.state.zoom, 1.0);
    QTRY_VERIFY(!canvas.state.pendingFit);

    // Escape drops a rectangle being chosen; the picture stays.
    canvas.drag(canvas.at(QPointF(10, 10)), canvas.at(QPointF(60, 60)));
    QVERIFY(canvas.state.cropRect);
    QTest::keyClick(canvas.view(), Qt::Key_Escape);
    QVERIFY(!canvas.state.cropRect);
    QCOMPARE(canvas.state.baseImage->width(), 250);
}

QTEST_MAIN(TestCropGestures)
#include "test_crop_gestures.moc"

/*
 * Tests how EditorScreenState turns baseImage, a Raster, into displayImage, a QImage in
 * Format_ARGB32_Premultiplied. rebuildDisplay is a coroutine, run here with QCoro::waitFor, that
 * converts the whole raster and emits changed. scheduleDisplayRebuild followed by frameDrawn
 * converts only the area reported with markRasterDirty, or everything when nothing was reported,
 * and emits canvasAreaChanged. The tests also set and read the rebuildScheduled and
 * rebuildInProgress flags directly. init gives each test a fresh state with an opaque 40 × 30
 * raster already displayed.
 */
#include "editor/editor_screen_state.h"

#include <QCoroTask>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

// Lets Rgba serve as a data column type.
Q_DECLARE_METATYPE(Rgba)

namespace {

// QRect's right() and bottom() are inclusive, so QRect(3, 3, 2, 2) paints x and y from 3 to 4.
void paint(Raster& raster, QRect area, Rgba color) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            raster.setPixel(x, y, color);
        }
    }
}

} // namespace

class TestDisplayPipeline : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void noBackgroundLeavesTheDisplayAlone();
    void displayIsPremultipliedCopy_data();
    void displayIsPremultipliedCopy();
    void displayMatchesQtsConversion_data();
    void displayMatchesQtsConversion();
    void manyBrushApplicationsMakeOneUpdate();
    void fullRebuildLeavesTheQueuedUpdateNothing();
    void updateWhileOneIsStartingWaitsAFrame();
    void frameUpdateConvertsOnlyTheReportedArea();
    void frameUpdateWithoutReportConvertsEverything();
    void fullRebuildConvertsEverything();
    void heldDisplayImageKeepsItsPixels();
    void displayMemoryIsReused();
    void tornDownStateDropsQueuedUpdates();

private:
    std::unique_ptr<EditorScreenState> state;
};

void TestDisplayPipeline::init() {
    state = std::make_unique<EditorScreenState>();
    state->setUp();
    // Later tests use this colour, (10, 20, 30), as the sign that a display pixel was not
    // converted again.
    state->baseImage = Raster(40, 30, 4, {10, 20, 30, 255});
    QCoro::waitFor(state->rebuildDisplay());
}

void TestDisplayPipeline::cleanup() {
    state.reset();
}

void TestDisplayPipeline::noBackgroundLeavesTheDisplayAlone() {
    // Without a baseImage, every entry point leaves the display null, emits nothing and leaves
    // both flags clear.
    EditorScreenState empty;
    empty.setUp();
    QSignalSpy changed(&empty, &EditorScreenState::changed);
    QCoro::waitFor(empty.rebuildDisplay());
    empty.scheduleDisplayRebuild();
    empty.frameDrawn();
    QVERIFY(empty.displayImage.isNull());
    QCOMPARE(changed.count(), 0);
    QVERIFY(!empty.rebuildScheduled && !empty.rebuildInProgress);
}

void TestDisplayPipeline::displayIsPremultipliedCopy_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<Rgba>("pixel");
    QTest::addColumn<QRgb>("expected");
    // A three-channel raster is shown opaque whatever its alpha byte holds. A fully transparent
    // pixel premultiplies to all zeros.
    QTest::newRow("rgb is opaque") << 3 << Rgba{200, 100, 50, 0} << qRgb(200, 100, 50);
    QTest::newRow("opaque rgba") << 4 << Rgba{1, 2, 3, 255} << qRgb(1, 2, 3);
    QTest::newRow("translucent rgba")
        << 4 << Rgba{200, 100, 50, 128} << qPremultiply(qRgba(200, 100, 50, 128));
    QTest::newRow("transparent rgba") << 4 << Rgba{200, 100, 50, 0} << qRgba(0, 0, 0, 0);
}

void TestDisplayPipeline::displayIsPremultipliedCopy() {
    QFETCH(int, channels);
    QFETCH(Rgba, pixel);
    QFETCH(QRgb, expected);
    // Odd widths exercise the ends of rows after whole groups of pixels.
    for (int width : {1, 5, 7, 13, 16, 35}) {
        state->baseImage = Raster(width, 3, channels, {9, 8, 7, 255});
        // Only the last pixel differs, and its left neighbour must keep the fill colour.
        state->baseImage->setPixel(width - 1, 2, pixel);
        QCoro::waitFor(state->rebuildDisplay());
        QCOMPARE(state->displayImage.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(state->displayImage.size(), QSize(width, 3));
        QCOMPARE(state->displayImage.pixel(width - 1, 2), expected);
        if (width > 1) {
            QCOMPARE(state->displayImage.pixel(width - 2, 2), qRgb(9, 8, 7));
        }
    }
}

void TestDisplayPipeline::displayMatchesQtsConversion_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("rgb") << 3;
    QTest::newRow("rgba") << 4;
}

void TestDisplayPipeline::displayMatchesQtsConversion() {
    QFETCH(int, channels);
    QRandomGenerator random(12);
    Raster raster(67, 9, channels);
    for (int y = 0; y < raster.height(); ++y) {
        for (int x = 0; x < raster.width(); ++x) {
            const quint32 v = random.generate();
            // Every third column has its alpha forced to 255, so opaque and translucent pixels sit
            // side by side. Qt's own conversion of raster.image() serves as the expected result.
            raster.setPixel(x, y,
                            {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                             std::uint8_t(v >> 24 | (x % 3 == 0 ? 0xFF : 0))});
        }
    }
    state->baseImage = raster;
    QCoro::waitFor(state->rebuildDisplay());
    QCOMPARE(state->displayImage,
             raster.image().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestDisplayPipeline::manyBrushApplicationsMakeOneUpdate() {
    QSignalSpy changed(state.get(), &EditorScreenState::changed);
    QSignalSpy repaints(state.get(), &EditorScreenState::canvasAreaChanged);
    for (int i = 0; i < 20; ++i) {
        paint(*state->baseImage, QRect(i, 0, 1, 1), {255, 0, 0, 255});
        state->markRasterDirty(QRect(i, 0, 1, 1));
        state->scheduleDisplayRebuild();
    }
    QVERIFY(state->rebuildScheduled);
    QCOMPARE(repaints.count(), 0); // nothing before the frame
    state->frameDrawn();
    // One repaint of the converted area; the rest of the screen is not rebuilt.
    QCOMPARE(repaints.count(), 1);
    // The twenty 1 × 1 reports merge into one area, 20 × 1, and frame updates do not emit changed.
    QCOMPARE(repaints.front().front().toRectF(), QRectF(0, 0, 20, 1));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!state->rebuildScheduled);
    QCOMPARE(state->displayImage.pixel(19, 0), qRgb(255, 0, 0));
    // With nothing scheduled, a further frame emits no repaint.
    state->frameDrawn();
    QCOMPARE(repaints.count(), 1);
}

void TestDisplayPipeline::fullRebuildLeavesTheQueuedUpdateNothing() {
    paint(*state->baseImage, QRect(3, 3, 2, 2), {255, 0, 0, 255});
    state->markRasterDirty(QRect(3, 3, 2, 2));
    state->scheduleDisplayRebuild();
    // The stroke ends before the frame: its full rebuild brings the display level.
    QSignalSpy changed(state.get(), &EditorScreenState::changed);
    // The full rebuild clears both the schedule and the reported area. The following frame
    // therefore does nothing, and the unreported pixel at (30, 20) keeps its old display value.
    QCoro::waitFor(state->rebuildDisplay());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state->displayImage.pixel(4, 4), qRgb(255, 0, 0));

    QSignalSpy repaints(state.get(), &EditorScreenState::canvasAreaChanged);
    paint(*state->baseImage, QRect(30, 20, 1, 1), {0, 0, 255, 255}); // unreported, unconverted
    state->frameDrawn();
    QVERIFY(!state->rebuildScheduled);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(repaints.count(), 0);
    QCOMPARE(state->displayImage.pixel(30, 20), qRgb(10, 20, 30));
}

void TestDisplayPipeline::updateWhileOneIsStartingWaitsAFrame() {
    paint(*state->baseImage, QRect(0, 0, 1, 1), {0, 255, 0, 255});
    state->scheduleDisplayRebuild();
    // While a rebuild is under way, the frame converts nothing and clears the schedule. The
    // skipped update is not lost: once the rebuild is over, the next frame only schedules it
    // again, and the frame after that converts it.
    state->rebuildInProgress = true;
    state->frameDrawn();
    QCOMPARE(state->displayImage.pixel(0, 0), qRgb(10, 20, 30));
    QVERIFY(!state->rebuildScheduled);
    state->rebuildInProgress = false;
    state->frameDrawn(); // re-queues itself
    QVERIFY(state->rebuildScheduled);
    state->frameDrawn();
    QCOMPARE(state->displayImage.pixel(0, 0), qRgb(0, 255, 0));
}

void TestDisplayPipeline::frameUpdateConvertsOnlyTheReportedArea() {
    paint(*state->baseImage, QRect(2, 2, 3, 3), {255, 255, 0, 255});
    paint(*state->baseImage, QRect(30, 20, 2, 2), {0, 0, 255, 255}); // not reported
    state->markRasterDirty(QRect(2, 2, 3, 3));
    state->scheduleDisplayRebuild();
    state->frameDrawn();
    // Only the reported area is converted, and the reported area is cleared afterwards.
    QCOMPARE(state->displayImage.pixel(4, 4), qRgb(255, 255, 0));
    QCOMPARE(state->displayImage.pixel(30, 20), qRgb(10, 20, 30));
    QVERIFY(!state->rasterDirtyArea);
}

void TestDisplayPipeline::frameUpdateWithoutReportConvertsEverything() {
    paint(*state->baseImage, QRect(39, 29, 1, 1), {0, 0, 255, 255});
    state->scheduleDisplayRebuild();
    state->frameDrawn();
    QCOMPARE(state->displayImage.pixel(39, 29), qRgb(0, 0, 255));
}

void TestDisplayPipeline::fullRebuildConvertsEverything() {
    paint(*state->baseImage, QRect(0, 0, 1, 1), {1, 1, 1, 255});
    paint(*state->baseImage, QRect(39, 29, 1, 1), {2, 2, 2, 255});
    state->markRasterDirty(QRect(0, 0, 1, 1));
    QCoro::waitFor(state->rebuildDisplay());
    QCOMPARE(state->displayImage.pixel(39, 29), qRgb(2, 2, 2));
    QVERIFY(!state->rasterDirtyArea);
}

void TestDisplayPipeline::heldDisplayImageKeepsItsPixels() {
    // QImage is implicitly shared, so a frame update must not write into pixels that a held copy
    // still uses.
    const QImage held = state->displayImage; // as a painter mid-frame
    paint(*state->baseImage, QRect(5, 5, 1, 1), {255, 0, 255, 255});
    state->markRasterDirty(QRect(5, 5, 1, 1));
    state->scheduleDisplayRebuild();
    state->frameDrawn();
    QCOMPARE(held.pixel(5, 5), qRgb(10, 20, 30));
    QCOMPARE(state->displayImage.pixel(5, 5), qRgb(255, 0, 255));
}

void TestDisplayPipeline::displayMemoryIsReused() {
    // Updates of the same size must write into the existing buffer; a frame update and then a full
    // rebuild both keep constBits unchanged.
    const uchar* memory = state->displayImage.constBits();
    paint(*state->baseImage, QRect(5, 5, 1, 1), {255, 0, 255, 255});
    state->scheduleDisplayRebuild();
    state->frameDrawn();
    QCoro::waitFor(state->rebuildDisplay());
    QCOMPARE(state->displayImage.constBits(), memory);

    state->baseImage = Raster(41, 30, 4); // another size needs another buffer
    QCoro::waitFor(state->rebuildDisplay());
    QCOMPARE(state->displayImage.size(), QSize(41, 30));
}

void TestDisplayPipeline::tornDownStateDropsQueuedUpdates() {
    paint(*state->baseImage, QRect(1, 1, 1, 1), {0, 0, 0, 255});
    state->scheduleDisplayRebuild();
    // After tearDown, a frame with an update still queued must emit no changed signal.
    state->tearDown();
    QSignalSpy changed(state.get(), &EditorScreenState::changed);
    state->frameDrawn();
    QCOMPARE(changed.count(), 0);
}

// Builds a main that runs the test object without a GUI application. The moc include supplies the
// Q_OBJECT code for a class declared in this source file.
QTEST_GUILESS_MAIN(TestDisplayPipeline)
#include "test_display_pipeline.moc"

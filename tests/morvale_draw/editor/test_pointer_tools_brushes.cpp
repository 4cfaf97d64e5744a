#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "raster/brushes.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(Tool)

namespace {

struct Editor {
    EditorScreenState state;
    FakeEditorUi ui;

    explicit Editor(Raster background) {
        state.setUi(&ui);
        state.setUp();
        state.baseImage = std::move(background);
    }
    ~Editor() { state.setUi(nullptr); }
};

QColor shownAt(const EditorScreenState& state, int x, int y) {
    return state.displayImage.pixelColor(x, y);
}

QColor rasterAt(const Raster& raster, int x, int y) {
    const Rgba p = raster.pixel(x, y);
    return QColor(p.r, p.g, p.b, p.a);
}

} // namespace

class TestBrushApplication : public QObject {
    Q_OBJECT
private slots:
    void radiusIsHalfTheSizeRounded_data();
    void radiusIsHalfTheSizeRounded();
    void centreRoundsHalvesAwayFromZero_data();
    void centreRoundsHalvesAwayFromZero();
    void eachToolAppliesItsBrushWithItsSettings_data();
    void eachToolAppliesItsBrushWithItsSettings();
    void dabReportsItsAreaAndWaitsForTheNextFrame();
    void dabOutsideTheRasterChangesNoPixel();
    void otherToolsApplyNothing_data();
    void otherToolsApplyNothing();
};

void TestBrushApplication::radiusIsHalfTheSizeRounded_data() {
    QTest::addColumn<double>("brushSize");
    QTest::addColumn<int>("r");
    QTest::newRow("30") << 30.0 << 15;
    QTest::newRow("5 rounds 2.5 up") << 5.0 << 3;
    QTest::newRow("7 rounds 3.5 up") << 7.0 << 4;
    QTest::newRow("4.9") << 4.9 << 2;
    QTest::newRow("100") << 100.0 << 50;
}

void TestBrushApplication::radiusIsHalfTheSizeRounded() {
    QFETCH(double, brushSize);
    QFETCH(int, r);
    Editor editor(Raster(200, 200, 3, {0, 0, 0, 255}));
    editor.state.tool = Tool::erase;
    editor.state.brushSize = brushSize;
    editor.state.applyBrushAt({100, 100});
    const Rgba white{255, 255, 255, 255};
    const Rgba black{0, 0, 0, 255};
    const Raster& raster = *editor.state.baseImage;
    QCOMPARE(raster.pixel(100 + r, 100), white);
    QCOMPARE(raster.pixel(100, 100 - r), white);
    QCOMPARE(raster.pixel(100 + r + 1, 100), black);
    QCOMPARE(raster.pixel(100, 100 - r - 1), black);
}

void TestBrushApplication::centreRoundsHalvesAwayFromZero_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QPoint>("centre");
    QTest::newRow("positive halves go up") << QPointF(10.5, 20.5) << QPoint(11, 21);
    QTest::newRow("just below and above a half") << QPointF(10.49, 20.51) << QPoint(10, 21);
    QTest::newRow("negative halves go down") << QPointF(-0.5, -0.5) << QPoint(-1, -1);
    QTest::newRow("negative, past the half") << QPointF(-1.6, 2.4) << QPoint(-2, 2);
}

void TestBrushApplication::centreRoundsHalvesAwayFromZero() {
    QFETCH(QPointF, point);
    QFETCH(QPoint, centre);
    Editor editor(Raster(40, 40, 4, {0, 0, 0, 255}));
    editor.state.tool = Tool::draw;
    editor.state.color = palette::blue;
    editor.state.brushSize = 6;
    Raster expected = editor.state.baseImage->detachedCopy();
    applyDraw(expected, centre.x(), centre.y(), 3, brushChannels(palette::blue));
    editor.state.applyBrushAt(point);
    QVERIFY(editor.state.baseImage->image() == expected.image());
}

void TestBrushApplication::eachToolAppliesItsBrushWithItsSettings_data() {
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<int>("channels");
    QTest::newRow("draw") << Tool::draw << 4;
    QTest::newRow("draw, three channels") << Tool::draw << 3;
    QTest::newRow("blur") << Tool::blur << 4;
    QTest::newRow("blur, three channels") << Tool::blur << 3;
    QTest::newRow("pixelate") << Tool::pixelate << 4;
    QTest::newRow("erase") << Tool::erase << 3;
}

void TestBrushApplication::eachToolAppliesItsBrushWithItsSettings() {
    QFETCH(Tool, tool);
    QFETCH(int, channels);
    Editor editor(noiseRaster(90, 70, channels, 21));
    editor.state.tool = tool;
    editor.state.brushSize = 25;     // r 13
    editor.state.blurStrength = 2.5; // k 3
    editor.state.pixelSize = 7;
    editor.state.color = qRgba(1, 2, 3, 200);

    Raster expected = editor.state.baseImage->detachedCopy();
    switch (tool) {
    case Tool::draw:
        applyDraw(expected, 40, 30, 13, {1, 2, 3, 200});
        break;
    case Tool::blur:
        applyBlur(expected, 40, 30, 13, 3);
        break;
    case Tool::pixelate:
        applyPixelate(expected, 40, 30, 13, 7);
        break;
    default:
        applyErase(expected, 40, 30, 13);
        break;
    }
    editor.state.applyBrushAt({40.2, 29.8});
    QVERIFY(editor.state.baseImage->image() == expected.image());
    QCOMPARE(editor.state.baseImage->channels(), channels);
}

void TestBrushApplication::dabReportsItsAreaAndWaitsForTheNextFrame() {
    Editor editor(noiseRaster(80, 60, 3, 4));
    editor.state.rebuildDisplaySync();
    editor.state.rasterDirtyArea.reset();
    editor.state.tool = Tool::pixelate;
    editor.state.brushSize = 10; // r 5
    editor.state.pixelSize = 10;
    QSignalSpy rebuilds(&editor.state, &EditorScreenState::changed);

    editor.state.applyBrushAt({74, 3});

    QVERIFY(editor.state.unsavedChanges);
    // The whole blocks the disc touched, cut at the raster's edge.
    QCOMPARE(editor.state.rasterDirtyArea,
             std::optional<QRect>(QRect(QPoint(60, 0), QPoint(79, 9))));
    QVERIFY(editor.state.rebuildScheduled);
    QCOMPARE(rebuilds.count(), 0);
    const Raster& raster = *editor.state.baseImage;
    QVERIFY(shownAt(editor.state, 79, 9) != rasterAt(raster, 79, 9));

    editor.state.frameDrawn();
    QTRY_COMPARE(shownAt(editor.state, 79, 9), rasterAt(raster, 79, 9));
    QCOMPARE(shownAt(editor.state, 60, 0), rasterAt(raster, 60, 0));
    QVERIFY(!editor.state.rebuildScheduled);
}

void TestBrushApplication::dabOutsideTheRasterChangesNoPixel() {
    Editor editor(noiseRaster(50, 50, 4, 8));
    const Raster before = editor.state.baseImage->detachedCopy();
    for (Tool tool : {Tool::draw, Tool::blur, Tool::pixelate, Tool::erase}) {
        editor.state.tool = tool;
        editor.state.applyBrushAt({-20, 25});
        editor.state.applyBrushAt({25, 66});
    }
    QVERIFY(editor.state.baseImage->image() == before.image());
    QVERIFY(!editor.state.rasterDirtyArea || editor.state.rasterDirtyArea->isEmpty());
}

void TestBrushApplication::otherToolsApplyNothing_data() {
    QTest::addColumn<Tool>("tool");
    QTest::newRow("select") << Tool::select;
    QTest::newRow("line") << Tool::line;
    QTest::newRow("text") << Tool::text;
}

void TestBrushApplication::otherToolsApplyNothing() {
    QFETCH(Tool, tool);
    Editor editor(noiseRaster(50, 50, 4, 8));
    const Raster before = editor.state.baseImage->detachedCopy();
    editor.state.tool = tool;
    editor.state.applyBrushAt({25, 25});
    QVERIFY(editor.state.baseImage->image() == before.image());
    QVERIFY(!editor.state.unsavedChanges);
    QVERIFY(!editor.state.rebuildScheduled);
}

QTEST_GUILESS_MAIN(TestBrushApplication)
#include "test_pointer_tools_brushes.moc"

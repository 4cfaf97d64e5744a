#include "canvas_window.h"

#include <QApplication>
#include <QWheelEvent>

// The canvas on a screen with two device pixels per logical pixel: pointer
// positions and painting both stay in logical units.
class TestCanvasHiDpi : public QObject {
    Q_OBJECT
private slots:
    void runsAtTwiceTheDensity();
    void dragAndPaintingUseLogicalCoordinates();
};

void TestCanvasHiDpi::runsAtTwiceTheDensity() {
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    QCOMPARE(canvas.view()->devicePixelRatio(), 2.0);
    // The area's size is logical, so fitting gives the same scale as at 1x.
    QCOMPARE(canvas.state.viewportSize, std::optional<QSizeF>(CommandFixture::areaSize));
    canvas.state.fitToWindow();
    QCOMPARE(canvas.state.zoom, std::min(568.0 / 800, 368.0 / 600));
}

void TestCanvasHiDpi::dragAndPaintingUseLogicalCoordinates() {
    CanvasWindow canvas;
    QVERIFY(canvas.show());
    canvas.state.objects.clear();
    canvas.state.tool = Tool::arrow;
    canvas.state.viewTransform->set(1.5, QPointF(-40, 20));

    canvas.drag(canvas.at(QPointF(40, 60)), canvas.at(QPointF(160, 180)));
    QCOMPARE(canvas.state.objects.size(), std::size_t(1));
    QCOMPARE(canvas.state.objects.front()->type, ObjectType::arrow);
    QCOMPARE(canvas.state.objects.front()->start, QPointF(40, 60));
    QCOMPARE(canvas.state.objects.front()->end, QPointF(160, 180));

    // The red block's edges fall where the logical transform puts them.
    canvas.state.objects.clear();
    canvas.state.selectedId.reset();
    canvas.state.rebuild();
    const QImage frame = canvas.view()->grab().toImage();
    QCOMPARE(frame.size(), CommandFixture::areaSize.toSize() * 2);
    auto device = [](double logical) { return int(std::floor(logical * 2)); };
    const QRectF block(QPointF(100, 80) * 1.5 + QPointF(-40, 20), QSizeF(50, 40) * 1.5);
    QCOMPARE(frame.pixel(device(block.left()) + 1, device(block.center().y())), 0xFFFF0000u);
    QCOMPARE(frame.pixel(device(block.left()) - 2, device(block.center().y())), 0xFFFFFFFFu);
    QCOMPARE(frame.pixel(device(block.center().x()), device(block.bottom()) - 2), 0xFFFF0000u);
    QCOMPARE(frame.pixel(device(block.center().x()), device(block.bottom()) + 1), 0xFFFFFFFFu);

    // Ctrl+wheel keeps the picture point under the pointer.
    const QPointF pointer(200.5, 150.5);
    const QPointF under = (pointer - canvas.state.viewTransform->translation()) / 1.5;
    QWheelEvent wheel(pointer, canvas.view()->mapToGlobal(pointer), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas.view(), &wheel);
    QCOMPARE(canvas.state.zoom, 1.5 * 1.25);
    QCOMPARE((pointer - canvas.state.viewTransform->translation()) / canvas.state.zoom, under);
}

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestCanvasHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_canvas_hidpi.moc"

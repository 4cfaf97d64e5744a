// Frames over the canvas view's kept picture equal the canvas drawn
// directly, at one device pixel per logical pixel.
#include "layer_cache_frames.h"

class TestCanvasLayerCache : public QObject {
    Q_OBJECT
private slots:
    void framesEqualTheCanvasDrawnDirectly_data() { layer_cache_frames::addActionRows(); }
    void framesEqualTheCanvasDrawnDirectly() { layer_cache_frames::checkAction(); }
    void dragFramesKeepThePicture() { layer_cache_frames::checkDragFramesKeepThePicture(); }

    void randomHistoryFramesEqualTheCanvasDrawnDirectly_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("reduced, 40 %") << 0.4 << 29u;
        QTest::newRow("100 %") << 1.0 << 31u;
        QTest::newRow("enlarged, 150 %") << 1.5 << 37u;
    }
    void randomHistoryFramesEqualTheCanvasDrawnDirectly() {
        QFETCH(double, scale);
        QFETCH(quint32, seed);
        layer_cache_frames::checkRandomHistory(scale, seed, 60);
    }
};

QTEST_MAIN(TestCanvasLayerCache)
#include "test_canvas_layer_cache.moc"

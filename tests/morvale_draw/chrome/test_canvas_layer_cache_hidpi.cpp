// Frames over the canvas view's kept picture equal the canvas drawn
// directly on a screen with one and a half device pixels per logical pixel,
// where view pixels and device pixels do not line up.
#include "layer_cache_frames.h"

#include <QApplication>

class TestCanvasLayerCacheHiDpi : public QObject {
    Q_OBJECT
private slots:
    void framesEqualTheCanvasDrawnDirectly_data() { layer_cache_frames::addActionRows(); }
    void framesEqualTheCanvasDrawnDirectly() { layer_cache_frames::checkAction(); }
    void dragFramesKeepThePicture() { layer_cache_frames::checkDragFramesKeepThePicture(); }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestCanvasLayerCacheHiDpi test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_canvas_layer_cache_hidpi.moc"

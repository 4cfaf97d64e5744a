// Frames over the canvas view's kept picture equal the canvas drawn
// directly, at one device pixel per logical pixel.
#include "layer_cache_frames.h"

class TestCanvasLayerCache : public QObject {
    Q_OBJECT
private slots:
    void framesEqualTheCanvasDrawnDirectly_data() { layer_cache_frames::addActionRows(); }
    void framesEqualTheCanvasDrawnDirectly() { layer_cache_frames::checkAction(); }
    void dragFramesKeepThePicture() { layer_cache_frames::checkDragFramesKeepThePicture(); }
};

QTEST_MAIN(TestCanvasLayerCache)
#include "test_canvas_layer_cache.moc"

#pragma once

#include "render/canvas_layer_cache.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

class EditorScreenState;

// Shows the canvas under the pan-and-zoom transform and turns pointer and
// keyboard input into editor operations. A left-button drag or click that
// starts on the image goes to the pointer tools, in image coordinates; a drag
// that starts beside the image or with the middle button, the scroll wheel
// and a pinch move or zoom the view. Key presses go to the shortcut handler.
// A gesture whose release never comes (a dialog took it, the pointer grab was
// lost) ends at the first sign of that, so no later hover drags anything.
class CanvasView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasView(EditorScreenState& state, QWidget* parent = nullptr);

    // Image coordinates of a point of this widget under the current transform.
    QPointF toImage(QPointF point) const;
    // Re-reads the fields after a rebuild.
    void refresh();

    // What a frame shows of the editor's current values, drawn afresh.
    static CanvasPainter painterFor(const EditorScreenState& state);
    // The picture of the settled canvas that frames are painted over.
    const CanvasLayerCache& layerCache() const { return layerCache_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Gesture {
        none,
        pressOnImage, // not yet moved far enough to be a drag: may still be a tap
        toolDrag,
        viewPan,
        // Ctrl held at the press: moving far enough drags the flattened
        // picture out to other programs.
        pressToDragOut,
    };

    bool onImage(QPointF imagePoint) const;
    void zoomBy(QPointF point, double factor);
    // Finishes the current gesture as a release would; a press that has not
    // become a drag is no tap then.
    void endGesture();
    // Forgets the current gesture without telling the tools.
    void dropGesture();
    // Repaints what an area of the image covers on screen.
    void updateImageArea(const QRectF& imageArea);
    void updateCursor();
    void dragPictureOut();

    EditorScreenState& state_;
    Gesture gesture_ = Gesture::none;
    Qt::MouseButton gestureButton_ = Qt::NoButton;
    QPointF pressPoint_;
    QPointF lastPoint_;
    QPointer<QWidget> watchedWindow_;
    CanvasLayerCache layerCache_;
};

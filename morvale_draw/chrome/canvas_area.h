#pragma once

#include <QWidget>

class EditorScreenState;
class QStackedLayout;
class CanvasView;

// The middle of the editor: the empty-editor placeholder while there is no
// display image, otherwise the canvas view that paints the document under the
// pan-and-zoom transform.
class CanvasArea : public QWidget {
    Q_OBJECT
public:
    explicit CanvasArea(EditorScreenState& state, QWidget* parent = nullptr);

    CanvasView* view() const { return view_; }
    QWidget* placeholder() const { return placeholder_; }

private:
    void refresh();

    EditorScreenState& state_;
    QStackedLayout* stack_ = nullptr;
    QWidget* placeholder_ = nullptr;
    CanvasView* view_ = nullptr;
};

// Paints the canvas with CanvasPainter under the view transform and reports
// its size and drawn frames to the state.
class CanvasView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasView(EditorScreenState& state, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    EditorScreenState& state_;
};

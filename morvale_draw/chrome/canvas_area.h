#pragma once

#include "chrome/canvas_view.h"

#include <QPointer>
#include <QWidget>

class EditorScreenState;
class QStackedLayout;

// The middle of the editor: the empty-editor placeholder while there is no
// display image, otherwise the canvas view that paints the document under the
// pan-and-zoom transform. Whichever is shown holds the keyboard focus and
// hands key presses to the shortcut handler, so opening and pasting by key
// also work on the empty editor, as its help line says.
class CanvasArea : public QWidget {
    Q_OBJECT
public:
    explicit CanvasArea(EditorScreenState& state, QWidget* parent = nullptr);

    CanvasView* view() const { return view_; }
    QWidget* placeholder() const { return placeholder_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Gives the state the area's size while the canvas is shown.
    void reportLayout();

    EditorScreenState& state_;
    QStackedLayout* stack_ = nullptr;
    QWidget* placeholder_ = nullptr;
    CanvasView* view_ = nullptr;
    // The top-level window whose exposure is watched.
    QPointer<QObject> watchedWindow_;
    // Whether the user has pressed a key or a button, or turned the wheel,
    // in the window yet.
    bool watchingInput_ = false;
    bool used_ = false;
};

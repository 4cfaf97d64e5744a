#include "chrome/canvas_view.h"

#include "core/async.h"
#include "core/editor_error.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/tools/tool_catalog.h"
#include "render/canvas_painter.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

namespace {

// How far, in logical pixels, a press must move to become a drag. Small, so a
// short stroke still draws; wobbles below it stay taps.
constexpr int dragSlop = 3;

// One wheel notch zooms as far as one zoom key press.
constexpr double wheelZoomStep = 1.25;
constexpr double wheelNotch = 120.0;

// How far one wheel notch scrolls the view, as a scroll area would.
double wheelScrollPixels() {
    return QApplication::wheelScrollLines() * 20.0;
}

} // namespace

CanvasView::CanvasView(EditorScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("canvasView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Pans keep the scale and rebuild nothing, so the view repaints on every
    // change of the transform itself.
    if (state_.viewTransform) {
        connect(state_.viewTransform.get(), &ViewTransform::changed, this,
                qOverload<>(&QWidget::update));
    }
    connect(&state_, &EditorScreenState::canvasAreaChanged, this, &CanvasView::updateImageArea);
    connect(&state_, &EditorScreenState::gestureCancelled, this, &CanvasView::dropGesture);
    // Reduced copies of the background, made in a worker, are drawn once ready.
    connect(state_.displayLevels.get(), &DisplayLevels::ready, this, qOverload<>(&QWidget::update));
    updateCursor();
}

void CanvasView::updateImageArea(const QRectF& imageArea) {
    if (!state_.viewTransform || state_.displayImage.isNull() || imageArea.isEmpty()) {
        return;
    }
    // A pixel more on each side for the rounding of scaled pixel edges.
    const QRect onScreen =
        state_.viewTransform->value().mapRect(imageArea).toAlignedRect().adjusted(-2, -2, 2, 2);
    // The background may have new pixels there.
    layerCache_.invalidateArea(onScreen);
    update(onScreen.intersected(rect()));
}

QPointF CanvasView::toImage(QPointF point) const {
    if (!state_.viewTransform) {
        return point;
    }
    const double scale = state_.viewTransform->scale();
    if (!(scale > 0)) {
        return point;
    }
    return (point - state_.viewTransform->translation()) / scale;
}

bool CanvasView::onImage(QPointF imagePoint) const {
    return !state_.displayImage.isNull() &&
           QRectF(QPointF(0, 0), QSizeF(state_.displayImage.size())).contains(imagePoint);
}

void CanvasView::refresh() {
    updateCursor();
    update();
}

void CanvasView::updateCursor() {
    if (gesture_ == Gesture::viewPan) {
        setCursor(Qt::ClosedHandCursor);
    } else if (behaviourOf(state_.tool).crosshair()) {
        setCursor(Qt::CrossCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

CanvasPainter CanvasView::painterFor(const EditorScreenState& state) {
    const Tool tool = state.tool;
    return CanvasPainter{
        state.displayImage,
        state.objects,
        state.selectedId,
        isShapeTool(tool) ? std::optional<Tool>(tool) : std::nullopt,
        state.dragStart,
        state.dragCurrent,
        state.color,
        state.strokeWidth,
        isBrushTool(tool) ? state.hoverPosition : std::nullopt,
        state.brushSize / 2,
        state.zoom,
        state.pendingObject.get(),
        state.tool == Tool::crop ? state.cropRect : std::nullopt,
        state.displayLevels.get(),
        state.annotations().arrowFilled,
        state.selectedIds(),
    };
}

void CanvasView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the area asked for: during a brush stroke that is a few dabs and
    // the outline, and the painter skips what lies outside it.
    painter.setClipRect(event->rect().intersected(rect()));
    if (!state_.displayImage.isNull() && state_.viewTransform) {
        const CanvasLayerCache::Key key{
            state_.objectsVersion(),
            state_.liveObjectId(),
            state_.viewTransform->value(),
            size(),
            devicePixelRatio(),
            state_.displayImage.constBits(),
            state_.displayImage.size(),
            state_.displayLevels->version(),
        };
        layerCache_.paint(painter, painterFor(state_), key);
    } else {
        // Nothing to show: the picture's buffer is not kept for nothing.
        layerCache_.release();
    }
    painter.end();
    // Let the frame reach the screen before after-frame work runs.
    QTimer::singleShot(0, &state_, [state = &state_] { state->frameDrawn(); });
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    if (gesture_ != Gesture::none) {
        const bool gestureButtonHeld =
            event->button() != gestureButton_ && event->buttons().testFlag(gestureButton_);
        if (gestureButtonHeld) {
            // A second button during a gesture changes nothing.
            event->accept();
            return;
        }
        // The gesture's release went elsewhere: that gesture is over, and
        // this press starts the next one.
        endGesture();
    }
    if (state_.displayImage.isNull()) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    // The crop's handles may be grabbed a little beside the picture too.
    const QPointF imagePoint = toImage(point);
    const bool onCrop = state_.tool == Tool::crop && state_.cropGrabs(imagePoint);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    if (event->button() == Qt::LeftButton && control && onImage(imagePoint)) {
        gesture_ = Gesture::pressToDragOut;
    } else if (event->button() == Qt::LeftButton && (onImage(imagePoint) || onCrop)) {
        gesture_ = Gesture::pressOnImage;
    } else if (event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) {
        gesture_ = Gesture::viewPan;
        updateCursor();
    } else {
        event->ignore();
        return;
    }
    gestureButton_ = event->button();
    pressPoint_ = point;
    lastPoint_ = point;
    event->accept();
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (gesture_ != Gesture::none && !event->buttons().testFlag(gestureButton_)) {
        // The button is up though no release arrived here; from now on this
        // is a hover.
        endGesture();
    }
    switch (gesture_) {
    case Gesture::none: {
        // The brush outline keeps its last place when the pointer moves off
        // the image onto the area around it.
        const QPointF imagePoint = toImage(point);
        if (onImage(imagePoint)) {
            state_.onHover(imagePoint);
        }
        break;
    }
    case Gesture::pressOnImage:
        if ((point - pressPoint_).manhattanLength() < dragSlop) {
            break;
        }
        // The drag starts where the button went down, so a line begins
        // exactly at the pressed pixel.
        gesture_ = Gesture::toolDrag;
        state_.onPanStart(toImage(pressPoint_));
        state_.onDragUpdate(toImage(point));
        break;
    case Gesture::toolDrag:
        state_.onDragUpdate(toImage(point));
        break;
    case Gesture::viewPan:
        state_.panView(point - lastPoint_);
        break;
    case Gesture::pressToDragOut:
        if ((point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            dropGesture();
            dragPictureOut();
            event->accept();
            return;
        }
        break;
    }
    lastPoint_ = point;
    event->accept();
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (gesture_ == Gesture::none || event->button() != gestureButton_) {
        event->accept();
        return;
    }
    const Gesture finished = gesture_;
    dropGesture();
    const QPointF point = event->position();
    if (finished == Gesture::pressOnImage && (point - pressPoint_).manhattanLength() >= dragSlop) {
        // Moved between press and release without a move event in between:
        // still a drag, from the press to the release.
        state_.onPanStart(toImage(pressPoint_));
        state_.onDragUpdate(toImage(point));
        state_.onPanEnd();
    } else if (finished == Gesture::pressOnImage) {
        state_.onTapUp(toImage(point));
    } else if (finished == Gesture::toolDrag) {
        state_.onPanEnd();
    }
    event->accept();
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double-click on the chosen crop applies it, as Enter does.
    if (event->button() == Qt::LeftButton && state_.tool == Tool::crop && state_.cropRect &&
        state_.cropGrabs(toImage(event->position()))) {
        dropGesture();
        async::runDetached(state_.applyCrop());
        event->accept();
        return;
    }
    // The second press of a double click: with the select tool it opens a
    // text for editing; otherwise it is a press like any other.
    if (event->button() == Qt::LeftButton && state_.tool == Tool::select &&
        gesture_ == Gesture::none && onImage(toImage(event->position()))) {
        state_.onDoubleTap(toImage(event->position()));
        event->accept();
        return;
    }
    mousePressEvent(event);
}

void CanvasView::dragPictureOut() {
    EditorScreenState::DragOutPicture picture;
    try {
        picture = state_.pictureForDragOut();
    } catch (const EditorError& error) {
        state_.notify(QStringLiteral("Drag failed: ") + error.message());
        return;
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), picture.png);
    data->setUrls({QUrl::fromLocalFile(picture.path)});
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage thumbnail =
        state_.displayImage.scaled(QSize(160, 160), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    drag->setPixmap(QPixmap::fromImage(thumbnail));
    drag->setHotSpot(QPoint(thumbnail.width() / 2, thumbnail.height() / 2));
    const quint64 document = state_.documentSerial();
    // Returns once the target has taken the drop (it reads the file while
    // it handles it) or the drag was given up.
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    state_.dragOutEnded();
    // Taken by another program: a picture without a file is kept there.
    if (action == Qt::CopyAction) {
        state_.documentFiles().keptElsewhere(document);
        state_.rebuild();
    }
}

void CanvasView::endGesture() {
    const Gesture finished = gesture_;
    dropGesture();
    // A drag cut short still ends, so the tools never keep a half-made shape.
    if (finished == Gesture::toolDrag) {
        state_.onPanEnd();
    }
}

void CanvasView::dropGesture() {
    gesture_ = Gesture::none;
    gestureButton_ = Qt::NoButton;
    updateCursor();
}

void CanvasView::zoomBy(QPointF point, double factor) {
    if (!state_.viewTransform || !(factor > 0)) {
        return;
    }
    state_.zoomAround(point, state_.viewTransform->scale() * factor);
}

void CanvasView::wheelEvent(QWheelEvent* event) {
    if (state_.displayImage.isNull()) {
        event->ignore();
        return;
    }
    const QPoint angle = event->angleDelta();
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const int notches = angle.y() != 0 ? angle.y() : angle.x();
        if (notches != 0) {
            zoomBy(event->position(), std::pow(wheelZoomStep, notches / wheelNotch));
        }
        event->accept();
        return;
    }
    // Touchpads report exact pixels; wheels report notches.
    QPointF delta = !event->pixelDelta().isNull()
                        ? QPointF(event->pixelDelta())
                        : QPointF(angle) / wheelNotch * wheelScrollPixels();
    if (event->modifiers().testFlag(Qt::ShiftModifier) && delta.x() == 0) {
        delta = QPointF(delta.y(), 0);
    }
    state_.panView(delta);
    event->accept();
}

bool CanvasView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && !state_.displayImage.isNull()) {
            zoomBy(gesture->position(), 1.0 + gesture->value());
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    state_.onPointerLeft();
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
    if (state_.handleKeyEvent(*event)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CanvasView::keyReleaseEvent(QKeyEvent* event) {
    if (state_.handleKeyEvent(*event)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CanvasView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A dialog, a popup or another window took the keyboard, and with it the
    // release of the button.
    if (gesture_ != Gesture::none) {
        endGesture();
    }
}

bool CanvasView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowBlocked &&
        gesture_ != Gesture::none) {
        endGesture();
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A modal dialog blocks the whole window; it says so only to the window.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    // Shortcuts work as soon as a canvas is shown, unless a dialog holds the keyboard.
    if (!state_.ui() || !state_.ui()->modalDialogOpen()) {
        setFocus(Qt::OtherFocusReason);
    }
}

void CanvasView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    layerCache_.release();
    if (gesture_ != Gesture::none) {
        endGesture();
    }
}

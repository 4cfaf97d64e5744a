#include "chrome/canvas_area.h"

#include "chrome/theme.h"
#include "core/shortcut_text.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The empty editor. It takes the keyboard like the canvas view does.
class EmptyCanvasPage : public QWidget {
public:
    EmptyCanvasPage(EditorScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { forward(event); }
    void keyReleaseEvent(QKeyEvent* event) override { forward(event); }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!state_.ui() || !state_.ui()->modalDialogOpen()) {
            setFocus(Qt::OtherFocusReason);
        }
    }

private:
    void forward(QKeyEvent* event) {
        if (state_.handleKeyEvent(*event)) {
            event->accept();
        } else {
            event->ignore();
        }
    }

    EditorScreenState& state_;
};

QWidget* makePlaceholder(EditorScreenState& state, QWidget* parent) {
    auto* page = new EmptyCanvasPage(state, parent);
    page->setObjectName(QStringLiteral("emptyEditor"));
    auto* column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);

    QColor grey = theme::onSurfaceVariant;
    auto* icon = new QLabel(QStringLiteral("image"), page);
    icon->setObjectName(QStringLiteral("emptyEditorIcon"));
    icon->setFont(theme::outlinedIconFont(80));
    grey.setAlphaF(0.5);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(grey.name(QColor::HexArgb)));
    icon->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(QStringLiteral("Open a picture or take a Screenshot"), page);
    title->setObjectName(QStringLiteral("emptyEditorTitle"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 18px;").arg(theme::outline.name()));
    title->setAlignment(Qt::AlignCenter);

    auto* hint = new QLabel(
        withCommandKey(QStringLiteral("Cmd+O to open, Cmd+V to paste, or use the toolbar icons")),
        page);
    hint->setObjectName(QStringLiteral("emptyEditorHint"));
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(theme::outline.name()));
    hint->setAlignment(Qt::AlignCenter);

    column->addWidget(icon);
    column->addWidget(title);
    column->addWidget(hint);
    return page;
}

} // namespace

CanvasArea::CanvasArea(EditorScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("canvasArea"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, theme::surfaceContainerLow);
    setPalette(background);

    stack_ = new QStackedLayout(this);
    // The view's coordinates are the area's: the transform maps into both.
    stack_->setContentsMargins(0, 0, 0, 0);
    placeholder_ = makePlaceholder(state_, this);
    view_ = new CanvasView(state_, this);
    stack_->addWidget(placeholder_);
    stack_->addWidget(view_);

    connect(&state_, &EditorScreenState::changed, this, &CanvasArea::refresh);
    refresh();
}

void CanvasArea::refresh() {
    const bool canvasShown = !state_.displayImage.isNull();
    QWidget* wanted = canvasShown ? static_cast<QWidget*>(view_) : placeholder_;
    if (stack_->currentWidget() != wanted) {
        stack_->setCurrentWidget(wanted);
    }
    if (canvasShown) {
        // A new background may be waiting for its first layout.
        if (isVisible()) {
            reportLayout();
        }
        view_->refresh();
    }
}

void CanvasArea::reportLayout() {
    if (state_.displayImage.isNull()) {
        return;
    }
    // The size a window asks for is only a wish until the window system has
    // shown it: a Wayland compositor gives the real size (a tiled output's,
    // or at another scale) with its first configure, before the window is
    // exposed. The fit of a new picture waits for that size.
    const QWindow* handle = window()->windowHandle();
    if (state_.pendingFit && handle && !handle->isExposed()) {
        return;
    }
    // Until the user does something in the window, its size is the window
    // system's: a compositor may still tile or maximise it after the first
    // frame.
    if (used_) {
        state_.onCanvasLayout(QSizeF(size()));
    } else {
        state_.onCanvasLayoutBeforeUse(QSizeF(size()));
    }
}

bool CanvasArea::eventFilter(QObject* watched, QEvent* event) {
    if (watchedWindow_ && watched == watchedWindow_.data() && event->type() == QEvent::Expose &&
        isVisible()) {
        reportLayout();
    }
    const QEvent::Type type = event->type();
    if (!used_ && watched->isWidgetType() &&
        (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::Wheel) &&
        static_cast<QWidget*>(watched)->window() == window()) {
        used_ = true;
        qApp->removeEventFilter(this);
    }
    return QWidget::eventFilter(watched, event);
}

void CanvasArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportLayout();
}

void CanvasArea::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWindow* handle = window()->windowHandle();
    if (handle && handle != watchedWindow_) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = handle;
        handle->installEventFilter(this);
    }
    if (!used_ && !watchingInput_) {
        // Presses and keys go to the widgets inside the window, so they are
        // watched on their way through the application.
        watchingInput_ = true;
        qApp->installEventFilter(this);
    }
    reportLayout();
}

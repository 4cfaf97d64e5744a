#include "chrome/canvas_area.h"

#include "chrome/theme.h"
#include "core/canvas_painter.h"
#include "core/editor_screen_state.h"
#include "core/shortcut_text.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget* makePlaceholder(QWidget* parent) {
    auto* page = new QWidget(parent);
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

    auto* title = new QLabel(QStringLiteral("Open a PNG or take a Screenshot"), page);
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

CanvasArea::CanvasArea(EditorScreenState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("canvasArea"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, theme::surfaceContainerLow);
    setPalette(background);

    stack_ = new QStackedLayout(this);
    placeholder_ = makePlaceholder(this);
    view_ = new CanvasView(state_, this);
    stack_->addWidget(placeholder_);
    stack_->addWidget(view_);

    connect(&state_, &EditorScreenState::changed, this, &CanvasArea::refresh);
    refresh();
}

void CanvasArea::refresh() {
    QWidget* wanted = state_.displayImage.isNull() ? placeholder_ : static_cast<QWidget*>(view_);
    if (stack_->currentWidget() != wanted) {
        stack_->setCurrentWidget(wanted);
    }
    if (wanted == view_) {
        view_->update();
    }
}

CanvasView::CanvasView(EditorScreenState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("canvasView"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

void CanvasView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!state_.displayImage.isNull() && state_.viewTransform) {
        const Tool tool = state_.tool;
        const CanvasPainter canvasPainter{
            state_.displayImage,
            state_.objects,
            state_.selectedId,
            isShapeTool(tool) ? std::optional<Tool>(tool) : std::nullopt,
            state_.dragStart,
            state_.dragCurrent,
            state_.color,
            state_.strokeWidth,
            isBrushTool(tool) ? state_.hoverPosition : std::nullopt,
            state_.brushSize / 2,
            state_.zoom,
        };
        painter.setTransform(state_.viewTransform->value());
        canvasPainter.paint(painter, state_.displayImage.size());
    }
    painter.end();
    // Let the frame reach the screen before after-frame work runs.
    QTimer::singleShot(0, &state_, [state = &state_] { state->frameDrawn(); });
}

void CanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    state_.onCanvasLayout(QSizeF(size()));
}

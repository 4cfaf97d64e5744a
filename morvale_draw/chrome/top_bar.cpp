/*
 * Builds the editor's top bar: a part of file, zoom and history commands and a part of tool
 * buttons and further commands, side by side in a scroll area that scrolls sideways. Buttons are
 * added in order through part_, the layout of the part most recently started, so everything after
 * startPart(toolsPart_) lands in the tools part. refresh runs on each changed signal of
 * EditorScreenState and sets what is enabled, which tool is active and which progress spinner
 * stands in for its button. fitHeight then stacks the two parts when they no longer fit side by
 * side, and sizes the bar to its row plus any scroll bar.
 */
#include "chrome/top_bar.h"

#include "ai/ai_prices.h"
#include "chrome/icon_button.h"
#include "chrome/spinner.h"
#include "chrome/theme.h"
#include "core/async.h"
#include "core/shortcut_text.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_catalog.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr int gapWidth = 8;
// Above and below the buttons of a row: (rowHeight - buttonSize) / 2.
constexpr int rowPadding = 4;
constexpr int dividerHeight = 24;
constexpr int spinnerDiameter = 20;

// Sideways scrolling that also follows an ordinary (vertical) mouse wheel.
class SidewaysScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // Uses the horizontal wheel delta when there is one, else the vertical one, both in eighths of
    // a degree (120 for a typical notch); one notch away from the user moves the bar 120 pixels
    // left. With nothing to scroll or no movement the event is ignored so it passes on to the
    // parent.
    void wheelEvent(QWheelEvent* event) override {
        QScrollBar* bar = horizontalScrollBar();
        const QPoint delta = event->angleDelta();
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        if (bar->maximum() == 0 || steps == 0) {
            event->ignore();
            return;
        }
        bar->setValue(bar->value() - steps);
        event->accept();
    }
};

// For example 0.125 gives 12.5 + 0.5, floored to 13, shown as "13%"; 1.0 gives "100%".
QString zoomText(double zoom) {
    // The nearest whole percentage, halves going up.
    return QString::number(static_cast<long long>(std::floor(zoom * 100 + 0.5))) + QLatin1Char('%');
}

// These IfChanged helpers write only on a difference, so a refresh that finds nothing new leaves
// the widgets untouched.
void setEnabledIfChanged(QWidget* widget, bool enabled) {
    if (widget->isEnabled() != enabled) {
        widget->setEnabled(enabled);
    }
}

void setShownIfChanged(QWidget* widget, bool shown) {
    if (widget->isVisibleTo(widget->parentWidget()) != shown) {
        widget->setVisible(shown);
    }
}

void setToolTipIfChanged(QWidget* widget, const QString& tooltip) {
    if (widget->toolTip() != tooltip) {
        widget->setToolTip(tooltip);
    }
}

// Puts `button` and the progress indicator that stands in for it into one
// place of the row, as large as the larger of them. Showing one and hiding
// the other then never changes the row: showing a widget lays its parent out
// at once, and a second widget of its own in the row would move every button
// after it for that moment, under a click on its way.
void shareSlot(QHBoxLayout* row, QWidget* button, QWidget* standIn) {
    // The slot is sized to the larger hint in each direction: a 36x36 button and a 40x32 spinner
    // give a 40x36 slot. It takes the button's place in the row, called right after the button was
    // added to part_.
    auto* slot = new QWidget(button->parentWidget());
    slot->setObjectName(button->objectName() + QStringLiteral("Slot"));
    const QSize size = button->sizeHint().expandedTo(standIn->sizeHint());
    slot->setFixedSize(size);
    // replaceWidget hands back the layout item that held the button, and only that item is
    // deleted; the button itself lives on inside the slot.
    delete row->replaceWidget(button, slot);
    // Both widgets are centred inside the slot at their own size hints.
    for (QWidget* widget : {button, standIn}) {
        widget->setParent(slot);
        const QSize own = widget->sizeHint();
        widget->setGeometry(QRect(
            QPoint((size.width() - own.width()) / 2, (size.height() - own.height()) / 2), own));
    }
    button->show();
    standIn->hide();
}

} // namespace

TopBar::TopBar(EditorScreenState& state, QWidget* parent) : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("topBar"));
    setStyleSheet(QStringLiteral("#topBar { background-color: %1; border-bottom: 1px solid %2; }")
                      .arg(theme::surface.name(), theme::divider.name()));

    auto* outer = new QHBoxLayout(this);
    // One pixel at the bottom leaves room for the frame's 1-pixel bottom border, which fitHeight
    // also adds to the height.
    outer->setContentsMargins(0, 0, 0, 1);
    outer->setSpacing(0);
    scroll_ = new SidewaysScrollArea(this);
    scroll_->setObjectName(QStringLiteral("topBarScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll_);

    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("topBarRow"));
    row_->setAutoFillBackground(false);
    row_->setFixedHeight(rowHeight);
    rowLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, row_);
    rowLayout_->setContentsMargins(8, rowPadding, 8, rowPadding);
    rowLayout_->setSpacing(0);
    // Creates a part of buttonSize height in the row and makes part_ its layout, so every later
    // addButton, addDivider and addGap goes into it until the next startPart.
    auto startPart = [this](QWidget*& part, const char* name) {
        part = new QWidget(row_);
        part->setObjectName(QLatin1String(name));
        part->setFixedHeight(buttonSize);
        part_ = new QHBoxLayout(part);
        part_->setContentsMargins(0, 0, 0, 0);
        part_->setSpacing(0);
        rowLayout_->addWidget(part, 0, Qt::AlignLeft);
    };
    startPart(commandsPart_, "topBarCommands");

    EditorScreenState* s = &state_;
    // The lambdas capture a pointer to the state; file, history and reading commands are handed to
    // async::runDetached, while the zoom commands are called directly.
    IconButton* newCanvas = addButton("newCanvasButton", QStringLiteral("note_add"),
                                      withCommandKey(QStringLiteral("New Canvas (Cmd+N)")),
                                      [s] { async::runDetached(s->newCanvas()); });
    newCanvas->setOutlined(true);
    addButton("screenshotButton", QStringLiteral("screenshot_monitor"),
              QStringLiteral("Screenshot region"), [s] {
                  // A topBarCommands callback may be empty, and the click then does nothing.
                  if (s->topBarCommands.takeScreenshot) {
                      s->topBarCommands.takeScreenshot();
                  }
              });
    addButton("openButton", QStringLiteral("folder_open"),
              withCommandKey(QStringLiteral("Open Picture (Cmd+O)")),
              [s] { async::runDetached(s->openFile()); });
    save_ = addButton("saveButton", QStringLiteral("save"),
                      withCommandKey(QStringLiteral("Save (Cmd+S)")),
                      [s] { async::runDetached(s->saveFile()); });
    saveAs_ = addButton("saveAsButton", QStringLiteral("save_as"),
                        withCommandKey(QStringLiteral("Save As (Cmd+Shift+S)")),
                        [s] { async::runDetached(s->documentFiles().saveAs()); });
    // Stands in for the Save button while a file is read or written.
    fileProgress_ = new Spinner(buttonSize, spinnerDiameter, row_);
    fileProgress_->setObjectName(QStringLiteral("fileProgress"));
    // Save and its spinner share one slot; refresh shows the spinner while fileTasks is above
    // zero.
    shareSlot(part_, save_, fileProgress_);
    addDivider();
    zoomOut_ = addButton("zoomOutButton", QStringLiteral("zoom_out"),
                         withCommandKey(QStringLiteral("Zoom Out (Cmd+-)")), [s] { s->zoomOut(); });
    zoomLabel_ = new QLabel(row_);
    zoomLabel_->setObjectName(QStringLiteral("zoomLabel"));
    zoomLabel_->setFixedWidth(zoomLabelWidth);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zoomLabel_->setFont(theme::textFont(13, QFont::Medium));
    zoomLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
    part_->addWidget(zoomLabel_);
    zoomIn_ = addButton("zoomInButton", QStringLiteral("zoom_in"),
                        withCommandKey(QStringLiteral("Zoom In (Cmd+=)")), [s] { s->zoomIn(); });
    fit_ = addButton("fitButton", QStringLiteral("fit_screen"),
                     withCommandKey(QStringLiteral("Fit to Window (Cmd+0)")),
                     [s] { s->fitToWindow(); });
    actual_ =
        addButton("actualSizeButton", QStringLiteral("crop_free"),
                  withCommandKey(QStringLiteral("Actual Size (Cmd+1)")), [s] { s->zoomActual(); });
    addDivider();
    undo_ = addButton("undoButton", QStringLiteral("undo"),
                      withCommandKey(QStringLiteral("Undo (Cmd+Z)")),
                      [s] { async::runDetached(s->undo()); });
    redo_ = addButton("redoButton", QStringLiteral("redo"),
                      withCommandKey(QStringLiteral("Redo (Cmd+Shift+Z)")),
                      [s] { async::runDetached(s->redo()); });
    // From here on part_ is the tools part, which starts with partDivider_; fitHeight hides that
    // divider when the parts are stacked.
    startPart(toolsPart_, "topBarTools");
    partDivider_ = addDivider();
    // Starts from the first row's group, so toolCatalog must not be empty; a gap goes between
    // neighbouring rows of different groups, so groups 1, 1, 2, 2, 3 give gaps before the third
    // and fifth buttons.
    int group = toolCatalog.front().group;
    for (const ToolRow& row : toolCatalog) {
        if (row.group != group) {
            addGap();
            group = row.group;
        }
        addToolButton(row);
    }
    addDivider();
    findSecrets_ = addButton("findSecretsButton", QStringLiteral("policy"),
                             withCommandKey(QStringLiteral("Find secrets (Cmd+Shift+R)")),
                             [s] { async::runDetached(s->findSecrets()); });
    // Stands in for Find secrets while text is read; a click stops it.
    readingProgress_ = new Spinner(buttonSize, spinnerDiameter, row_);
    readingProgress_->setObjectName(QStringLiteral("readingProgress"));
    readingProgress_->setToolTip(QStringLiteral("Stop reading (Esc)"));
    readingProgress_->setCursor(Qt::PointingHandCursor);
    connect(readingProgress_, &Spinner::clicked, this, [s] { s->reading().stopReads(); });
    shareSlot(part_, findSecrets_, readingProgress_);
    readCodes_ = addButton("readCodesButton", QStringLiteral("qr_code_scanner"),
                           QStringLiteral("Read QR code or barcode"),
                           [s] { async::runDetached(s->readCodes()); });
    addButton("readingSettingsButton", QStringLiteral("translate"),
              QStringLiteral("Reading settings: languages and secret rules"),
              [s] { async::runDetached(s->showReadingSettings()); });
    addDivider();
    // Its tooltip starts empty and is set by refresh, as it depends on the API key and the cost
    // estimate.
    ai_ = addButton("aiButton", QStringLiteral("auto_awesome"), QString(), [s] {
        if (s->topBarCommands.showGenerateDialog) {
            s->topBarCommands.showGenerateDialog();
        }
    });
    aiProgress_ = new Spinner(buttonSize, spinnerDiameter, row_);
    aiProgress_->setObjectName(QStringLiteral("aiProgress"));
    // A click on the running generation's progress stops it.
    aiProgress_->setToolTip(QStringLiteral("Cancel AI generation (Esc)"));
    aiProgress_->setCursor(Qt::PointingHandCursor);
    connect(aiProgress_, &Spinner::clicked, this, [s] { s->cancelGeneration(); });
    shareSlot(part_, ai_, aiProgress_);
    spending_ = new QLabel(row_);
    spending_->setObjectName(QStringLiteral("spendingLabel"));
    spending_->setFont(theme::textFont(10));
    spending_->setStyleSheet(
        QStringLiteral("color: %1; padding: 0 4px;").arg(theme::mutedText.name()));
    // Hidden until the session has spent anything; refresh shows it then.
    spending_->hide();
    part_->addWidget(spending_);
    addDivider();
    addButton("settingsButton", QStringLiteral("settings"), QStringLiteral("Settings"), [s] {
        if (s->topBarCommands.showSettingsDialog) {
            s->topBarCommands.showSettingsDialog();
        }
    });
    // The stretch keeps both parts at the left when the bar is wider than they need.
    rowLayout_->addStretch(1);

    // setWidget makes the scroll area the row's parent; refresh then applies the current state and
    // fitHeight sets the first height.
    scroll_->setWidget(row_);
    connect(&state_, &EditorScreenState::changed, this, &TopBar::refresh);
    refresh();
    fitHeight();
}

// Adds an icon button to the current part; `action` is moved into the connection and runs on each
// click, with the clicked signal's checked argument dropped.
IconButton* TopBar::addButton(const char* name, const QString& glyph, const QString& tooltip,
                              std::function<void()> action) {
    auto* button = new IconButton(glyph, iconSize, buttonSize, row_);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tooltip);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    part_->addWidget(button);
    return button;
}

IconButton* TopBar::addToolButton(const ToolRow& row) {
    EditorScreenState* s = &state_;
    // The object name joins "toolButton_" and the row's label; the button is stored at the index
    // of its Tool value, where toolButton and refresh find it.
    const QByteArray name = QByteArray("toolButton_") + row.label;
    const Tool tool = row.tool;
    IconButton* button = addButton(name.constData(), QString::fromLatin1(row.icon), row.tooltip(),
                                   [s, tool] { s->chooseTool(tool); });
    tools_[static_cast<std::size_t>(tool)] = button;
    return button;
}

// A 1-by-24 line with gapWidth (8 pixels) of space on each side, 17 pixels in all, vertically
// centred; it is returned so the constructor can keep partDivider_.
QFrame* TopBar::addDivider() {
    auto* line = new QFrame(row_);
    line->setObjectName(QStringLiteral("topBarDivider"));
    line->setFixedSize(1, dividerHeight);
    line->setStyleSheet(QStringLiteral("background-color: %1;").arg(theme::divider.name()));
    part_->addSpacing(gapWidth);
    part_->addWidget(line, 0, Qt::AlignVCenter);
    part_->addSpacing(gapWidth);
    return line;
}

void TopBar::addGap() {
    part_->addSpacing(gapWidth);
}

// Returns the button stored for `tool`; refresh skips entries that hold no button.
IconButton* TopBar::toolButton(Tool tool) const {
    return tools_[static_cast<std::size_t>(tool)];
}

void TopBar::refresh() {
    // Save needs unsaved work, Save As a base image, the zoom buttons a displayed image, and undo
    // and redo a non-empty stack.
    const bool hasImage = !state_.displayImage.isNull();
    setEnabledIfChanged(save_, state_.hasUnsavedWork());
    setEnabledIfChanged(saveAs_, state_.baseImage.has_value());
    setEnabledIfChanged(zoomOut_, hasImage);
    setEnabledIfChanged(zoomIn_, hasImage);
    setEnabledIfChanged(fit_, hasImage);
    setEnabledIfChanged(actual_, hasImage);
    setEnabledIfChanged(undo_, !state_.undoStack.empty());
    setEnabledIfChanged(redo_, !state_.redoStack.empty());
    zoomLabel_->setText(zoomText(state_.zoom));

    // The button at the current tool's index is marked active and every other stored button
    // inactive.
    for (std::size_t index = 0; index < tools_.size(); ++index) {
        if (tools_[index]) {
            tools_[index]->setActive(static_cast<std::size_t>(state_.tool) == index);
        }
    }

    const bool hasKey = state_.apiKey.has_value();
    // Each button and its spinner share a slot from shareSlot, so swapping them does not move the
    // rest of the row.
    setShownIfChanged(ai_, !state_.generating);
    setShownIfChanged(aiProgress_, state_.generating);
    setShownIfChanged(findSecrets_, !state_.reading().busy());
    setShownIfChanged(readingProgress_, state_.reading().busy());
    // Find secrets needs a base image; Read codes also waits until no read is busy.
    setEnabledIfChanged(findSecrets_, state_.baseImage.has_value());
    setEnabledIfChanged(readCodes_, state_.baseImage.has_value() && !state_.reading().busy());
    setShownIfChanged(save_, state_.fileTasks == 0);
    setShownIfChanged(fileProgress_, state_.fileTasks > 0);
    setEnabledIfChanged(ai_, hasKey);
    // With a key the tooltip carries the estimate for the chosen model and quality, formatted by
    // formatDollars after "~$".
    setToolTipIfChanged(
        ai_, hasKey ? QStringLiteral("AI Generate (~$%1)")
                          .arg(formatDollars(estimateAICost(state_.aiModel, state_.aiQuality)))
                    : QStringLiteral("AI Generate (no API key)"));

    // The spending text is written only when the session cost is above zero; at zero the label is
    // hidden and keeps its old text.
    const bool spent = state_.sessionCost > 0;
    if (spent) {
        spending_->setText(QLatin1Char('$') + formatDollars(state_.sessionCost));
    }
    setShownIfChanged(spending_, spent);
    // Shown and hidden widgets change the parts' widths, so the wrap decision is checked again.
    fitHeight();
}

// A new width can cross the wrap threshold, so every resize rechecks it after the base class has
// handled the event.
void TopBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitHeight();
}

// Wraps when both parts side by side, plus the row's margins, are wider than the bar: 8-pixel
// margins with a 400-pixel commands part and a 700-pixel tools part need 1116 pixels, so a
// 1000-pixel bar stacks them.
void TopBar::fitHeight() {
    const QMargins margins = rowLayout_->contentsMargins();
    const int oneRow = margins.left() + commandsPart_->sizeHint().width() +
                       toolsPart_->sizeHint().width() + margins.right();
    const bool wrap = oneRow > width();
    // The layout changes only when the decision flips; stacked, the parts sit 2 * rowPadding apart
    // and the row gets twice rowHeight.
    if (wrap != wrapped_) {
        wrapped_ = wrap;
        rowLayout_->setDirection(wrap ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        rowLayout_->setSpacing(wrap ? 2 * rowPadding : 0);
        // A row that starts with a divider looks cut off.
        partDivider_->setVisible(!wrap);
        row_->setFixedHeight(wrap ? 2 * rowHeight : rowHeight);
    }
    // If even the row's minimum width exceeds the bar, the sideways scroll bar appears, and its
    // height is added so it does not cover the buttons.
    const bool narrow = row_->minimumSizeHint().width() > width();
    const int barHeight = narrow ? scroll_->horizontalScrollBar()->sizeHint().height() : 0;
    // The extra pixel is the frame's bottom border.
    const int wanted = row_->height() + 1 + barHeight;
    // setFixedHeight sets both minimum and maximum, so both are checked before writing.
    if (height() != wanted || minimumHeight() != wanted) {
        setFixedHeight(wanted);
    }
}

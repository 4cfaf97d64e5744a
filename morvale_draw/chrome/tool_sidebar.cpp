/*
 * Builds the left column of drawing settings and keeps it in step with the editor state. The
 * constructor makes a colour section with one dot per palette colour, seven SliderSection widgets
 * and two toggles, all inside a vertical scroll area, and wires each control to a setter of
 * EditorScreenState. User input flows into the state through those setters, and the state's
 * changed signal calls refresh, which decides which sections show and what they display, either
 * for the current tool or for the selected object. showValue's signal blocking and the toggles'
 * use of clicked keep refresh's own writes from flowing back into the state.
 */
#include "chrome/tool_sidebar.h"

#include "chrome/color_dot.h"
#include "chrome/theme.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_catalog.h"

#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int sliderLength = 100;
constexpr int smallGap = 4;
constexpr int gap = 8;
// Steps per unit of the fields that take any value: fine enough that a
// slider pixel never lands on a coarser value than the mouse can reach.
constexpr int continuousScale = 100;

// Caption of a section: 10-pixel text in the muted colour, centred over the column; callers give
// it its object name.
QLabel* smallGreyLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::textFont(10));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::mutedText.name()));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The slider always has a 2-pixel transparent border, so focus only recolours it (%4) and never
// changes the slider's size.
QString sliderStyle() {
    // A Material track: the part below the handle (from the minimum) in the
    // primary colour, the rest in a muted tone. For a vertical slider Qt calls
    // the part below the handle the add-page.
    return QStringLiteral(R"(
QSlider { border: 2px solid transparent; border-radius: 6px; }
QSlider:focus { border-color: %4; }
QSlider::groove:vertical { width: 4px; background: %2; border-radius: 2px; }
QSlider::add-page:vertical { width: 4px; background: %1; border-radius: 2px; }
QSlider::sub-page:vertical { width: 4px; background: %2; border-radius: 2px; }
QSlider::handle:vertical { background: %1; height: 16px; margin: 0 -6px; border-radius: 8px; }
QSlider::handle:vertical:hover { background: %3; }
)")
        .arg(theme::primary.name(), theme::secondaryContainer.name(),
             theme::onPrimaryContainer.name(), theme::onSurface.name());
}

// Rounds to the nearest whole number with halves going up: 2.5 gives 3 and -2.5 gives -2, where
// std::lround would give -3.
int roundHalfUp(double value) {
    return static_cast<int>(std::floor(value + 0.5));
}

// A small on/off button of the sidebar; Tab reaches it and shows a ring.
QAbstractButton* toggle(const QString& name, const QString& text, const QString& tooltip,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(theme::textFont(10));
    // The focused style trades one pixel of padding for one of border (1+2 becomes 2+1), so the
    // button's outer size stays the same when Tab reaches it.
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: 1px solid %2; border-radius: 4px; "
                       "padding: 2px; } QToolButton:checked { color: %3; background: %4; } "
                       "QToolButton:focus { border: 2px solid %1; padding: 1px; }")
            .arg(theme::onSurface.name(), theme::divider.name(), theme::primary.name(),
                 theme::secondaryContainer.name()));
    return button;
}

// Compares with the widget's own visibility relative to its parent, which holds even while the
// sidebar itself is hidden, and calls setVisible only on a difference, so a refresh with nothing
// changed leaves the widget alone.
void setShownIfChanged(QWidget* widget, bool shown) {
    if (widget->isVisibleTo(widget->parentWidget()) != shown) {
        widget->setVisible(shown);
    }
}

} // namespace

// Builds title, value label and slider from top to bottom; every object name starts with `name`,
// so "width" gives widthSection, widthLabel, widthValue and widthSlider.
SliderSection::SliderSection(const QString& name, const QString& label, int minimum, int maximum,
                             int scale, std::function<void(double)> store, QWidget* parent)
    : QWidget(parent), scale_(scale), store_(std::move(store)) {
    setObjectName(name + QStringLiteral("Section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, gap);
    column->setSpacing(2);

    QLabel* title = smallGreyLabel(label, this);
    title->setObjectName(name + QStringLiteral("Label"));
    column->addWidget(title);

    value_ = new QLabel(this);
    value_->setObjectName(name + QStringLiteral("Value"));
    value_->setFont(theme::textFont(12));
    value_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
    value_->setAlignment(Qt::AlignHCenter);
    column->addWidget(value_);

    slider_ = new QSlider(Qt::Vertical, this);
    slider_->setObjectName(name + QStringLiteral("Slider"));
    // The slider counts in steps of 1/scale: width, 1 to 20 with scale 100, runs from 100 to 2000,
    // and an arrow key or Page Up/Down moves it by 100 steps, one whole unit.
    slider_->setRange(minimum * scale_, maximum * scale_);
    slider_->setSingleStep(scale_);
    slider_->setPageStep(scale_);
    slider_->setFixedSize(24, sliderLength);
    // Tab reaches it; the arrow keys and Page Up/Down move it.
    slider_->setFocusPolicy(Qt::TabFocus);
    slider_->setCursor(Qt::PointingHandCursor);
    slider_->setStyleSheet(sliderStyle());
    column->addWidget(slider_, 0, Qt::AlignHCenter);

    // Every position change, from mouse or keys, is divided back into units and stored at once:
    // position 1250 with scale 100 stores 12.5.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int position) { store_(static_cast<double>(position) / scale_); });
}

// Called by refresh with the value the editor holds; the label shows it rounded by roundHalfUp, so
// 7.5 reads 8, while the slider takes the finer position lround(value * scale), 750 for scale 100.
void SliderSection::showValue(double value) {
    const QString text = QString::number(roundHalfUp(value));
    if (value_->text() != text) {
        value_->setText(text);
    }
    const int position = static_cast<int>(std::lround(value * scale_));
    // QSlider clamps what it is given, so the comparison uses the clamped position; a value
    // outside the range then leaves an already clamped slider alone instead of setting it on every
    // refresh.
    if (slider_->value() != std::clamp(position, slider_->minimum(), slider_->maximum())) {
        // Blocking valueChanged keeps this display update from reaching store_, which would write
        // the value straight back into the state.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(position);
    }
}

ToolSidebar::ToolSidebar(EditorScreenState& state, QWidget* parent)
    : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("toolSidebar"));
    // The width is fixed at ToolSidebar::width, 64 pixels; only the height scrolls, as the
    // horizontal bar is off.
    setFixedWidth(width);
    setStyleSheet(
        QStringLiteral("#toolSidebar { background-color: %1; border-right: 1px solid %2; }")
            .arg(theme::surface.name(), theme::divider.name()));

    auto* outer = new QVBoxLayout(this);
    // One pixel on the right keeps the scroll area off the 1-pixel right border that the frame's
    // stylesheet draws.
    outer->setContentsMargins(0, 0, 1, 0);
    outer->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("toolSidebarScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // The viewport and the content fill no background, so the frame's surface colour shows through
    // the scroll area.
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll_);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("toolSidebarContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    colorSection_ = new QWidget(content);
    colorSection_->setObjectName(QStringLiteral("colorSection"));
    auto* colors = new QVBoxLayout(colorSection_);
    colors->setContentsMargins(0, gap, 0, 0);
    colors->setSpacing(smallGap);
    QLabel* colorLabel = smallGreyLabel(QStringLiteral("Color"), colorSection_);
    colorLabel->setObjectName(QStringLiteral("colorLabel"));
    colors->addWidget(colorLabel);
    colors->addSpacing(smallGap);
    // The lambdas below capture this pointer to the state rather than the sidebar.
    EditorScreenState* s = &state_;
    for (std::size_t index = 0; index < palette::colors.size(); ++index) {
        const palette::NamedColor& named = palette::colors[index];
        auto* dot = new ColorDot(named.value, dotDiameter, colorSection_);
        dot->setObjectName(QStringLiteral("colorDot_") + QLatin1String(named.name));
        dot->setToolTip(QLatin1String(named.name));
        // Each dot captures its own colour value; a click hands that value to chooseColor.
        connect(dot, &QAbstractButton::clicked, this,
                [s, value = named.value] { s->chooseColor(value); });
        colors->addWidget(dot, 0, Qt::AlignHCenter);
        // Kept by palette index so refresh can mark the dot whose colour is shown.
        dots_[index] = dot;
    }
    column->addWidget(colorSection_);
    column->addSpacing(gap);

    // Each setter changes the current tool's value and the selected
    // object's, as the editor decides.
    width_ = new SliderSection(
        QStringLiteral("width"), QStringLiteral("Width"), 1, 20, continuousScale,
        [s](double v) { s->setStrokeWidth(v); }, content);
    size_ = new SliderSection(
        QStringLiteral("size"), QStringLiteral("Size"), 5, 100, continuousScale,
        [s](double v) { s->setBrushSize(v); }, content);
    strength_ = new SliderSection(
        QStringLiteral("strength"), QStringLiteral("Strength"), 1, 30, continuousScale,
        [s](double v) { s->setBlurStrength(v); }, content);
    // Block uses scale 1, so its slider moves in whole steps, and the store rounds the double back
    // to an int: position 12 stores 12.
    block_ = new SliderSection(
        QStringLiteral("block"), QStringLiteral("Block"), 4, 40, 1,
        [s](double v) { s->setPixelSize(roundHalfUp(v)); }, content);
    textSize_ = new SliderSection(
        QStringLiteral("textSize"), QStringLiteral("Size"), 12, 200, continuousScale,
        [s](double v) { s->annotations().setTextSize(v); }, content);
    markerSize_ = new SliderSection(
        QStringLiteral("markerSize"), QStringLiteral("Size"), 16, 120, continuousScale,
        [s](double v) { s->annotations().setMarkerSize(v); }, content);
    highlighterWidth_ = new SliderSection(
        QStringLiteral("highlighterWidth"), QStringLiteral("Width"), 8, 60, continuousScale,
        [s](double v) { s->annotations().setHighlighterWidth(v); }, content);

    mosaic_ = toggle(QStringLiteral("mosaicToggle"), QStringLiteral("Mosaic"),
                     QStringLiteral("Fill with a mosaic of the surroundings instead of the colour"),
                     content);
    // Connected to clicked, not toggled: setChecked does not emit clicked, so refresh's setChecked
    // calls never send a value back into the annotations.
    connect(mosaic_, &QAbstractButton::clicked, this,
            [s](bool on) { s->annotations().setRedactMosaic(on); });
    column->addWidget(mosaic_, 0, Qt::AlignHCenter);
    filledHead_ = toggle(QStringLiteral("filledHeadToggle"), QStringLiteral("Filled"),
                         QStringLiteral("A filled arrowhead instead of an open one"), content);
    connect(filledHead_, &QAbstractButton::clicked, this,
            [s](bool on) { s->annotations().setArrowFilled(on); });
    column->addWidget(filledHead_, 0, Qt::AlignHCenter);
    column->addSpacing(gap);

    for (SliderSection* section :
         {width_, size_, strength_, block_, textSize_, markerSize_, highlighterWidth_}) {
        column->addWidget(section);
        // A drag of a slider changes the selected object once in history.
        connect(section->slider(), &QSlider::sliderPressed, this,
                [s] { s->annotations().beginSelectedAdjust(); });
        connect(section->slider(), &QSlider::sliderReleased, this,
                [s] { s->annotations().endSelectedAdjust(); });
    }
    column->addStretch(1);

    scroll_->setWidget(content);
    // Refresh runs on every state change and once here, so the first layout already matches the
    // current tool.
    connect(&state_, &EditorScreenState::changed, this, &ToolSidebar::refresh);
    refresh();
}

void ToolSidebar::refresh() {
    // The selected object's sections show whatever the tool: those of the
    // tool that makes its kind.
    const DrawObjectPtr selected =
        state_.annotations().editsSelection() ? state_.selectedObject() : nullptr;
    // A selection counts only while the annotations edit it; otherwise selected is null and every
    // section shows the tool's own settings.
    const ToolRow* maker = selected ? rowMaking(selected->type) : nullptr;
    // A section appears when the current tool's row or the maker's row lists it, while ofKind
    // takes its value from the selected object only when the maker's row lists it. For example,
    // with a tool whose row has no width and a selected object whose maker has one, the width
    // section shows the object's size.
    const auto shows = [&](sidebar::Section section) {
        return toolRow(state_.tool).shows(section) || (maker && maker->shows(section));
    };
    const auto ofKind = [&](sidebar::Section section) { return maker && maker->shows(section); };
    const bool redacting = shows(sidebar::mosaic);
    // The mosaic state is the selected object's when its kind has the mosaic option, else
    // annotations().redactMosaic.
    const bool mosaicOn =
        ofKind(sidebar::mosaic) ? selected->mosaic : state_.annotations().redactMosaic;
    // Any selection brings the colours back, as the dots then show the object's colour.
    setShownIfChanged(colorSection_, state_.usesColor() || selected);
    setShownIfChanged(width_, shows(sidebar::width));
    // Size and strength follow only the current tool, never the selection's maker.
    setShownIfChanged(size_, toolRow(state_.tool).shows(sidebar::size));
    setShownIfChanged(strength_, toolRow(state_.tool).shows(sidebar::strength));
    // Block also appears while the mosaic toggle is shown and on, and then shows the block size:
    // the selected object's size if its kind has a mosaic, else pixelSize.
    setShownIfChanged(block_,
                      toolRow(state_.tool).shows(sidebar::block) || (redacting && mosaicOn));
    setShownIfChanged(textSize_, shows(sidebar::textSize));
    setShownIfChanged(markerSize_, shows(sidebar::markerSize));
    setShownIfChanged(highlighterWidth_, shows(sidebar::highlighterWidth));
    setShownIfChanged(mosaic_, redacting);
    if (mosaic_->isChecked() != mosaicOn) {
        mosaic_->setChecked(mosaicOn);
    }
    setShownIfChanged(filledHead_, shows(sidebar::arrowHead));
    const bool filledOn =
        ofKind(sidebar::arrowHead) ? selected->filledHead : state_.annotations().arrowFilled;
    if (filledHead_->isChecked() != filledOn) {
        filledHead_->setChecked(filledOn);
    }

    // Only dots whose colour equals the shown colour exactly are marked; a colour outside the
    // palette marks none.
    const QRgb shownColor = selected ? selected->color : state_.color;
    for (ColorDot* dot : dots_) {
        dot->setCurrent(dot->color() == shownColor);
    }
    // Where ofKind holds, the value is read from the selected object, whose size field serves
    // width, block, marker size and highlighter width alike; size and strength always read the
    // editor's own settings.
    width_->showValue(ofKind(sidebar::width) ? selected->size : state_.strokeWidth);
    size_->showValue(state_.brushSize);
    strength_->showValue(state_.blurStrength);
    block_->showValue(ofKind(sidebar::mosaic) ? selected->size : state_.pixelSize);
    textSize_->showValue(ofKind(sidebar::textSize) ? selected->fontSize
                                                   : state_.annotations().textSize);
    markerSize_->showValue(ofKind(sidebar::markerSize) ? selected->size
                                                       : state_.annotations().markerSize);
    highlighterWidth_->showValue(
        ofKind(sidebar::highlighterWidth) ? selected->size : state_.annotations().highlighterWidth);
}

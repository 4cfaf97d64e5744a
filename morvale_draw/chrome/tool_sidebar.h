#pragma once

#include <QFrame>
#include <array>
#include <functional>

class ColorDot;
class EditorScreenState;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QSlider;

// One labelled vertical slider of the sidebar: its name, the current value as
// a whole number, and a 100-pixel slider with the minimum at the bottom.
class SliderSection : public QWidget {
    Q_OBJECT
public:
    // `scale` slider steps make one unit of the field: 1 for whole numbers,
    // more for a field that takes any value in its range.
    SliderSection(const QString& name, const QString& label, int minimum, int maximum, int scale,
                  std::function<void(double)> store, QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    QLabel* valueLabel() const { return value_; }
    // Shows the field's value without storing it back.
    void showValue(double value);

private:
    QLabel* value_ = nullptr;
    QSlider* slider_ = nullptr;
    int scale_;
    std::function<void(double)> store_;
};

// The 64-pixel column of settings for the current tool.
class ToolSidebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 64;
    static constexpr int dotDiameter = 28;

    explicit ToolSidebar(EditorScreenState& state, QWidget* parent = nullptr);

    QWidget* colorSection() const { return colorSection_; }
    SliderSection* widthSection() const { return width_; }
    SliderSection* sizeSection() const { return size_; }
    SliderSection* strengthSection() const { return strength_; }
    SliderSection* blockSection() const { return block_; }
    SliderSection* textSizeSection() const { return textSize_; }
    SliderSection* markerSizeSection() const { return markerSize_; }
    SliderSection* highlighterWidthSection() const { return highlighterWidth_; }
    QAbstractButton* mosaicToggle() const { return mosaic_; }
    QAbstractButton* filledHeadToggle() const { return filledHead_; }

private:
    void refresh();

    EditorScreenState& state_;
    QScrollArea* scroll_ = nullptr;
    QWidget* colorSection_ = nullptr;
    std::array<ColorDot*, 6> dots_{};
    SliderSection* width_ = nullptr;
    SliderSection* size_ = nullptr;
    SliderSection* strength_ = nullptr;
    SliderSection* block_ = nullptr;
    SliderSection* textSize_ = nullptr;
    SliderSection* markerSize_ = nullptr;
    SliderSection* highlighterWidth_ = nullptr;
    QAbstractButton* mosaic_ = nullptr;
    QAbstractButton* filledHead_ = nullptr;
};

#pragma once

#include <QAbstractButton>
#include <QRgb>

// A round palette swatch. The swatch of the current colour wears a wide blue
// ring, every other one a thin grey ring. Tab reaches it: a light ring
// around it shows the keyboard is there, and Space chooses it.
class ColorDot : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool current READ isCurrent)
public:
    ColorDot(QRgb color, int diameter, QWidget* parent = nullptr);

    QRgb color() const { return color_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);

    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRgb color_;
    int diameter_;
    bool current_ = false;
};

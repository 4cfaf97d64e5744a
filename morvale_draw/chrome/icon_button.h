#pragma once

#include <QAbstractButton>
#include <QColor>

// A Material icon button: a glyph of the icon font in a square box, a round
// hover and press layer, dimmed when disabled. With a text it becomes a small
// text button with the icon in front of the label. Tab reaches it (a ring
// shows it has the keyboard, Space presses it); a click leaves the keyboard
// with the canvas.
class IconButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString glyph READ glyph)
    Q_PROPERTY(bool active READ isActive)
    Q_PROPERTY(bool outlined READ isOutlined)
public:
    IconButton(QString glyph, int iconPixels, int boxPixels, QWidget* parent = nullptr);

    QString glyph() const { return glyph_; }
    // Draw the glyph from the outlined icon set.
    bool isOutlined() const { return outlined_; }
    void setOutlined(bool outlined);
    // The look of the chosen tool: tinted background, border and icon.
    bool isActive() const { return active_; }
    void setActive(bool active);
    // The colour of the icon and label while enabled and not active.
    void setContentColor(QColor color);
    // The pixel size of the label, for buttons that have one.
    void setLabelPixels(int pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QFont glyphFont() const;

    QString glyph_;
    int iconPixels_;
    int boxPixels_;
    int labelPixels_ = 10;
    bool outlined_ = false;
    bool active_ = false;
    QColor contentColor_;
};

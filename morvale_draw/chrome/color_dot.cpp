#include "chrome/color_dot.h"

#include "chrome/theme.h"
#include "core/palette.h"

#include <QPainter>

namespace {
constexpr double currentRing = 3;
constexpr double otherRing = 1;
// The keyboard's ring along the box's edge, and the gap inside it.
constexpr double focusRing = 2;
constexpr double focusGap = 2;
} // namespace

ColorDot::ColorDot(QRgb color, int diameter, QWidget* parent)
    : QAbstractButton(parent), color_(color), diameter_(diameter) {
    setFixedSize(diameter_, diameter_);
    // Tab reaches it; Space chooses it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void ColorDot::setCurrent(bool current) {
    if (current_ != current) {
        current_ = current;
        update();
    }
}

void ColorDot::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    update();
}

void ColorDot::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    update();
}

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double ring = current_ ? currentRing : otherRing;
    // The ring lies inside the dot's box, over the edge of the fill.
    QRectF box(0, 0, diameter_, diameter_);
    if (hasFocus()) {
        // The keyboard is here: a light ring around a slightly smaller dot.
        painter.setPen(QPen(theme::onSurface, focusRing));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(
            box.adjusted(focusRing / 2, focusRing / 2, -focusRing / 2, -focusRing / 2));
        const double inset = focusRing + focusGap;
        box.adjust(inset, inset, -inset, -inset);
    }
    const QRectF circle = box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
    painter.setBrush(QColor::fromRgba(color_));
    painter.setPen(QPen(current_ ? QColor::fromRgba(palette::blue) : theme::ring, ring));
    painter.drawEllipse(circle);
}

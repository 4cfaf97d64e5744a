#include "chrome/color_dot.h"

#include "chrome/theme.h"
#include "core/palette.h"

#include <QPainter>

namespace {
constexpr double currentRing = 3;
constexpr double otherRing = 1;
} // namespace

ColorDot::ColorDot(QRgb color, int diameter, QWidget* parent)
    : QAbstractButton(parent), color_(color), diameter_(diameter) {
    setFixedSize(diameter_, diameter_);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void ColorDot::setCurrent(bool current) {
    if (current_ != current) {
        current_ = current;
        update();
    }
}

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double ring = current_ ? currentRing : otherRing;
    // The ring lies inside the dot's box, over the edge of the fill.
    const QRectF circle =
        QRectF(0, 0, diameter_, diameter_).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
    painter.setBrush(QColor::fromRgba(color_));
    painter.setPen(QPen(current_ ? QColor::fromRgba(palette::blue) : theme::ring, ring));
    painter.drawEllipse(circle);
}

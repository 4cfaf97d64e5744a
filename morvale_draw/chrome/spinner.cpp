/*
 * Draws an indeterminate spinner from elapsed time. A 16 ms timer only asks for repaints while the
 * widget is shown. Each paint works out the arc's length and angle from the clock, so a late frame
 * does not slow the motion. A left-button release inside the box emits clicked.
 */
#include "chrome/spinner.h"

#include "chrome/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace {
constexpr int frameMilliseconds = 16;
// One grow-and-shrink cycle of the arc, and one turn of the whole indicator.
constexpr double cycleSeconds = 1.333;
constexpr double turnSeconds = 1.568;
constexpr double strokeWidth = 2.5;
} // namespace

Spinner::Spinner(int boxPixels, int diameter, QWidget* parent)
    : QWidget(parent), boxPixels_(boxPixels), diameter_(diameter) {
    setFixedSize(boxPixels_, boxPixels_);
    timer_.setInterval(frameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The clock restarts on each show, so the animation always begins at phase zero.
    clock_.start();
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void Spinner::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from reaching the parent.
    event->accept();
}

void Spinner::mouseReleaseEvent(QMouseEvent* event) {
    // A release dragged outside the box does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    event->accept();
}

void Spinner::paintEvent(QPaintEvent*) {
    // Before the first show the clock is invalid, and the arc is drawn at time zero.
    const double seconds = clock_.isValid() ? clock_.elapsed() / 1000.0 : 0.0;
    // The arc's head runs ahead while it grows, then its tail catches up.
    const double phase = std::fmod(seconds, cycleSeconds) / cycleSeconds;
    // ease runs 0 to 1 and back to 0 over a cycle. At phase 0.25, ease is 0.5 and the sweep is 145
    // degrees; at phase 0.5, ease is 1 and the sweep is 270.
    const double ease = (1 - std::cos(phase * 2 * std::numbers::pi)) / 2;
    const double sweepDegrees = 20 + 250 * ease;
    const double rotation = std::fmod(seconds / turnSeconds, 1.0) * 360 + phase * 270;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(theme::primary, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double inset = strokeWidth / 2;
    // The circle is centred in the box and inset by half the stroke, so the stroke stays inside
    // the diameter. For box 24 and diameter 20, the origin is 3.25 and the size is 17.5.
    const QRectF circle((boxPixels_ - diameter_) / 2.0 + inset,
                        (boxPixels_ - diameter_) / 2.0 + inset, diameter_ - strokeWidth,
                        diameter_ - strokeWidth);
    // Qt angles are in sixteenths of a degree, counter-clockwise; spin clockwise.
    painter.drawArc(circle, static_cast<int>(-rotation * 16), static_cast<int>(-sweepDegrees * 16));
}

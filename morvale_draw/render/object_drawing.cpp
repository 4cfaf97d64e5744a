/*
 * Font, single-line text and arrowhead geometry shared by the canvas painter and the burn-in path,
 * so both produce the same glyphs and barbs; text is placed by its top-left corner and the barbs
 * follow the shaft's direction.
 */
#include "render/object_drawing.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

QFont textObjectFont(double pixelSize) {
    QFont font = QGuiApplication::font();
    // Rounded to the nearest whole pixel and never below 1: 0.4 gives 1 and 47.6 gives 48.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(QFont::Bold);
    return font;
}

void drawTextObject(QPainter& painter, QPointF topLeft, const QString& text, const QColor& color,
                    double pixelSize) {
    // Saved and restored so the caller's font, pen and brush come back unchanged.
    painter.save();
    painter.setFont(textObjectFont(pixelSize));
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    const QFontMetricsF metrics(painter.font());
    // drawText takes a baseline point, so the top-left corner is moved down by the ascent.
    painter.drawText(topLeft + QPointF(0, metrics.ascent()), text);
    painter.restore();
}

double arrowheadLength(double width) {
    // A negative width counts as 0, so the barbs are never shorter than 10.
    return 10.0 + 5.0 * std::max(width, 0.0);
}

std::pair<QPointF, QPointF> arrowBarbs(QPointF tail, QPointF tip, double width) {
    // For tail (0, 0), tip (10, 0) and width 2: theta is 0 and length is 20, so the barbs end near
    // (−7.55, 9.59) and (−7.55, −9.59).
    const double theta = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
    const double length = arrowheadLength(width);
    const QPointF b1(tip.x() - length * std::cos(theta - 0.5),
                     tip.y() - length * std::sin(theta - 0.5));
    const QPointF b2(tip.x() - length * std::cos(theta + 0.5),
                     tip.y() - length * std::sin(theta + 0.5));
    return {b1, b2};
}

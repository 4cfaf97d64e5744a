#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <utility>

class QPainter;
class QColor;

// Text objects are painted and burnt in with this font: the default family at
// 48 pixels, bold, so what is saved looks like what was seen.
QFont textObjectFont();

// Draws one line of text with its top-left corner at topLeft, no width limit.
void drawTextObject(QPainter& painter, QPointF topLeft, const QString& text, const QColor& color);

// The two barb ends of an open arrowhead at tip, for a shaft from tail to tip
// drawn with width w: each barb is max(5w, 15) long and 0.5 rad off the shaft.
std::pair<QPointF, QPointF> arrowBarbs(QPointF tail, QPointF tip, double width);

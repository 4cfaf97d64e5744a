#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <utility>

class QPainter;
class QColor;

// Text objects are painted and burnt in with this font: the default family at
// 48 pixels (or the text's own size), bold, so what is saved looks like
// what was seen.
QFont textObjectFont(double pixelSize = 48.0);

// Draws one line of text with its top-left corner at topLeft, no width limit.
void drawTextObject(QPainter& painter, QPointF topLeft, const QString& text, const QColor& color,
                    double pixelSize = 48.0);

// How long an arrowhead's barbs are for a shaft of width w: 10 + 5w, so that
// the head grows with every step of the width and stays plain beside a
// thick shaft or in a small copy of the picture.
double arrowheadLength(double width);

// The two barb ends of an arrowhead at tip, for a shaft from tail to tip
// drawn with width w: each barb is arrowheadLength(w) long and 0.5 rad off
// the shaft. An open head strokes them; a filled head fills the triangle of
// tip and barb ends.
std::pair<QPointF, QPointF> arrowBarbs(QPointF tail, QPointF tip, double width);

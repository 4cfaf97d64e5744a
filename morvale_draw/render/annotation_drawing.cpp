/*
 * Draws annotation objects with a QPainter and builds the block images of mosaic redactions.
 * drawAnnotation looks up each kind's draw function in the kind table and wraps it in
 * save/restore, so the composition modes, clips and hints the per-kind drawers set do not carry
 * over to the next object. mosaicFrom makes every mosaic and reads only pixels just outside the
 * redaction's area. redactionMosaic feeds it the background directly. ShownRedactions feeds it
 * pixels as the other redactions show them, making mosaics lazily in list order and caching each
 * one.
 */
#include "render/annotation_drawing.h"

#include "core/geometry.h"
#include "render/object_kind_drawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace {

// Round caps and joins keep thick ellipse and pen outlines without spikes, and make a one-point
// stroke a dot.
QPen roundPen(const QColor& color, double width) {
    QPen pen(color);
    pen.setWidthF(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Each edge is rounded on its own, so the ellipse outline and the redaction area sit on
// whole-pixel edges.
QRectF roundedBox(QPointF a, QPointF b) {
    const Edges box = Edges::fromPoints(a, b);
    return QRectF(QPointF(roundHalfAway(box.left), roundHalfAway(box.top)),
                  QPointF(roundHalfAway(box.right), roundHalfAway(box.bottom)));
}

void drawMarker(QPainter& painter, const DrawObject& object) {
    const double radius = object.size / 2;
    // Smooth in saved pictures too, like the number in it: an aliased disc
    // this small looks lumpy, and Qt places its edge half a pixel off.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(object.color));
    painter.drawEllipse(object.start, radius, radius);

    const QString label = QString::number(object.number);
    // Two digits and more get a smaller font so they stay inside the disc.
    const double share = label.size() <= 1 ? 0.6 : label.size() == 2 ? 0.48 : 0.36;
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, roundHalfAway(object.size * share)));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(markerNumberColor(object.color));
    painter.setBrush(Qt::NoBrush);
    // The text box is the disc's bounding square, so AlignCenter centres the number on
    // object.start.
    const QRectF box(object.start - QPointF(radius, radius), QSizeF(object.size, object.size));
    painter.drawText(box, Qt::AlignCenter, label);
}

void drawStroke(QPainter& painter, const DrawObject& object) {
    if (object.points.empty()) {
        return;
    }
    painter.setPen(roundPen(QColor::fromRgba(object.color), object.size));
    painter.setBrush(Qt::NoBrush);
    if (object.type == ObjectType::highlighter) {
        // Multiplying keeps what is under it: white turns the ink's colour,
        // black text stays black. One path, so crossings do not darken.
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    }
    // A single point gives no path to stroke; drawPoint with the round pen paints a dot the pen's
    // width across.
    if (object.points.size() == 1) {
        painter.drawPoint(object.points.front());
        return;
    }
    // The outline is cached on the object and rebuilt only when the width or the points differ
    // from the ones it was made from.
    DrawObject::StrokeOutline& cached = object.strokeOutline;
    if (cached.width != object.size || cached.points != object.points) {
        QPainterPathStroker stroker(painter.pen());
        cached.outline = stroker.createStroke(smoothedStroke(object.points));
        cached.points = object.points;
        cached.width = object.size;
    }
    // Filling the stroked outline instead of stroking the path paints each pixel once, which is
    // what keeps a highlighter's multiply even where the stroke crosses itself.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(object.color));
    painter.drawPath(cached.outline);
}

void drawRedaction(QPainter& painter, const DrawObject& object, const QImage& mosaic) {
    const QRect area = redactionArea(object);
    if (area.isEmpty()) {
        return;
    }
    // Whole pixels, fully opaque: nothing under the area may show through.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A solid redaction forces alpha to 255, so a translucent chosen colour still hides everything
    // under it.
    if (!object.mosaic) {
        QColor fill = QColor::fromRgba(object.color);
        fill.setAlpha(255);
        painter.fillRect(area, fill);
        return;
    }
    // A mosaic redaction given no mosaic image, as mosaicOf returns when the background is null,
    // is filled with mid grey.
    if (mosaic.isNull()) {
        painter.fillRect(area, QColor(128, 128, 128));
        return;
    }
    const int block = redactionBlock(object);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Each mosaic pixel is stretched to a block-sized square. When the area is not a multiple of
    // the block, the grid runs past the area and the clip trims the last row and column. With
    // smooth transforms off, the blocks keep hard edges.
    painter.setClipRect(area, Qt::IntersectClip);
    const QRect grid(area.topLeft(), QSize(mosaic.width() * block, mosaic.height() * block));
    painter.drawImage(grid, mosaic);
}

} // namespace

// A kind whose table row has no draw function draws nothing.
void drawAnnotation(QPainter& painter, const DrawObject& object, const QImage& mosaic) {
    if (const auto draw = kindDrawing(object.type).draw) {
        painter.save();
        draw(painter, object, mosaic);
        painter.restore();
    }
}

void drawEllipseObject(QPainter& painter, const DrawObject& object, const QImage&) {
    painter.setPen(roundPen(QColor::fromRgba(object.color), object.size));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(roundedBox(object.start, object.end));
}

void drawMarkerObject(QPainter& painter, const DrawObject& object, const QImage&) {
    drawMarker(painter, object);
}

void drawStrokeObject(QPainter& painter, const DrawObject& object, const QImage&) {
    drawStroke(painter, object);
}

void drawRedactionObject(QPainter& painter, const DrawObject& object, const QImage& mosaic) {
    drawRedaction(painter, object, mosaic);
}

// The integer casts lose nothing, since roundedBox has already put every edge on a whole number.
QRect redactionArea(const DrawObject& object) {
    const QRectF box = roundedBox(object.start, object.end);
    return QRect(QPoint(static_cast<int>(box.left()), static_cast<int>(box.top())),
                 QSize(static_cast<int>(box.width()), static_cast<int>(box.height())));
}

int redactionBlock(const DrawObject& object) {
    return std::max(4, roundHalfAway(object.size));
}

namespace {

// The mosaic of `area` in a picture of `picture` size whose pixels outside
// the area `pixelAt` gives.
template <typename PixelAt>
QImage mosaicFrom(QSize picture, QRect area, int block, const PixelAt& pixelAt) {
    // Clamping the block to at least 1 keeps the column and row counts from dividing by zero.
    block = std::max(1, block);
    if (area.isEmpty()) {
        return {};
    }
    // Ceiling division, so a partial block still gets a cell: an area 10 wide with block 4 gives
    // (10 + 3) / 4 = 3 columns, the last covering 2 pixels.
    const int columns = (area.width() + block - 1) / block;
    const int rows = (area.height() + block - 1) / block;
    QImage blocks(columns, rows, QImage::Format_RGB32);
    // Cells lying wholly outside the picture keep this grey.
    blocks.fill(QColor(128, 128, 128));
    const QRect inside = area.intersected(QRect(QPoint(0, 0), picture));
    if (inside.isEmpty()) {
        return blocks;
    }
    // The sides whose outer neighbours lie in the picture.
    const bool hasLeft = inside.left() > 0;
    // QRect::right() is the last pixel column, so the neighbour on the right is right() + 1, and
    // it must be less than the width to exist.
    const bool hasRight = inside.right() + 1 < picture.width();
    const bool hasTop = inside.top() > 0;
    const bool hasBottom = inside.bottom() + 1 < picture.height();
    // When the area covers the whole picture there is nothing outside it to sample, so every block
    // stays grey.
    if (!hasLeft && !hasRight && !hasTop && !hasBottom) {
        return blocks;
    }

    // Averages `count` pixels stepping by (dx, dy) from (x0, y0). Adding n / 2 before dividing
    // rounds to the nearest value.
    auto mean = [&](int x0, int y0, int dx, int dy, int count) {
        long long r = 0, g = 0, b = 0;
        for (int i = 0; i < count; ++i) {
            const QRgb pixel = pixelAt(x0 + dx * i, y0 + dy * i);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
        }
        const long long n = std::max(count, 1);
        return qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
    };

    for (int row = 0; row < rows; ++row) {
        auto* line = reinterpret_cast<QRgb*>(blocks.scanLine(row));
        for (int column = 0; column < columns; ++column) {
            const QRect cell =
                QRect(area.left() + column * block, area.top() + row * block, block, block)
                    .intersected(inside);
            if (cell.isEmpty()) {
                continue;
            }
            // The cell's centre is measured to each side that has neighbours. Sides without
            // neighbours get a huge distance so they never win, and ties go to left, then right,
            // top, bottom.
            const double cx = cell.left() + cell.width() / 2.0;
            const double cy = cell.top() + cell.height() / 2.0;
            constexpr double none = 1e300;
            const double toLeft = hasLeft ? cx - inside.left() : none;
            const double toRight = hasRight ? inside.right() + 1 - cx : none;
            const double toTop = hasTop ? cy - inside.top() : none;
            const double toBottom = hasBottom ? inside.bottom() + 1 - cy : none;
            const double nearest = std::min({toLeft, toRight, toTop, toBottom});
            if (nearest == toLeft) {
                // This samples the column just left of `inside`, over the cell's own rows, so no
                // pixel inside the area is read.
                line[column] = mean(inside.left() - 1, cell.top(), 0, 1, cell.height());
            } else if (nearest == toRight) {
                line[column] = mean(inside.right() + 1, cell.top(), 0, 1, cell.height());
            } else if (nearest == toTop) {
                line[column] = mean(cell.left(), inside.top() - 1, 1, 0, cell.width());
            } else {
                line[column] = mean(cell.left(), inside.bottom() + 1, 1, 0, cell.width());
            }
        }
    }
    return blocks;
}

// Stands for a mosaic that is not made yet or has nothing around it.
constexpr QRgb mosaicGrey = 0xFF808080;

} // namespace

QImage redactionMosaic(const QImage& background, QRect area, int block) {
    return mosaicFrom(background.size(), area, block,
                      [&](int x, int y) { return background.pixel(x, y); });
}

// Only redact objects are kept, each with its area. Each slot in mosaics_ starts empty and is
// filled on first use.
ShownRedactions::ShownRedactions(const QImage& background, const ObjectList& objects)
    : background_(background) {
    for (const DrawObjectPtr& object : objects) {
        if (object->type == ObjectType::redact) {
            redactions_.push_back(object.get());
            areas_.push_back(redactionArea(*object));
        }
    }
    mosaics_.resize(redactions_.size());
}

QImage ShownRedactions::mosaicOf(const DrawObject& object) const {
    if (object.type != ObjectType::redact || !object.mosaic || background_.isNull()) {
        return {};
    }
    // An object not in the list gets index redactions_.size(). Every listed redaction then has a
    // lower index, so shownAround uses their mosaics, as if the new object lay on top.
    const auto found = std::find(redactions_.begin(), redactions_.end(), &object);
    if (found == redactions_.end()) {
        return makeMosaic(object, redactions_.size());
    }
    return mosaicAt(std::size_t(found - redactions_.begin()));
}

const QImage& ShownRedactions::mosaicAt(std::size_t index) const {
    // A mosaic is made at most once. Making it can reach mosaicAt again through shownAround, but
    // only for lower indices, so the recursion ends.
    std::optional<QImage>& made = mosaics_[index];
    if (!made) {
        made = makeMosaic(*redactions_[index], index);
    }
    return *made;
}

QImage ShownRedactions::makeMosaic(const DrawObject& object, std::size_t index) const {
    return mosaicFrom(background_.size(), redactionArea(object), redactionBlock(object),
                      [&](int x, int y) { return shownAround(x, y, index); });
}

QRgb ShownRedactions::shownAround(int x, int y, std::size_t index) const {
    // The topmost redaction over the pixel decides what it shows.
    for (std::size_t k = redactions_.size(); k-- > 0;) {
        if (k == index || !areas_[k].contains(x, y)) {
            continue;
        }
        const DrawObject& cover = *redactions_[k];
        if (!cover.mosaic) {
            // A solid cover shows its colour, made opaque.
            return cover.color | 0xFF000000u;
        }
        // A mosaic later in the list than the one being made is not made yet.
        if (k > index) {
            return mosaicGrey; // not made yet
        }
        const QImage& mosaic = mosaicAt(k);
        if (mosaic.isNull()) {
            return mosaicGrey;
        }
        const int block = redactionBlock(cover);
        // The pixel's offset within the cover's area, divided by the cover's block, picks the
        // block colour it shows.
        return mosaic.pixel((x - areas_[k].left()) / block, (y - areas_[k].top()) / block);
    }
    // No redaction covers the pixel, so the background shows through.
    return background_.pixel(x, y);
}

QColor markerNumberColor(QRgb fill) {
    // Weighted sum of the channels on a 0–255 scale: above 150 the fill counts as light and gets
    // black digits.
    const double luminance = 0.299 * qRed(fill) + 0.587 * qGreen(fill) + 0.114 * qBlue(fill);
    return luminance > 150 ? QColor(Qt::black) : QColor(Qt::white);
}

QPainterPath smoothedStroke(const std::vector<QPointF>& points) {
    QPainterPath path;
    if (points.empty()) {
        return path;
    }
    path.moveTo(points.front());
    if (points.size() == 2) {
        path.lineTo(points.back());
        return path;
    }
    // Each interior point is a control point and each curve ends at the midpoint to the next
    // point. With points A, B, C this gives moveTo A, quadTo(B, (B + C) / 2), lineTo C. A single
    // point leaves only the moveTo.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
    }
    path.lineTo(points.back());
    return path;
}

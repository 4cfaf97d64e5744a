#include "core/draw_object.h"

#include "core/annotation_geometry.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "raster/object_picture.h"

#include <algorithm>
#include <cmath>

qint64 nextObjectId = 1;

namespace {

qint64 takeObjectId() {
    return nextObjectId++;
}

// Labels and texts are cut by UTF-16 code units, which QString counts.
QString cutTo20(const QString& text) {
    constexpr qsizetype limit = 20;
    if (text.size() > limit) {
        return text.left(limit) + QStringLiteral("...");
    }
    return text;
}

} // namespace

DrawObject::DrawObject(ObjectType type, QPointF start, QPointF end, QRgb color, double size,
                       QString text, std::optional<QByteArray> imageBytes)
    : id(takeObjectId()), type(type), start(start), end(end), color(color), size(size),
      text(std::move(text)), imageBytes(std::move(imageBytes)) {}

Edges DrawObject::boundingRect() const {
    const Edges spanned = Edges::fromPoints(start, end);
    switch (type) {
    case ObjectType::line:
    case ObjectType::arrow:
        return spanned.grown(size + 10);
    case ObjectType::rectangle:
        return spanned.grown(size);
    case ObjectType::text: {
        // 24 pixels a character and a 56-pixel line at 48 px, scaled with the font.
        const double scale = fontSize / 48.0;
        const double width = std::max(static_cast<double>(text.size()) * 24.0, 48.0) * scale;
        return {start.x(), start.y(), start.x() + width, start.y() + 56.0 * scale};
    }
    case ObjectType::image:
    case ObjectType::redact:
        return spanned;
    case ObjectType::ellipse:
        return spanned.grown(size);
    case ObjectType::marker: {
        const double radius = size / 2;
        return {start.x() - radius, start.y() - radius, start.x() + radius, start.y() + radius};
    }
    case ObjectType::highlighter:
    case ObjectType::pen:
        return boundsOfPoints(points).grown(size / 2 + 4);
    }
    return spanned;
}

bool DrawObject::hitTest(QPointF p) const {
    const double t = size + 8;
    switch (type) {
    case ObjectType::line:
    case ObjectType::arrow:
        return distanceToSegment(p, start, end) < t;
    case ObjectType::rectangle: {
        const Edges r = Edges::fromPoints(start, end);
        const bool inVerticalBand = r.top - t <= p.y() && p.y() <= r.bottom + t;
        const bool inHorizontalBand = r.left - t <= p.x() && p.x() <= r.right + t;
        return (std::abs(p.x() - r.left) < t && inVerticalBand) ||
               (std::abs(p.x() - r.right) < t && inVerticalBand) ||
               (std::abs(p.y() - r.top) < t && inHorizontalBand) ||
               (std::abs(p.y() - r.bottom) < t && inHorizontalBand);
    }
    case ObjectType::text:
    case ObjectType::image:
    case ObjectType::redact: {
        const Edges box = boundingRect();
        return box.left <= p.x() && p.x() < box.right && box.top <= p.y() && p.y() < box.bottom;
    }
    case ObjectType::ellipse:
        // Like the rectangle, only the outline is hit.
        return distanceToEllipseOutline(p, Edges::fromPoints(start, end)) < t;
    case ObjectType::marker:
        return distance(p, start) <= size / 2;
    case ObjectType::highlighter:
    case ObjectType::pen:
        return distanceToPolyline(p, points) < size / 2 + 8;
    }
    return false;
}

void DrawObject::move(QPointF delta) {
    start += delta;
    end += delta;
    for (QPointF& point : points) {
        point += delta;
    }
}

std::shared_ptr<DrawObject> DrawObject::clone() const {
    auto copy = std::make_shared<DrawObject>(type, start, end, color, size, text, imageBytes);
    copy->points = points;
    copy->number = number;
    copy->fontSize = fontSize;
    copy->mosaic = mosaic;
    return copy;
}

QString DrawObject::autoName() const {
    switch (type) {
    case ObjectType::line:
        return colorName(color) + QStringLiteral(" Line");
    case ObjectType::arrow:
        return colorName(color) + QStringLiteral(" Arrow");
    case ObjectType::rectangle:
        return colorName(color) + QStringLiteral(" Rectangle");
    case ObjectType::text:
        return QStringLiteral("Text: ") + cutTo20(text);
    case ObjectType::image:
        return QStringLiteral("Image: ") +
               cutTo20(text.isEmpty() ? QStringLiteral("AI Image") : text);
    case ObjectType::ellipse:
        return colorName(color) + QStringLiteral(" Ellipse");
    case ObjectType::marker:
        return QStringLiteral("Marker %1").arg(number);
    case ObjectType::highlighter:
        return colorName(color) + QStringLiteral(" Highlighter");
    case ObjectType::pen:
        return colorName(color) + QStringLiteral(" Pen");
    case ObjectType::redact:
        return mosaic ? QStringLiteral("Redaction (mosaic)") : QStringLiteral("Redaction");
    }
    return {};
}

QImage DrawObject::getUiImage() {
    if (!uiImage.isNull()) {
        return uiImage;
    }
    if (!imageBytes) {
        return {};
    }
    // The editor's own decoder and pixel limit: every picture it took in
    // decodes again, however large.
    QString failure;
    QImage decoded = decodeObjectPicture(*imageBytes, &failure);
    if (decoded.isNull()) {
        throw EditorError(failure);
    }
    uiImage = std::move(decoded);
    return uiImage;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double lengthSquared = std::max(d.x() * d.x() + d.y() * d.y(), 0.0001);
    double u = ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / lengthSquared;
    u = std::clamp(u, 0.0, 1.0);
    return distance(p, a + d * u);
}

QString colorName(QRgb color) {
    for (const auto& named : palette::colors) {
        if (named.value == color) {
            return QString::fromLatin1(named.name);
        }
    }
    return QStringLiteral("#") +
           QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).right(6).toLower();
}

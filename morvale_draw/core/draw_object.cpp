/*
 * Holds a drawn object's data and passes its per-kind behaviour (bounds, hit test, move, name) to
 * the kind row looked up by its type. Ids come from one process-wide counter. Embedded pictures
 * are decoded on first use and cached. Free helpers find the topmost hit object, measure a point's
 * distance to a segment, and name a colour after the palette or as hex.
 */
#include "core/draw_object.h"

#include "core/editor_error.h"
#include "core/object_kinds.h"
#include "core/palette.h"
#include "raster/object_picture.h"

#include <algorithm>
#include <atomic>
#include <cmath>

qint64 nextObjectId = 1;

namespace {

// Objects are also made on workers (an editable file's marks are read
// there), so the counter is taken atomically.
qint64 takeObjectId() {
    // fetch_add returns the old value, so the first object gets id 1 and the counter moves on to
    // 2.
    return std::atomic_ref<qint64>(nextObjectId).fetch_add(1);
}

} // namespace

DrawObject::DrawObject(ObjectType type, QPointF start, QPointF end, QRgb color, double size,
                       QString text, std::optional<QByteArray> imageBytes)
    : id(takeObjectId()), type(type), start(start), end(end), color(color), size(size),
      text(std::move(text)), imageBytes(std::move(imageBytes)) {}

Edges DrawObject::boundingRect() const {
    return kindRow(type).bounds(*this);
}

bool DrawObject::hitTest(QPointF p) const {
    return kindRow(type).hitTest(*this, p);
}

void DrawObject::move(QPointF delta) {
    kindRow(type).move(*this, delta);
}

std::shared_ptr<DrawObject> DrawObject::clone() const {
    // The constructor takes a fresh id, so the clone is a distinct object. uiImage and
    // strokeOutline are not copied, so the clone derives them again.
    auto copy = std::make_shared<DrawObject>(type, start, end, color, size, text, imageBytes);
    copy->points = points;
    copy->number = number;
    copy->fontSize = fontSize;
    copy->mosaic = mosaic;
    copy->filledHead = filledHead;
    return copy;
}

QString DrawObject::autoName() const {
    return kindRow(type).name(*this);
}

QImage DrawObject::getUiImage() {
    // Once a decode has succeeded, later calls return the cached image without decoding.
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

DrawObjectPtr topmostHit(const ObjectList& objects, QPointF point) {
    // The list is searched from its end, because later objects are painted over earlier ones.
    const auto hit =
        std::find_if(objects.rbegin(), objects.rend(),
                     [&](const DrawObjectPtr& object) { return object->hitTest(point); });
    return hit == objects.rend() ? nullptr : *hit;
}

double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    // The floor keeps a zero-length segment from dividing by zero. With a equal to b, the
    // numerator is 0, so u is 0 and the distance is measured to a.
    const double lengthSquared = std::max(d.x() * d.x() + d.y() * d.y(), 0.0001);
    // u is where p projects along the segment, clamped to its ends. For example, with a at (0,0),
    // b at (10,0) and p at (15,3), u is 150/100 = 1.5, clamped to 1, giving a distance of about
    // 5.83 to (10,0).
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
    // Padded to 8 hex digits, the value reads as AARRGGBB, and right(6) drops the alpha. For
    // example, 0xFF3366CC gives "#3366cc".
    return QStringLiteral("#") +
           QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).right(6).toLower();
}

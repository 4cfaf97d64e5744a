#include "render/canvas_layer_cache.h"

#include "render/object_kind_drawing.h"

#include <QtMath>
#include <algorithm>

namespace {

// Where the live part of the object list begins: at the object a drag is
// changing, or past the end when there is none.
std::size_t liveBegin(const ObjectList& objects, std::optional<qint64> liveObjectId) {
    if (!liveObjectId) {
        return objects.size();
    }
    const auto live =
        std::find_if(objects.begin(), objects.end(),
                     [&](const DrawObjectPtr& object) { return object->id == *liveObjectId; });
    return static_cast<std::size_t>(live - objects.begin());
}

// A mosaic redaction takes its colours from the picture just around it:
// new pixels there change the whole of it, and a mosaic that changes may in
// turn change one beside it.
QRegion withMosaicsAround(const QRegion& changed, const CanvasPainter& canvas,
                          const QTransform& transform, std::size_t end) {
    QRegion area = changed;
    std::vector<QRect> reads;
    for (std::size_t index = 0; index < end; ++index) {
        const DrawObject& object = *canvas.objects[index];
        const auto readsAround = kindDrawing(object.type).readsAround;
        const std::optional<QRect> read = readsAround ? readsAround(object) : std::nullopt;
        if (!read) {
            continue;
        }
        const QRectF around = QRectF(*read).adjusted(-1, -1, 1, 1);
        reads.push_back(transform.mapRect(around).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    std::vector<bool> taken(reads.size(), false);
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t index = 0; index < reads.size(); ++index) {
            if (!taken[index] && area.intersects(reads[index])) {
                area += reads[index];
                taken[index] = true;
                grew = true;
            }
        }
    }
    return area;
}

} // namespace

void CanvasLayerCache::invalidateArea(const QRect& viewArea) {
    if (key_ && !viewArea.isEmpty()) {
        stale_ += viewArea;
    }
}

void CanvasLayerCache::release() {
    layer_ = QImage();
    storage_ = QImage();
    key_.reset();
    stale_ = QRegion();
}

void CanvasLayerCache::paint(QPainter& target, const CanvasPainter& canvas, const Key& key) {
    const std::size_t live = liveBegin(canvas.objects, key.liveObjectId);
    const QSize device(qCeil(key.viewSize.width() * key.devicePixelRatio),
                       qCeil(key.viewSize.height() * key.devicePixelRatio));
    if (device.isEmpty()) {
        return;
    }
    const QRect view(QPoint(0, 0), key.viewSize);
    if (!key_ || !(*key_ == key) || layer_.size() != device) {
        if (layer_.size() != device) {
            resizeLayer(device);
        }
        if (layer_.isNull()) {
            // No memory for the picture: the frame is painted directly.
            release();
            target.save();
            target.setTransform(key.transform);
            canvas.paint(target, canvas.image.size());
            target.restore();
            return;
        }
        layer_.setDevicePixelRatio(key.devicePixelRatio);
        key_ = key;
        stale_ = QRegion();
        render(QRegion(view), canvas, key.transform, live, target.renderHints());
        ++wholeRenders_;
    } else if (!stale_.isEmpty()) {
        const QRegion area =
            withMosaicsAround(stale_, canvas, key.transform, live).intersected(view);
        stale_ = QRegion();
        if (!area.isEmpty()) {
            render(area, canvas, key.transform, live, target.renderHints());
            ++areaRenders_;
        }
    }

    target.save();
    target.resetTransform();
    target.setCompositionMode(QPainter::CompositionMode_SourceOver);
    target.drawImage(QPointF(0, 0), layer_);
    target.setTransform(key.transform);
    canvas.paintLive(target, canvas.image.size(), live);
    target.restore();
}

void CanvasLayerCache::resizeLayer(QSize device) {
    layer_ = QImage();
    // Kept from frame to frame, with room to grow: a new buffer of a view's
    // size costs more in page faults than drawing into the old one, and a
    // window being resized would otherwise make one at every frame.
    if (storage_.width() < device.width() || storage_.height() < device.height()) {
        constexpr int step = 256;
        const auto roomFor = [](int needed, int held) {
            return std::max(held, (needed + step - 1) / step * step);
        };
        const QSize room(roomFor(device.width(), storage_.width()),
                         roomFor(device.height(), storage_.height()));
        storage_ = QImage();
        storage_ = QImage(room, QImage::Format_ARGB32_Premultiplied);
        if (storage_.isNull()) {
            return;
        }
    }
    layer_ = QImage(storage_.bits(), device.width(), device.height(), storage_.bytesPerLine(),
                    QImage::Format_ARGB32_Premultiplied);
    // Beyond the view's last whole logical pixel nothing draws.
    layer_.fill(Qt::transparent);
}

void CanvasLayerCache::render(const QRegion& area, const CanvasPainter& canvas,
                              const QTransform& transform, std::size_t end,
                              QPainter::RenderHints hints) {
    QPainter painter(&layer_);
    painter.setRenderHints(hints);
    painter.setClipRegion(area);
    // The area is drawn from nothing, as a view draws over its background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area.boundingRect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setTransform(transform);
    canvas.paintSettled(painter, canvas.image.size(), end);
}

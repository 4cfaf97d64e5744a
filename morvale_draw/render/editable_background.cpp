#include "render/editable_background.h"

#include "render/annotation_drawing.h"
#include "render/object_kind_drawing.h"
#include "render/redaction_seal.h"

#include <QRect>
#include <algorithm>
#include <cmath>

namespace {

// The whole pixels an object may touch: what it paints, grown by its pen
// and a margin for smoothing and anti-aliasing on every side.
QRect touchedPixels(const DrawObject& object) {
    const Edges painted = kindDrawing(object.type).paintBox(object);
    const Edges held = object.boundingRect();
    const Edges box = Edges{std::min(painted.left, held.left), std::min(painted.top, held.top),
                            std::max(painted.right, held.right),
                            std::max(painted.bottom, held.bottom)}
                          .grown(std::abs(object.size) + 2);
    if (!std::isfinite(box.left) || !std::isfinite(box.right) || !std::isfinite(box.top) ||
        !std::isfinite(box.bottom)) {
        return QRect(-1'000'000'000, -1'000'000'000, 2'000'000'000, 2'000'000'000);
    }
    const auto clamp = [](double value) {
        return static_cast<int>(std::clamp(value, -1e9, 1e9));
    };
    return QRect(QPoint(clamp(std::floor(box.left)), clamp(std::floor(box.top))),
                 QPoint(clamp(std::ceil(box.right)), clamp(std::ceil(box.bottom))));
}

} // namespace

ObjectList sealForEditableFile(Raster& background, const ObjectList& objects) {
    // The last mark that some redaction above it covers: it and everything
    // below it are burnt in.
    std::ptrdiff_t lastCovered = -1;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        if (objects[index]->type == ObjectType::redact) {
            continue;
        }
        const QRect touched = touchedPixels(*objects[index]);
        for (std::size_t above = index + 1; above < objects.size(); ++above) {
            if (objects[above]->type == ObjectType::redact &&
                redactionArea(*objects[above]).intersects(touched)) {
                lastCovered = static_cast<std::ptrdiff_t>(index);
                break;
            }
        }
    }
    // A mosaic takes its colours from the background with the redactions
    // over it, never from other marks; once marks are burnt into the
    // background, a mosaic left a mark would take them from those too. So
    // when anything is burnt, every mosaic is, with what lies below it.
    if (lastCovered >= 0) {
        for (std::size_t index = objects.size(); index-- > std::size_t(lastCovered + 1);) {
            if (objects[index]->type == ObjectType::redact && objects[index]->mosaic) {
                lastCovered = static_cast<std::ptrdiff_t>(index);
                break;
            }
        }
    }
    const std::size_t burnt = static_cast<std::size_t>(lastCovered + 1);
    if (burnt > 0) {
        // Burnt as the saved picture burns them: each mosaic's colours from
        // the background and every redaction of the document over it, those
        // that stay marks included, so none reads what they hide.
        std::vector<QImage> mosaics(burnt);
        {
            const ShownRedactions around(background.image(), objects);
            for (std::size_t index = 0; index < burnt; ++index) {
                mosaics[index] = backgroundSample(around, *objects[index]);
            }
        }
        for (std::size_t index = 0; index < burnt; ++index) {
            kindDrawing(objects[index]->type).burn(background, *objects[index], mosaics[index]);
        }
    }
    ObjectList kept(objects.begin() + static_cast<std::ptrdiff_t>(burnt), objects.end());
    paintRedactionsAsShown(background, kept, QRect(0, 0, background.width(), background.height()));
    return kept;
}

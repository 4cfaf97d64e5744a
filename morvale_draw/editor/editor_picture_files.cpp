/*
 * Brings pictures into the editor from files, from raw bytes or as decoded rasters, and writes the
 * composed picture to a PNG file for dragging out. The file and byte paths decode on a worker,
 * then hand their rasters to bringInPictures, which makes the first one the document when none is
 * open and turns the rest into picture objects. Those objects are encoded on a worker, cascaded,
 * and placed together through pictureArrivals. After each await, a QPointer guard and
 * stillAttached are checked, so a state torn down meanwhile does nothing more. pictureForDragOut
 * and dragOutEnded share dragOutPath, which holds at most one temporary file at a time.
 */
#include "core/async.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "core/picture_placement.h"
#include "editor/editor_screen_state.h"
#include "files/picture_file.h"
#include "files/private_temp.h"
#include "raster/object_picture.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"

#include <algorithm>

namespace {

// What the worker made of the files: the pictures, and why the first file
// that should have been one was not.
struct ReadPictures {
    std::vector<Raster> pictures;
    std::optional<QString> failure;
};

// Decodes the paths in order and keeps every raster that decodes. Only the first failure is kept,
// and for a single file a read failure wins over a decode reason. For example, with a unreadable,
// b fine and c bad data, the result is one picture and a's failure. A file that gives neither a
// raster nor a reason is skipped silently.
ReadPictures readPictures(const QStringList& paths) {
    ReadPictures result;
    for (const QString& path : paths) {
        LoadedPicture loaded = readPictureFile(path, PictureFormat::any);
        if (loaded.decoded.raster) {
            result.pictures.push_back(std::move(*loaded.decoded.raster));
        } else if (!result.failure && loaded.readFailure) {
            result.failure = loaded.readFailure;
        } else if (!result.failure && !loaded.decoded.reason.isEmpty()) {
            result.failure = loaded.decoded.reason;
        }
    }
    return result;
}

// Each further picture of one paste sits this far (a share of the canvas's
// smaller side) below and to the right of the one before.
constexpr double cascadeShare = 0.03;

} // namespace

// Returns true once at least one picture was brought in. It throws EditorError with the first
// failure when none decoded, and returns false when the worker gave nothing, the state was
// detached, or no file gave a reason.
QCoro::Task<bool> EditorScreenState::bringInPictureFiles(QStringList paths, QString label,
                                                         std::optional<QPointF> at) {
    QPointer<EditorScreenState> guard(this);
    beginFileTask();
    auto work = [paths]() { return readPictures(paths); };
    std::optional<ReadPictures> read = co_await async::inWorker(this, work);
    // If the state was destroyed during the read, endFileTask is skipped, because there is no
    // object left to call it on.
    if (!guard) {
        co_return false;
    }
    endFileTask();
    if (!read || !stillAttached(guard)) {
        co_return false;
    }
    if (read->pictures.empty()) {
        if (read->failure) {
            throw EditorError(*read->failure);
        }
        co_return false;
    }
    co_await bringInPictures(std::move(read->pictures), label, at);
    co_return true;
}

// With no base image, the first picture becomes the document through bringInPicture and the rest
// become objects. With a base image, every picture becomes an object.
QCoro::Task<> EditorScreenState::bringInPictures(std::vector<Raster> pictures, QString label,
                                                 std::optional<QPointF> at) {
    if (pictures.empty()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    std::size_t next = 0;
    if (!baseImage) {
        // The first becomes the document, as a paste into an empty editor does.
        co_await bringInPicture(std::move(pictures.front()), label, false);
        if (!stillAttached(guard) || !baseImage) {
            co_return;
        }
        next = 1;
        if (pictures.size() == 1) {
            co_return;
        }
    }
    // The editor's own encoding of each, and the copy the canvas paints:
    // seconds for large pictures, so made in a worker. Nothing changes, and
    // history gets no entry, until all are ready.
    std::vector<QSize> sizes;
    // The sizes are taken here, before the pictures are moved into the worker's lambda. sizes[i]
    // and the worker's i-th result both count from picture next, so they line up.
    for (std::size_t index = next; index < pictures.size(); ++index) {
        sizes.emplace_back(pictures[index].width(), pictures[index].height());
    }
    // Encoding stops at the first picture that fails. The result can therefore be shorter than
    // sizes, and a failure can only be its last element.
    auto prepare = [pictures = std::move(pictures), next]() {
        std::vector<ObjectPicture> made;
        for (std::size_t index = next; index < pictures.size(); ++index) {
            made.push_back(makeObjectPicture(pictures[index]));
            if (!made.back().failure.isEmpty()) {
                break;
            }
        }
        return made;
    };
    std::optional<std::vector<ObjectPicture>> made =
        co_await async::inWorker(this, std::move(prepare));
    if (!made || !stillAttached(guard) || !baseImage) {
        co_return;
    }
    // A failed encoding throws before anything is placed, so the pictures encoded before it are
    // dropped too.
    if (!made->empty() && !made->back().failure.isEmpty()) {
        throw EditorError(made->back().failure);
    }
    const QSize canvas(baseImage->width(), baseImage->height());
    // For example, a 1920×1080 canvas gives 0.03 × 1080 = 32.4 px per step. A canvas 20 px high
    // would give 0.6, which is raised to 1.
    const double step = std::max(1.0, cascadeShare * std::min(canvas.width(), canvas.height()));
    std::vector<PictureToPlace> added;
    for (std::size_t index = 0; index < made->size(); ++index) {
        Placement placement = placeOnCanvas(canvas, sizes[index], false);
        // With a drop point, the placement is moved so that its centre lands on at. For example,
        // (0,0)–(100,50) dropped at (300,300) shifts by (250,275).
        if (at) {
            const QPointF shift = *at - (placement.start + placement.end) / 2;
            placement.start += shift;
            placement.end += shift;
        }
        // The first object stays where it was placed. The third one moves 2 × step down and to the
        // right.
        const double cascade = step * static_cast<double>(index);
        placement.start += QPointF(cascade, cascade);
        placement.end += QPointF(cascade, cascade);
        ObjectPicture& picture = (*made)[index];
        added.push_back({placement.start, placement.end, label, std::move(picture.png),
                         std::move(picture.display)});
    }
    // Every object goes to pictureArrivals in one call, and only after every encoding has
    // succeeded.
    pictureArrivals().placePictureObjects(std::move(added));
}

// Decodes the bytes on a worker. It throws when decoding gives a reason, returns false when there
// is no raster and no reason, and otherwise brings in the single picture as bringInPictures does.
QCoro::Task<bool> EditorScreenState::bringInPictureData(QByteArray bytes, QString label,
                                                        std::optional<QPointF> at) {
    QPointer<EditorScreenState> guard(this);
    auto work = [bytes]() { return decodeAnyPicture(bytes); };
    std::optional<DecodedPicture> decoded = co_await async::inWorker(this, work);
    if (!decoded || !stillAttached(guard)) {
        co_return false;
    }
    if (!decoded->raster) {
        if (!decoded->reason.isEmpty()) {
            throw EditorError(decoded->reason);
        }
        co_return false;
    }
    std::vector<Raster> pictures;
    pictures.push_back(std::move(*decoded->raster));
    co_await bringInPictures(std::move(pictures), label, at);
    co_return true;
}

EditorScreenState::DragOutPicture EditorScreenState::pictureForDragOut() {
    if (!baseImage) {
        throw EditorError(QStringLiteral("There is no picture to drag"));
    }
    // Objects are drawn into a detached copy, so baseImage itself is not drawn on. An empty PNG is
    // reported as the picture being too large for memory.
    Raster picture = baseImage->detachedCopy();
    rasterizeAllObjects(picture);
    DragOutPicture result;
    result.png = encodePng(picture);
    if (result.png.isEmpty()) {
        throw EditorError(pictureOutOfMemoryReason(picture.width(), picture.height()));
    }
    // Made before the last one goes, so that the two never share a name.
    result.path = createPrivateTempFile(QStringLiteral("morvale_drag_"), result.png);
    if (!dragOutPath.isEmpty()) {
        removeTempFile(dragOutPath);
    }
    dragOutPath = result.path;
    return result;
}

void EditorScreenState::dragOutEnded() {
    removeTempFile(dragOutPath);
    dragOutPath.clear();
}

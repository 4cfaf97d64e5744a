#include "core/async.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "core/picture_placement.h"
#include "desktop/desktop_backend.h"
#include "editor/editor_screen_state.h"
#include "files/picture_file.h"
#include "files/private_temp.h"
#include "raster/png_codec.h"

#include <QFileInfo>

QCoro::Task<> EditorScreenState::takeScreenshot() {
    if (!desktop) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const std::shared_ptr<DesktopBackend> backend = desktop;
    QString path;
    std::optional<QString> failure;
    try {
        path = createPrivateTempFile(QStringLiteral("morvale_capture_"));
        co_await backend->captureRegion(path, this);
    } catch (const EditorError& error) {
        failure = error.message();
    }
    // The capture holds the whole unredacted screen: the file goes once it
    // is read, whatever the outcome, and is never left behind.
    const TempFileRemover removeCapture(path);
    if (!stillAttached(guard)) {
        co_return;
    }
    if (failure) {
        notify(QStringLiteral("Screenshot failed: ") + *failure);
        co_return;
    }
    // A cancelled selection writes nothing into the file.
    if (QFileInfo(path).size() == 0) {
        co_return;
    }
    try {
        auto work = [path]() { return readPictureFile(path, PictureFormat::any); };
        std::optional<LoadedPicture> loaded = co_await async::inWorker(this, work);
        removeTempFile(path);
        if (!loaded || !stillAttached(guard)) {
            co_return;
        }
        if (loaded->readFailure) {
            throw EditorError(*loaded->readFailure);
        }
        DecodedPicture& picture = loaded->decoded;
        if (!picture.reason.isEmpty()) {
            // Too large, or no memory for it: the decoder's own failure.
            notify(QStringLiteral("Failed to decode screenshot: ") + picture.reason);
            co_return;
        }
        if (!picture.raster) {
            co_return;
        }
        co_await bringInPicture(std::move(*picture.raster), QStringLiteral("Screenshot"), true);
    } catch (const EditorError& error) {
        if (stillAttached(guard)) {
            notify(QStringLiteral("Screenshot failed: ") + error.message());
        }
    }
}

QCoro::Task<> EditorScreenState::bringInPicture(Raster picture, QString label, bool enlarge) {
    if (!baseImage) {
        filePath.reset();
        baseImage = std::move(picture);
        objects.clear();
        selectedId.reset();
        clearHistory();
        unsavedChanges = false;
        pendingFit = true;
        rasterDirtyArea.reset();
        co_await rebuildDisplay();
        co_return;
    }
    // The editor's own encoding, not the bytes as they came.
    QByteArray bytes = encodePng(picture);
    pushUndo();
    const Placement placement = placeOnCanvas(QSize(baseImage->width(), baseImage->height()),
                                              QSize(picture.width(), picture.height()), enlarge);
    auto object = std::make_shared<DrawObject>(ObjectType::image, placement.start, placement.end,
                                               palette::transparent, 3.0, label, std::move(bytes));
    object->getUiImage();
    objects.push_back(object);
    selectedId = object->id;
    tool = Tool::select;
    unsavedChanges = true;
    rebuild();
}

#include "core/async.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "core/picture_placement.h"
#include "desktop/desktop_backend.h"
#include "editor/capture_memory.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/user_options.h"
#include "files/picture_file.h"
#include "files/private_temp.h"
#include "raster/object_picture.h"
#include "raster/png_codec.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// Lets the desktop take a hidden window off the screen (and a compositor
// draw what was behind it) before the capture looks at the screen.
QCoro::Task<> pause(QObject* owner, int ms) {
    QPointer<QTimer> timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->start(ms);
    co_await async::signalOrDestroyed(timer.data(), &QTimer::timeout);
    delete timer.data();
}

} // namespace

QCoro::Task<> EditorScreenState::takeScreenshot() {
    QPointer<EditorScreenState> guard(this);
    // The editor's own window would cover what the user wants to capture.
    EditorUi* screen = ui();
    const bool hidden = screen && screen->hideWindowForCapture();
    if (hidden) {
        co_await pause(this, 150);
        if (!guard) {
            co_return;
        }
    }
    co_await capture(false);
    if (hidden && guard && ui() == screen) {
        screen->showWindowAfterCapture();
    }
}

QCoro::Task<EditorScreenState::CaptureOutcome> EditorScreenState::capture(bool wholeScreen,
                                                                          bool lastRegion) {
    lastCaptureFailure.clear();
    if (!desktop) {
        lastCaptureFailure = QStringLiteral("Screenshot failed: no desktop to capture");
        co_return CaptureOutcome::failed;
    }
    QPointer<EditorScreenState> guard(this);
    const std::shared_ptr<DesktopBackend> backend = desktop;
    // The screens frozen and our own selection over them, where the desktop
    // gives the screens and the window can show the selection; the whole
    // screen needs no selection at all.
    EditorUi* screen = ui();
    std::optional<QRect> repeated;
    if (lastRegion && !wholeScreen) {
        repeated = rememberedCaptureRegion();
        if (!repeated) {
            lastCaptureFailure =
                QStringLiteral("Screenshot failed: no earlier region to take again");
            notify(lastCaptureFailure);
            co_return CaptureOutcome::failed;
        }
    }
    if (wholeScreen || repeated || (screen && screen->canPickRegion())) {
        std::optional<FrozenScreens> frozen;
        try {
            frozen = co_await backend->freezeScreens(this);
        } catch (const EditorError&) {
            // The desktop's own tool below may still manage; it says why
            // when it does not.
            frozen.reset();
        }
        if (!stillAttached(guard)) {
            co_return CaptureOutcome::cancelled;
        }
        if (frozen && !frozen->empty()) {
            QRect region = frozen->bounds();
            if (repeated) {
                // The screens may have changed since: what is left of it.
                region &= *repeated;
                if (region.isEmpty()) {
                    lastCaptureFailure =
                        QStringLiteral("Screenshot failed: the earlier region is off the screen");
                    notify(lastCaptureFailure);
                    co_return CaptureOutcome::failed;
                }
            } else if (!wholeScreen) {
                EditorUi* asked = ui();
                if (!asked) {
                    co_return CaptureOutcome::cancelled;
                }
                // The pictures are shared, not copied, with the overlay.
                const std::optional<QRect> picked = co_await asked->pickRegion(*frozen);
                if (!stillAttached(guard) || !picked) {
                    co_return CaptureOutcome::cancelled;
                }
                region = *picked;
                rememberCaptureRegion(region);
            }
            QImage pixels = frozen->copy(region);
            frozen.reset();
            if (pixels.isNull()) {
                lastCaptureFailure = QStringLiteral("Screenshot failed: no memory for the picture");
                notify(lastCaptureFailure);
                co_return CaptureOutcome::failed;
            }
            co_return co_await takeCapturedPicture(Raster(std::move(pixels)));
        }
    }
    QString path;
    std::optional<QString> failure;
    try {
        path = createPrivateTempFile(QStringLiteral("morvale_capture_"));
        if (wholeScreen) {
            co_await backend->captureScreen(path, this);
        } else {
            co_await backend->captureRegion(path, this);
        }
    } catch (const EditorError& error) {
        failure = error.message();
    }
    // The capture holds the whole unredacted screen: the file goes once it
    // is read, whatever the outcome, and is never left behind.
    const TempFileRemover removeCapture(path);
    if (!stillAttached(guard)) {
        co_return CaptureOutcome::cancelled;
    }
    if (failure) {
        lastCaptureFailure = QStringLiteral("Screenshot failed: ") + *failure;
        notify(lastCaptureFailure);
        co_return CaptureOutcome::failed;
    }
    // A cancelled selection writes nothing into the file.
    if (QFileInfo(path).size() == 0) {
        co_return CaptureOutcome::cancelled;
    }
    try {
        auto work = [path]() { return readPictureFile(path, PictureFormat::any); };
        std::optional<LoadedPicture> loaded = co_await async::inWorker(this, work);
        removeTempFile(path);
        if (!loaded || !stillAttached(guard)) {
            co_return CaptureOutcome::cancelled;
        }
        if (loaded->readFailure) {
            throw EditorError(*loaded->readFailure);
        }
        DecodedPicture& picture = loaded->decoded;
        if (!picture.reason.isEmpty()) {
            // Too large, or no memory for it: the decoder's own failure.
            lastCaptureFailure = QStringLiteral("Failed to decode screenshot: ") + picture.reason;
            notify(lastCaptureFailure);
            co_return CaptureOutcome::failed;
        }
        if (!picture.raster) {
            co_return CaptureOutcome::cancelled;
        }
        co_return co_await takeCapturedPicture(std::move(*picture.raster));
    } catch (const EditorError& error) {
        if (stillAttached(guard)) {
            lastCaptureFailure = QStringLiteral("Screenshot failed: ") + error.message();
            notify(lastCaptureFailure);
        }
    }
    co_return CaptureOutcome::failed;
}

QCoro::Task<EditorScreenState::CaptureOutcome>
EditorScreenState::takeCapturedPicture(Raster picture) {
    QPointer<EditorScreenState> guard(this);
    try {
        co_await bringInPicture(std::move(picture), QStringLiteral("Screenshot"), true);
        if (stillAttached(guard) && UserOptions::load().copyCaptures) {
            co_await copyToClipboard();
        }
        co_return CaptureOutcome::captured;
    } catch (const EditorError& error) {
        if (stillAttached(guard)) {
            lastCaptureFailure = QStringLiteral("Screenshot failed: ") + error.message();
            notify(lastCaptureFailure);
        }
    }
    co_return CaptureOutcome::failed;
}

QCoro::Task<> EditorScreenState::bringInPicture(Raster picture, QString label, bool enlarge) {
    QPointer<EditorScreenState> guard(this);
    if (!baseImage) {
        filePath.reset();
        baseImage = std::move(picture);
        objects.clear();
        selectedId.reset();
        clearHistory();
        unsavedChanges = false;
        pendingFit = true;
        rasterDirtyArea.reset();
        co_await rebuildDisplayInWorker();
        co_return;
    }
    // The editor's own encoding, not the bytes as they came, and the copy
    // the canvas paints: seconds for a large picture, so made in a worker.
    // Nothing changes, and history gets no entry, until both are ready.
    auto prepare = [picture]() { return makeObjectPicture(picture); };
    std::optional<ObjectPicture> made = co_await async::inWorker(this, std::move(prepare));
    if (!made || !stillAttached(guard)) {
        co_return;
    }
    if (!made->failure.isEmpty()) {
        throw EditorError(made->failure);
    }
    if (!baseImage) {
        // The canvas went away meanwhile (New Canvas): the picture becomes
        // the document.
        co_await bringInPicture(std::move(picture), std::move(label), enlarge);
        co_return;
    }
    const Placement placement = placeOnCanvas(QSize(baseImage->width(), baseImage->height()),
                                              QSize(picture.width(), picture.height()), enlarge);
    std::vector<PictureToPlace> placed;
    placed.push_back({placement.start, placement.end, std::move(label), std::move(made->png),
                      std::move(made->display)});
    pictureArrivals().placePictureObjects(std::move(placed));
    async::releaseInWorker(std::move(picture));
}

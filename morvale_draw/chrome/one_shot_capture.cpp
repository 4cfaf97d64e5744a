/*
 * Runs a capture with no editor window, from start to exit status. start waits the requested
 * delay, or runs at once, then runs run as a detached coroutine and hands its status to
 * QCoreApplication::exit. run checks the output name and folder, gets pixels from takePicture,
 * encodes and writes them in a worker, then can put a PNG on the clipboard through the desktop
 * backend. takePicture freezes the screens and crops them to a picked, remembered or whole-screen
 * region, and falls back to takeWithTool when freezing gives nothing. Failures go through fail,
 * which prints and records status_; helpers that return no picture leave their reason in status_
 * for run to return.
 */
#include "chrome/one_shot_capture.h"

#include "chrome/capture_overlay.h"
#include "core/async.h"
#include "core/editor_error.h"
#include "core/file_io.h"
#include "desktop/desktop_backend.h"
#include "editor/capture_memory.h"
#include "files/picture_file.h"
#include "files/picture_formats.h"
#include "files/private_temp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

OneShotCapture::OneShotCapture(StartRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {}

void OneShotCapture::start() {
    auto begin = [this] {
        // finish holds a QPointer, so if the object is destroyed while the run is in flight, no
        // exit is posted for it.
        auto finish = [](QPointer<OneShotCapture> self, QCoro::Task<int> running) -> QCoro::Task<> {
            const int status = co_await std::move(running);
            if (self) {
                // Queued: a run that ends before the event loop has started
                // (a refused name) must still end the loop.
                QTimer::singleShot(0, self.data(), [status] { QCoreApplication::exit(status); });
            }
        };
        async::runDetached(finish(this, run()));
    };
    if (request_.delayMs == 0) {
        // At once, before the event loop runs: the screens are read and the
        // overlay mapped while the loop starts up.
        begin();
        return;
    }
    // With a delay, begin runs from the event loop after delayMs; the timer is tied to this, so it
    // is dropped if the object goes first.
    QTimer::singleShot(request_.delayMs, this, begin);
}

// The flush puts the message out before the exit that follows. Storing status lets a helper that
// returns no picture pass its reason up through status_, and the return value lets call sites
// write co_return fail(...).
int OneShotCapture::fail(int status, const QString& message) {
    std::fprintf(stderr, "morvale_native: %s\n", qPrintable(message));
    std::fflush(stderr);
    status_ = status;
    return status;
}

QCoro::Task<int> OneShotCapture::run() {
    // After every co_await, self is checked before members are touched; a destroyed object ends
    // the run with failed.
    QPointer<OneShotCapture> self(this);
    // A missing output becomes an empty name, which then meets the same format check as any other
    // name.
    const QString path = request_.output.value_or(QString());
    // The name and the folder are checked before the user picks anything:
    // a selection made for nothing is time lost.
    const std::optional<SaveFormat> format = saveFormatForName(path);
    if (!format) {
        co_return fail(capture_status::unsupportedFormat, unwritableNameReason(path));
    }
    // The folder of the output name; a relative name is resolved against the working directory.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir()) {
        co_return fail(capture_status::notWritten,
                       QStringLiteral("cannot write %1: the folder does not exist").arg(path));
    }
    if (!folder.isWritable()) {
        co_return fail(capture_status::notWritten,
                       QStringLiteral("cannot write %1: the folder is not writable").arg(path));
    }
    // A backend given through setDesktop is kept; otherwise one is chosen here, once per object.
    if (!desktop_) {
        desktop_ = chooseDesktopBackend();
    }
    std::optional<QImage> picture = co_await takePicture();
    if (!self) {
        co_return capture_status::failed;
    }
    // takePicture has already put cancelled or failed into status_.
    if (!picture) {
        co_return status_;
    }
    // Encoded and written away from the event loop, as Save does. The
    // clipboard takes PNG: when the file is another format, the same pixels
    // are encoded once more for it here, instead of reading the file back.
    struct Written {
        std::optional<QString> failure;
        QByteArray clipboardPng;
    };
    // The extra PNG is needed only when copying and the file is not PNG; a PNG file is handed to
    // the clipboard as it is (png = path below).
    const bool pngForClipboard = request_.copy && *format != SaveFormat::png;
    // Everything the worker needs is captured by value and the picture is moved in, so the worker
    // never touches the object.
    auto write = [picture = std::move(*picture), format = *format, path,
                  pngForClipboard]() -> Written {
        Written result;
        try {
            const Raster raster(picture);
            const QByteArray bytes = encodePicture(raster, format);
            // An empty encoding is treated as running out of memory.
            if (bytes.isEmpty()) {
                result.failure = QStringLiteral("no memory to encode the picture");
                return result;
            }
            // The file is written before the clipboard PNG is encoded, so a failed write skips the
            // second encoding.
            writeFileAtomically(path, bytes);
            if (pngForClipboard) {
                result.clipboardPng = encodePicture(raster, SaveFormat::png);
            }
        } catch (const EditorError& error) {
            result.failure = error.message();
        }
        return result;
    };
    // An empty result from the worker is treated as a failure.
    const std::optional<Written> written = co_await async::inWorker(this, write);
    if (!self || !written) {
        co_return capture_status::failed;
    }
    if (written->failure) {
        co_return fail(capture_status::notWritten,
                       QStringLiteral("cannot write %1: %2").arg(path, *written->failure));
    }
    if (request_.copy) {
        // The local shared_ptr keeps the backend alive across the suspension.
        const std::shared_ptr<DesktopBackend> backend = desktop_;
        try {
            QString png = path;
            // The remover is engaged only for the private temporary copy, never for the user's
            // file at path.
            std::optional<TempFileRemover> removeCopy;
            if (pngForClipboard) {
                // An empty clipboard PNG means its encoding failed in the worker.
                if (written->clipboardPng.isEmpty()) {
                    co_return fail(capture_status::failed,
                                   QStringLiteral("copy failed: no memory to encode the picture"));
                }
                png = createPrivateTempFile(QStringLiteral("morvale_copy_"), written->clipboardPng);
                removeCopy.emplace(png);
            }
            auto copying = backend->copyPng(png, this);
            co_await copying;
        } catch (const EditorError& error) {
            if (self) {
                co_return fail(capture_status::failed,
                               QStringLiteral("copy failed: ") + error.message());
            }
        }
    }
    co_return capture_status::written;
}

QCoro::Task<std::optional<QImage>> OneShotCapture::takePicture() {
    QPointer<OneShotCapture> self(this);
    // A remembered region is used only with lastRegion and without fullScreen, so fullScreen wins
    // when both are set.
    std::optional<QRect> repeated;
    if (request_.lastRegion && !request_.fullScreen) {
        repeated = rememberedCaptureRegion();
        if (!repeated) {
            fail(capture_status::failed, QStringLiteral("no earlier region to take again"));
            co_return std::nullopt;
        }
    }
    const std::shared_ptr<DesktopBackend> backend = desktop_;
    std::optional<FrozenScreens> frozen;
    try {
        // A failure to freeze is printed but is not fatal; frozen stays empty and the desktop tool
        // is tried.
        frozen = co_await backend->freezeScreens(this);
    } catch (const EditorError& error) {
        if (!self) {
            co_return std::nullopt;
        }
        // The desktop's own tool may still manage.
        std::fprintf(stderr, "morvale_native: %s\n", qPrintable(error.message()));
        frozen.reset();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (!frozen || frozen->empty()) {
        // The tool path offers only a whole screen or its own interactive pick, so it cannot
        // honour a remembered region.
        if (repeated) {
            fail(capture_status::failed,
                 QStringLiteral("this desktop cannot take a region without a selection"));
            co_return std::nullopt;
        }
        co_return co_await takeWithTool();
    }
    // The region starts as the full frozen area. For example, bounds 0,0 1920×1080 meeting a
    // remembered 1800,1000 400×300 gives 1800,1000 120×80.
    QRect region = frozen->bounds();
    if (repeated) {
        region &= *repeated;
        if (region.isEmpty()) {
            fail(capture_status::failed, QStringLiteral("the earlier region is off the screen"));
            co_return std::nullopt;
        }
    } else if (!request_.fullScreen) {
        const std::optional<QRect> picked = co_await pickScreenRegion(*frozen, nullptr);
        if (!self) {
            co_return std::nullopt;
        }
        // No pick counts as a cancel. status_ is set directly, so nothing is printed.
        if (!picked) {
            status_ = capture_status::cancelled;
            co_return std::nullopt;
        }
        region = *picked;
        // Only interactively picked regions are remembered; full-screen and repeated captures
        // leave the memory unchanged.
        rememberCaptureRegion(region);
    }
    QImage pixels = frozen->copy(region);
    // A null copy is treated as running out of memory.
    if (pixels.isNull()) {
        fail(capture_status::failed, QStringLiteral("no memory for the picture"));
        co_return std::nullopt;
    }
    co_return pixels;
}

QCoro::Task<std::optional<QImage>> OneShotCapture::takeWithTool() {
    QPointer<OneShotCapture> self(this);
    const std::shared_ptr<DesktopBackend> backend = desktop_;
    QString taken;
    try {
        // The file exists before the tool runs. Until the remover below takes over, the catch is
        // what deletes it.
        taken = createPrivateTempFile(QStringLiteral("morvale_capture_"));
        if (request_.fullScreen) {
            co_await backend->captureScreen(taken, this);
        } else {
            co_await backend->captureRegion(taken, this);
        }
    } catch (const EditorError& error) {
        removeTempFile(taken);
        if (self) {
            fail(capture_status::failed, QStringLiteral("capture failed: ") + error.message());
        }
        co_return std::nullopt;
    }
    // The whole screen, unredacted: never left behind.
    const TempFileRemover removeTaken(taken);
    if (!self) {
        co_return std::nullopt;
    }
    // An empty file from the tool counts as the user cancelling.
    if (QFileInfo(taken).size() == 0) {
        status_ = capture_status::cancelled;
        co_return std::nullopt;
    }
    // The file is decoded in a worker, with its name captured by value.
    auto read = [taken]() { return readPictureFile(taken, PictureFormat::any); };
    std::optional<LoadedPicture> loaded = co_await async::inWorker(this, read);
    if (!self || !loaded) {
        co_return std::nullopt;
    }
    // The message prefers the read failure, then the decoder's reason, then a generic line when
    // the decoder gave no reason.
    if (loaded->readFailure || !loaded->decoded.raster) {
        fail(capture_status::failed,
             QStringLiteral("capture failed: ") +
                 loaded->readFailure.value_or(loaded->decoded.reason.isEmpty()
                                                  ? QStringLiteral("no picture was taken")
                                                  : loaded->decoded.reason));
        co_return std::nullopt;
    }
    co_return loaded->decoded.raster->image();
}

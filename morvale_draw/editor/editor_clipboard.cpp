#include "core/async.h"
#include "core/editor_error.h"
#include "desktop/desktop_backend.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "files/picture_file.h"
#include "files/private_temp.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "render/rasterize.h"

#include <QFileInfo>

namespace {

struct CopyFile {
    QString path;
    // Takes the file away with the last copy of the result, also when the
    // editor closed before the worker finished.
    std::shared_ptr<const TempFileRemover> remover;
    std::optional<QString> failure;
};

// Burns the objects into a copy of the background and writes it as a
// private PNG file. Seconds for a very large picture, so it runs in a
// worker on shared copies, never on the UI thread.
CopyFile writeCopyFile(const Raster& background, const ObjectList& shown) {
    CopyFile result;
    try {
        Raster picture = background.detachedCopy();
        rasterizeObjects(picture, shown);
        const QByteArray png = encodePng(picture);
        if (png.isEmpty()) {
            throw EditorError(pictureOutOfMemoryReason(picture.width(), picture.height()));
        }
        result.path = createPrivateTempFile(QStringLiteral("morvale_clipboard_"), png);
        result.remover = std::make_shared<const TempFileRemover>(result.path);
    } catch (const EditorError& error) {
        result.failure = error.message();
    }
    return result;
}

} // namespace

QCoro::Task<> EditorScreenState::copyToClipboard() {
    if (!baseImage || !desktop) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // Held here: the backend outlives the state while its program runs.
    const std::shared_ptr<DesktopBackend> backend = desktop;
    // What is shown now is what is copied, whatever changes meanwhile.
    const Raster background = *baseImage;
    const ObjectList shown = objects;
    const quint64 document = documentSerial();
    auto write = [background, shown]() { return writeCopyFile(background, shown); };
    std::optional<CopyFile> written = co_await async::inWorker(this, std::move(write));
    if (!written || !stillAttached(guard)) {
        co_return;
    }
    std::optional<QString> failure = written->failure;
    if (!failure) {
        try {
            co_await backend->copyPng(written->path, this);
        } catch (const EditorError& error) {
            failure = error.message();
        }
    }
    if (!stillAttached(guard)) {
        co_return;
    }
    if (!failure) {
        // A picture without a file is no longer only in the editor.
        documentFiles().keptElsewhere(document);
        rebuild();
    }
    notify(failure ? QStringLiteral("Copy failed: ") + *failure
                   : QStringLiteral("Copied to clipboard"));
}

QCoro::Task<> EditorScreenState::pasteFromClipboard() {
    if (!desktop) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const std::shared_ptr<DesktopBackend> backend = desktop;
    QString path;
    std::optional<TempFileRemover> remover;
    try {
        path = createPrivateTempFile(QStringLiteral("morvale_paste_"));
        remover.emplace(path);
        const bool offered = co_await backend->pastePicture(path, this);
        if (!stillAttached(guard)) {
            co_return;
        }
        if (!offered) {
            // A file manager's copy names files instead.
            const QStringList files = co_await backend->pasteFileList(this);
            if (!stillAttached(guard)) {
                co_return;
            }
            QStringList pictures;
            for (const QString& file : files) {
                if (hasOpenableExtension(file)) {
                    pictures << file;
                }
            }
            if (pictures.isEmpty()) {
                notify(QStringLiteral("No image in clipboard"));
                co_return;
            }
            co_await bringInPictureFiles(pictures, QStringLiteral("Pasted Image"), std::nullopt);
            co_return;
        }
        if (!QFileInfo::exists(path)) {
            co_return;
        }
        auto work = [path]() { return readPictureFile(path, PictureFormat::any); };
        std::optional<LoadedPicture> loaded = co_await async::inWorker(this, work);
        if (!loaded || !stillAttached(guard)) {
            co_return;
        }
        if (loaded->readFailure) {
            throw EditorError(*loaded->readFailure);
        }
        // A picture that does not decode, for whatever reason, ends silently.
        if (!loaded->decoded.raster) {
            co_return;
        }
        co_await bringInPicture(std::move(*loaded->decoded.raster), QStringLiteral("Pasted Image"),
                                false);
    } catch (const EditorError& error) {
        if (stillAttached(guard)) {
            notify(QStringLiteral("Paste failed: ") + error.message());
        }
    }
}

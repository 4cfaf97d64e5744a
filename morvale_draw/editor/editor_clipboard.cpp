#include "core/async.h"
#include "core/editor_error.h"
#include "desktop/desktop_backend.h"
#include "editor/editor_screen_state.h"
#include "files/picture_file.h"
#include "files/private_temp.h"
#include "raster/png_codec.h"

#include <QFileInfo>

QCoro::Task<> EditorScreenState::copyToClipboard() {
    if (!baseImage || !desktop) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // Held here: the backend outlives the state while its program runs.
    const std::shared_ptr<DesktopBackend> backend = desktop;
    std::optional<QString> failure;
    QString path;
    try {
        Raster picture = baseImage->detachedCopy();
        rasterizeAllObjects(picture);
        path = createPrivateTempFile(QStringLiteral("morvale_clipboard_"), encodePng(picture));
    } catch (const EditorError& error) {
        failure = error.message();
    }
    if (!failure) {
        const TempFileRemover remover(path);
        try {
            co_await backend->copyPng(path, this);
        } catch (const EditorError& error) {
            failure = error.message();
        }
    }
    if (!stillAttached(guard)) {
        co_return;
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

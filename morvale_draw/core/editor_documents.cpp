/*
 * Handles the document's life: starting a new canvas, opening a PNG, and saving. Every command
 * that waits on a dialog takes a QPointer guard and checks stillAttached after the wait before
 * touching state. Opening replaces the picture and resets objects, selection, history and the
 * unsaved flag. Saving flattens the objects into a copy of the background through pictureToSave
 * and writes the file atomically. filePath is recorded only once that write has succeeded.
 */
#include "core/editor_error.h"
#include "core/editor_screen_state.h"
#include "core/editor_ui.h"
#include "files/file_io.h"
#include "raster/png_codec.h"

#include <cstring>

namespace {

// The picture as it is saved: the background with every object burnt in.
// The copy goes into a buffer kept between saves, which spares the page
// faults of a fresh one of that size.
const Raster& pictureToSave(const EditorScreenState& state) {
    const Raster& base = *state.baseImage;
    if (state.objects.empty()) {
        return base;
    }
    // This buffer is kept across calls. It is reused only when it shares its pixels with nothing
    // else and has the same size and channels, so overwriting it cannot change a picture that was
    // handed out earlier and is still shared.
    static Raster copy;
    const bool reusable = !copy.isNull() && copy.image().isDetached() &&
                          copy.width() == base.width() && copy.height() == base.height() &&
                          copy.channels() == base.channels();
    if (!reusable) {
        copy = Raster(base.width(), base.height(), base.channels());
    }
    // The rows are copied one at a time through scanLine, so the copy does not depend on how the
    // two rasters lay out their rows in memory.
    const std::size_t rowBytes = static_cast<std::size_t>(base.width()) * base.channels();
    for (int y = 0; y < base.height(); ++y) {
        std::memcpy(copy.scanLine(y), base.constScanLine(y), rowBytes);
    }
    state.rasterizeAllObjects(copy);
    return copy;
}

} // namespace

QCoro::Task<> EditorScreenState::newCanvas() {
    if (!unsavedChanges) {
        clearCanvas();
        co_return;
    }
    // With unsaved changes and no UI to ask, the canvas is kept as it is.
    if (!ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const bool accepted = co_await ui()->confirm(
        QStringLiteral("New Canvas"), QStringLiteral("Unsaved changes will be lost. Continue?"),
        QStringLiteral("Cancel"), QStringLiteral("New Canvas"));
    // The screen may have gone away while the dialog was open, so this is checked before clearing.
    if (!stillAttached(guard) || !accepted) {
        co_return;
    }
    clearCanvas();
}

void EditorScreenState::clearCanvas() {
    filePath.reset();
    baseImage.reset();
    displayImage = QImage();
    objects.clear();
    selectedId.reset();
    clearHistory();
    unsavedChanges = false;
    rasterDirtyArea.reset();
    rebuild();
}

QCoro::Task<> EditorScreenState::openFile() {
    if (!ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const std::optional<QString> path = co_await ui()->chooseOpenPath({QStringLiteral("png")});
    if (!stillAttached(guard) || !path) {
        co_return;
    }
    co_await openChosenFile(*path);
}

QCoro::Task<> EditorScreenState::openChosenFile(QString path) {
    QPointer<EditorScreenState> guard(this);
    bool opened = false;
    std::optional<QString> failure;
    // An EditorError becomes "Open failed" with its message. A false return means the bytes did
    // not decode as PNG.
    try {
        opened = co_await openPath(path);
    } catch (const EditorError& error) {
        failure = error.message();
    }
    if (!stillAttached(guard)) {
        co_return;
    }
    if (failure) {
        notify(QStringLiteral("Open failed: ") + *failure);
    } else if (!opened) {
        notify(QStringLiteral("Failed to decode PNG"));
    }
}

QCoro::Task<bool> EditorScreenState::openPath(QString path) {
    const QByteArray bytes = readWholeFile(path);
    std::optional<Raster> decoded = decodePng(bytes);
    if (!decoded) {
        co_return false;
    }
    // The document is replaced only after a successful decode, so a failed open leaves the current
    // picture, objects and history untouched.
    filePath = path;
    baseImage = std::move(*decoded);
    objects.clear();
    selectedId.reset();
    clearHistory();
    unsavedChanges = false;
    pendingFit = true;
    co_await rebuildDisplay();
    co_return true;
}

QCoro::Task<> EditorScreenState::saveFile() {
    if (!baseImage) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    QString path;
    if (filePath) {
        path = *filePath;
    } else {
        if (!ui()) {
            co_return;
        }
        const std::optional<QString> chosen = co_await ui()->chooseSavePath(
            QStringLiteral("Save image"), QStringLiteral("screenshot.png"),
            {QStringLiteral("png")});
        if (!stillAttached(guard) || !chosen) {
            co_return;
        }
        path = *chosen;
        // A name without the extension gets it added: "shot" is saved as "shot.png".
        if (!path.endsWith(QStringLiteral(".png"))) {
            path += QStringLiteral(".png");
        }
        // filePath takes the chosen path only once the file is written.
    }
    std::optional<QString> failure;
    // Errors from saveTo are caught, so either outcome reaches the user as a notice.
    try {
        co_await saveTo(path);
    } catch (const EditorError& error) {
        failure = error.message();
    }
    if (!stillAttached(guard)) {
        co_return;
    }
    notify(failure ? QStringLiteral("Save failed: ") + *failure
                   : QStringLiteral("Saved to ") + path);
}

QCoro::Task<> EditorScreenState::saveTo(QString path) {
    if (!baseImage) {
        throw EditorError(QStringLiteral("There is no picture to save"));
    }
    // Encoding and writing come before the state changes. If they throw, the document keeps its
    // old path and stays marked unsaved.
    writeFileAtomically(path, encodePng(pictureToSave(*this)));
    filePath = path;
    unsavedChanges = false;
    rebuild();
    co_return;
}

/*
 * Asks for a path and saves the composed picture there, then reports the outcome through notify.
 * The suggested name is the document's own file name when saveFormatForName accepts it, otherwise
 * its base name plus ".png", and "screenshot.png" for an untitled picture. A chosen path with no
 * known format gets ".png" added and is saved as PNG.
 */
#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"

#include <QFileInfo>

QCoro::Task<> EditorScreenState::saveAs() {
    if (!baseImage || baseImage->isNull() || !ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // The document's own name when it can be written in its format.
    QString suggested = QStringLiteral("screenshot.png");
    if (filePath) {
        const QFileInfo file(*filePath);
        suggested =
            saveFormatForName(file.fileName()) ? file.fileName() : file.completeBaseName() + ".png";
    }
    const std::optional<QString> chosen = co_await ui()->chooseSavePath(
        QStringLiteral("Save image as"), suggested, saveAsExtensions());
    if (!stillAttached(guard) || !chosen) {
        co_return;
    }
    QString path = *chosen;
    std::optional<SaveFormat> format = saveFormatForName(path);
    if (!format) {
        path += QStringLiteral(".png");
        format = SaveFormat::png;
    }
    std::optional<QString> failure;
    try {
        co_await saveTo(path, *format);
    } catch (const EditorError& error) {
        failure = error.message();
    }
    // A state detached during the save gets no notification.
    if (!stillAttached(guard)) {
        co_return;
    }
    notify(failure ? QStringLiteral("Save failed: ") + *failure
                   : QStringLiteral("Saved to ") + path);
}

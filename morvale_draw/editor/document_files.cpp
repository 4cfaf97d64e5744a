/*
 * Decides where and in which format the editor's document is written, and asks the user through
 * the state's UI when it must. save chooses between a quiet write to the document's own file, Save
 * As, and a first PNG save; every path ends in finishSave, which calls EditorScreenState::saveTo
 * and reports the outcome. Between calls this object keeps the document's file format, whether its
 * marks stay editable, the open ticket, the last folder used and the serial of the document last
 * kept elsewhere.
 */
#include "editor/document_files.h"

#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/user_options.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// An empty path is never a folder here, so proposedSavePath moves on to its next fallback.
bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QCoro::Task<bool> DocumentFiles::save() {
    EditorScreenState& state = state_;
    // Without a picture there is nothing to write, so the save counts as not done.
    if (!state.baseImage || state.baseImage->isNull()) {
        co_return false;
    }
    if (state.filePath) {
        // Opened from a format the editor does not write, or a name that
        // says another format than the file holds: never other bytes
        // behind that name, so the user picks one.
        const std::optional<SaveFormat> format = quietSaveFormat();
        if (!format) {
            co_return co_await saveAs();
        }
        // marksFor keeps the marks editable only when the document keeps them and the path is its
        // own file.
        co_return co_await finishSave(*state.filePath, *format, marksFor(*state.filePath));
    }
    // Without a window no dialog can be asked, so a picture without a file stays unsaved.
    if (!state.ui()) {
        co_return false;
    }
    // The dialog suspends the coroutine; the QPointer becomes null if the state is destroyed
    // meanwhile, and stillAttached(guard) decides whether to go on.
    QPointer<EditorScreenState> guard(&state);
    const std::optional<QString> chosen = co_await state.ui()->chooseSavePath(
        QStringLiteral("Save image"), proposedSavePath(), {QStringLiteral("png")});
    if (!stillAttached(guard) || !chosen) {
        co_return false;
    }
    QString path = *chosen;
    // The check is case-sensitive: "shot" becomes "shot.png".
    if (!path.endsWith(QStringLiteral(".png"))) {
        path += QStringLiteral(".png");
    }
    // filePath takes the chosen path only once the file is written.
    co_return co_await finishSave(path, SaveFormat::png);
}

QCoro::Task<bool> DocumentFiles::saveAs() {
    EditorScreenState& state = state_;
    if (!state.baseImage || state.baseImage->isNull() || !state.ui()) {
        co_return false;
    }
    QPointer<EditorScreenState> guard(&state);
    // Index 0 lists every writable extension; index 1 is the editable PNG. The dialog preselects
    // index 1 when the document keeps its marks.
    const QList<FileType> types{
        {QString(), saveAsExtensions()},
        {editableTypeLabel(), {QStringLiteral("png")}},
    };
    const std::optional<SaveChoice> chosen = co_await state.ui()->chooseSaveFile(
        QStringLiteral("Save image as"), proposedSavePath(), types, keepsMarks_ ? 1 : 0);
    if (!stillAttached(guard) || !chosen) {
        co_return false;
    }
    QString path = chosen->path;
    if (chosen->fileType == 1) {
        if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
            path += QStringLiteral(".png");
        }
        co_return co_await finishSave(path, SaveFormat::png, SaveMarks::editable);
    }
    // With a name whose extension maps to no writable format, such as "a.xyz", the file becomes
    // "a.xyz.png", written as PNG.
    std::optional<SaveFormat> format = saveFormatForName(path);
    if (!format) {
        path += QStringLiteral(".png");
        format = SaveFormat::png;
    }
    co_return co_await finishSave(path, *format);
}

SaveMarks DocumentFiles::marksFor(const QString& path) const {
    if (!keepsMarks_ || !state_.filePath || saveFormatForName(path) != SaveFormat::png) {
        return SaveMarks::flattened;
    }
    // Absolute paths are compared, so "./a.png" and the same file named by its full path both
    // count as the document's own file.
    const bool ownFile = QFileInfo(path).absoluteFilePath() ==
                         QFileInfo(*state_.filePath).absoluteFilePath();
    return ownFile ? SaveMarks::editable : SaveMarks::flattened;
}

QCoro::Task<bool> DocumentFiles::finishSave(QString path, SaveFormat format, SaveMarks marks) {
    EditorScreenState& state = state_;
    QPointer<EditorScreenState> guard(&state);
    std::optional<QString> failure;
    try {
        // co_await cannot run inside a catch handler, so only the message is kept here. Exceptions
        // other than EditorError propagate to the caller.
        co_await state.saveTo(path, format, marks);
    } catch (const EditorError& error) {
        failure = error.message();
    }
    // The guard is checked before any message, so a state destroyed during the write is never
    // touched.
    if (!stillAttached(guard)) {
        co_return false;
    }
    if (failure) {
        state.notify(QStringLiteral("Save failed: ") + *failure);
        co_return false;
    }
    // The folder is remembered only after a successful write.
    rememberFolderOf(path);
    state.notify(QStringLiteral("Saved to ") + path);
    // The options are read at each save, so a changed setting counts at once.
    if (UserOptions::load().copySaves) {
        co_await state.copyToClipboard();
    }
    co_return true;
}

QString DocumentFiles::proposedSavePath() const {
    QString folder;
    QString name;
    if (state_.filePath) {
        const QFileInfo file(*state_.filePath);
        folder = file.absolutePath();
        // A name whose extension is not writable gets ".png" after its complete base name:
        // "a.tar.xyz" becomes "a.tar.png".
        name = saveFormatForName(file.fileName())
                   ? file.fileName()
                   : file.completeBaseName() + QStringLiteral(".png");
    } else {
        // The time uses dashes instead of colons.
        name = QStringLiteral("Screenshot ") +
               QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
               QStringLiteral(".png");
    }
    // Each fallback is used only when the previous one is no existing folder: own folder, last
    // folder, Pictures, home.
    if (!isFolder(folder)) {
        folder = lastFolder_;
    }
    if (!isFolder(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    }
    if (!isFolder(folder)) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(name);
}

void DocumentFiles::rememberFolderOf(const QString& path) {
    // Stores the folder that holds the file, not the file itself.
    lastFolder_ = QFileInfo(path).absolutePath();
}

std::optional<SaveFormat> DocumentFiles::quietSaveFormat() const {
    if (!state_.filePath || !fileFormat_) {
        return std::nullopt;
    }
    const std::optional<SaveFormat> named = saveFormatForName(*state_.filePath);
    // Both must agree; a file opened as one format but named as another gives none, so save falls
    // back to saveAs.
    return named == fileFormat_ ? named : std::nullopt;
}

bool DocumentFiles::untitledUnsaved() const {
    // An empty keptDocument_ never equals a serial, so a new untitled picture is unsaved until it
    // is kept; later edits count as unsaved again whenever documentSerial no longer matches the
    // kept one.
    return state_.baseImage && !state_.filePath && keptDocument_ != state_.documentSerial();
}

#include "core/async.h"
#include "core/editor_error.h"
#include "core/file_io.h"
#include "core/future_wait.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "editor/user_options.h"
#include "files/early_picture.h"
#include "files/editable_png.h"
#include "files/picture_file.h"
#include "raster/huge_pages.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "render/editable_background.h"
#include "render/rasterize.h"

#include <QFileInfo>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Encodes and writes on a worker; the reason when that fails.
std::optional<QString> encodeAndWrite(const Raster& picture, const QString& path,
                                      SaveFormat format) {
    try {
        const QByteArray bytes = encodePicture(picture, format);
        if (bytes.isEmpty()) {
            return pictureOutOfMemoryReason(picture.width(), picture.height());
        }
        writeFileAtomically(path, bytes);
        return std::nullopt;
    } catch (const EditorError& error) {
        return error.message();
    } catch (const std::bad_alloc&) {
        return pictureOutOfMemoryReason(picture.width(), picture.height());
    }
}

// A PNG that does not decode keeps the message it always had.
QString undecodableMessage(const QString& format) {
    if (format == u"PNG") {
        return QStringLiteral("Failed to decode PNG");
    }
    return QStringLiteral("Failed to decode picture: ") +
           (format.isEmpty() ? QStringLiteral("unknown format") : format);
}

// Both of one size and channel layout.
void copyPixels(const Raster& from, Raster& to) {
    const std::size_t rowBytes = static_cast<std::size_t>(from.width()) * from.channels();
    for (int y = 0; y < from.height(); ++y) {
        std::memcpy(to.scanLine(y), from.constScanLine(y), rowBytes);
    }
}

// Takes `display`, converted from the new background already, as the state's
// display copy, as rebuildDisplayInWorker would have made it; false (and
// nothing changed) when it is no copy of that size.
bool adoptDisplay(EditorScreenState& state, QImage display) {
    const Raster& picture = *state.baseImage;
    if (display.isNull() || display.size() != QSize(picture.width(), picture.height())) {
        return false;
    }
    // History's first look at the picture, as after a conversion in a worker.
    state.snapshotStore.prepare(picture);
    async::releaseInWorker(std::exchange(state.displayImage, std::move(display)));
    state.rasterDirtyArea.reset();
    state.rebuild();
    return true;
}

qint64 pixelCount(const std::optional<Raster>& raster) {
    return raster ? qint64(raster->width()) * raster->height() : 0;
}

} // namespace

// The picture as it is saved where the kernel gives no huge pages: the
// background with every object burnt in, or the background itself when there
// is none. The copy goes into a buffer kept between saves, which spares the
// page faults of a fresh one of that size (a save still encoding holds it,
// and the next one then takes a fresh buffer). Null when memory runs out.
Raster EditorScreenState::pictureToSave() {
    const Raster& base = *baseImage;
    if (objects.empty()) {
        return base;
    }
    const bool reusable = !saveCopy_.isNull() && saveCopy_.image().isDetached() &&
                          saveCopy_.width() == base.width() &&
                          saveCopy_.height() == base.height() &&
                          saveCopy_.channels() == base.channels();
    if (!reusable) {
        saveCopy_ = Raster();
        saveCopy_ = Raster(base.width(), base.height(), base.channels());
        if (saveCopy_.isNull()) {
            return saveCopy_;
        }
    }
    copyPixels(base, saveCopy_);
    rasterizeAllObjects(saveCopy_);
    return saveCopy_;
}

void EditorScreenState::releaseDocumentBuffers() {
    saveCopy_ = Raster();
    blurScratch = BlurScratch();
    releasePngScratch();
}

void EditorScreenState::beginFileTask() {
    ++fileTasks;
    rebuild();
}

void EditorScreenState::endFileTask() {
    --fileTasks;
    rebuild();
}

QCoro::Task<> EditorScreenState::newCanvas() {
    if (!hasUnsavedWork()) {
        clearCanvas();
        co_return;
    }
    if (!ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const bool accepted = co_await ui()->confirm(
        QStringLiteral("New Canvas"), QStringLiteral("Unsaved changes will be lost. Continue?"),
        QStringLiteral("Cancel"), QStringLiteral("New Canvas"));
    if (!stillAttached(guard) || !accepted) {
        co_return;
    }
    clearCanvas();
}

void EditorScreenState::clearCanvas() {
    documentFiles().supersedeOpens(); // an Open still reading loses to New Canvas
    stopOpenInProgress();
    filePath.reset();
    documentFiles().setFileFormat(std::nullopt);
    documentFiles().setKeepsMarks(false);
    baseImage.reset();
    displayImage = QImage();
    objects.clear();
    selectedId.reset();
    clearHistory();
    unsavedChanges = false;
    rasterDirtyArea.reset();
    releaseDocumentBuffers();
    rebuild();
}

QCoro::Task<> EditorScreenState::openFile() {
    if (!ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // Opening replaces the document and its history: unsaved work is not
    // thrown away without asking, before the dialog even opens.
    const bool mayReplace = co_await confirmClose();
    if (!stillAttached(guard) || !mayReplace) {
        co_return;
    }
    const std::optional<QString> path = co_await ui()->chooseOpenPath(openableExtensions());
    if (!stillAttached(guard) || !path) {
        co_return;
    }
    co_await openChosenFile(*path);
}

QCoro::Task<> EditorScreenState::openDroppedFile(QString path) {
    QPointer<EditorScreenState> guard(this);
    const bool mayReplace = co_await confirmClose();
    if (!stillAttached(guard) || !mayReplace) {
        co_return;
    }
    co_await openChosenFile(path);
}

QCoro::Task<> EditorScreenState::openChosenFile(QString path) {
    QPointer<EditorScreenState> guard(this);
    OpenResult result;
    std::optional<QString> failure;
    try {
        result = co_await openPathInWorker(path, WhenChanged::ask);
    } catch (const EditorError& error) {
        failure = error.message();
    }
    if (!stillAttached(guard)) {
        co_return;
    }
    if (failure) {
        notify(QStringLiteral("Open failed: ") + *failure);
    } else if (result.outcome == OpenOutcome::notDecodable) {
        notify(result.message);
    } else if (result.outcome == OpenOutcome::opened) {
        documentFiles().rememberFolderOf(path);
    }
}

void EditorScreenState::stopOpenInProgress() {
    if (openStop_) {
        openStop_->store(true);
        openStop_.reset();
    }
}

QCoro::Task<bool> EditorScreenState::openPath(QString path) {
    const OpenResult result = co_await openPathInWorker(path, WhenChanged::keep);
    co_return result.outcome == OpenOutcome::opened;
}

QCoro::Task<EditorScreenState::OpenResult> EditorScreenState::openPathReporting(QString path) {
    co_return co_await openPathInWorker(path, WhenChanged::keep);
}

QCoro::Task<EditorScreenState::OpenResult>
EditorScreenState::openPathInWorker(QString path, WhenChanged whenChanged) {
    QPointer<EditorScreenState> guard(this);
    const quint64 ticket = documentFiles().startOpen();
    // What the document was when the open began: whatever is done to it
    // while the file is read is checked again once the picture is ready.
    quint64 editsAtStart = editCount_;
    quint64 documentAtStart = documentSerial_;
    stopOpenInProgress();
    const std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    openStop_ = stop;
    beginFileTask();
    // The file named on the command line may have been read already, while
    // the window came up; should that read not decode, the file is read
    // again as any other, so every failure keeps its message.
    std::optional<ReadPicture> read;
    if (QFuture<ReadPicture> early = early_picture::take(path); early.isValid()) {
        read = co_await async::whenFinished(this, early);
        if (read && !read->loaded.decoded.raster) {
            read.reset();
        }
    }
    if (!read && guard) {
        auto work = [path, stop]() {
            return ReadPicture{readDocumentFile(path, PictureFormat::any, stop.get()), {}};
        };
        read = co_await async::inWorker(this, work);
    }
    if (!guard) {
        co_return OpenResult{};
    }
    std::optional<LoadedPicture> loaded;
    if (read) {
        loaded = std::move(read->loaded);
    }
    // Until the display copy is ready too.
    struct EndTask {
        QPointer<EditorScreenState> state;
        ~EndTask() {
            if (state) {
                state->endFileTask();
            }
        }
    } endTask{guard};
    // A later Open (or New Canvas) started meanwhile wins.
    if (!loaded || !documentFiles().isNewestOpen(ticket)) {
        co_return OpenResult{};
    }
    if (loaded->readFailure) {
        throw EditorError(*loaded->readFailure);
    }
    DecodedPicture& decoded = loaded->decoded;
    if (!decoded.raster) {
        if (decoded.failure == DecodedPicture::Failure::notDecodable) {
            co_return OpenResult{OpenOutcome::notDecodable, decoded.format,
                                 undecodableMessage(decoded.format)};
        }
        throw EditorError(decoded.reason);
    }
    // Work done while the file was read is never thrown away unasked: the
    // question before the read covered only what was there then.
    while ((editCount_ != editsAtStart || documentSerial_ != documentAtStart) && hasUnsavedWork()) {
        if (whenChanged == WhenChanged::keep || !ui()) {
            co_return OpenResult{OpenOutcome::changedMeanwhile, decoded.format,
                                 QStringLiteral("The picture changed while %1 was loading; "
                                                "its changes are kept")
                                     .arg(QFileInfo(path).fileName())};
        }
        editsAtStart = editCount_;
        documentAtStart = documentSerial_;
        const bool discard = co_await ui()->confirm(
            QStringLiteral("Discard unsaved changes?"),
            QStringLiteral("The picture was changed while %1 was loading. Open it and lose "
                           "those changes?")
                .arg(QFileInfo(path).fileName()),
            QStringLiteral("Cancel"), QStringLiteral("Discard"));
        if (!stillAttached(guard) || !documentFiles().isNewestOpen(ticket)) {
            co_return OpenResult{};
        }
        if (!discard) {
            co_return OpenResult{OpenOutcome::changedMeanwhile, decoded.format, QString()};
        }
    }
    const qint64 previousPixels = pixelCount(baseImage);
    // Kept whole: a later save from a script must not depend on the
    // folder the program was started in.
    filePath = QFileInfo(path).absoluteFilePath();
    // Save writes PNG quietly only over a PNG; any other picture goes
    // through Save As first.
    documentFiles().setFileFormat(decoded.format == u"PNG" ? std::optional(SaveFormat::png)
                                                           : std::nullopt);
    // A file that keeps its marks editable gives back the picture under
    // them and the marks; Save then writes it so again.
    editable_png::ReadOutcome& editable = loaded->editable;
    documentFiles().setKeepsMarks(editable.state == editable_png::ReadOutcome::State::restored);
    if (baseImage) {
        async::releaseInWorker(std::move(*baseImage));
    }
    baseImage = std::move(*decoded.raster);
    objects.clear();
    if (editable.content) {
        objects = std::move(editable.content->objects);
    }
    selectedId.reset();
    clearHistory();
    unsavedChanges = false;
    pendingFit = true;
    if (pixelCount(baseImage) < previousPixels) {
        releaseDocumentBuffers();
    }
    const QString marksProblem =
        editable_png::problemMessage(editable.state, QFileInfo(path).fileName());
    if (!marksProblem.isEmpty()) {
        notify(marksProblem);
    }
    if (!adoptDisplay(*this, std::move(read->display))) {
        co_await rebuildDisplayInWorker();
    }
    co_return OpenResult{OpenOutcome::opened, decoded.format};
}

QCoro::Task<> EditorScreenState::saveFile() {
    co_await documentFiles().save();
}

QCoro::Task<> EditorScreenState::saveTo(QString path, SaveFormat format, SaveMarks marks) {
    if (!baseImage || baseImage->isNull()) {
        throw EditorError(QStringLiteral("There is no picture to save"));
    }
    // The format always follows the name: never PNG bytes behind ".gif".
    const std::optional<SaveFormat> named = saveFormatForName(path);
    if (!named) {
        throw EditorError(unwritableNameReason(path));
    }
    if (*named != format) {
        throw EditorError(
            QStringLiteral("the name \"%1\" says another format").arg(QFileInfo(path).fileName()));
    }
    if (marks == SaveMarks::editable && format != SaveFormat::png) {
        throw EditorError(QStringLiteral("only PNG files keep the marks editable"));
    }
    QPointer<EditorScreenState> guard(this);
    if (marks == SaveMarks::editable) {
        co_await saveEditable(path);
        co_return;
    }
    // The worker encodes and writes its own reference to the picture, which
    // edits made meanwhile do not reach. Where huge pages make a fresh copy
    // cheap, the worker also burns the objects into a copy of its own, which
    // lives only while the save runs: a large placed picture takes seconds
    // to decode and burn in. Otherwise they are burnt in here, into the
    // buffer kept between saves; the worker lets go of it before it reports,
    // so that the next save finds it unshared again.
    const bool burnInWorker = !objects.empty() && hugePagesUsable();
    auto picture = std::make_shared<Raster>(burnInWorker ? *baseImage : pictureToSave());
    if (picture->isNull()) {
        throw EditorError(pictureOutOfMemoryReason(baseImage->width(), baseImage->height()));
    }
    const ObjectList burnt = burnInWorker ? objects : ObjectList();
    const quint64 editsBefore = editCount_;
    const quint64 documentBefore = documentSerial_;
    beginFileTask();
    auto work = [picture, burnt, burnInWorker, path, format]() -> std::optional<QString> {
        Raster mine = std::exchange(*picture, Raster());
        if (burnInWorker) {
            Raster copy = hugePageRaster(mine.width(), mine.height(), mine.channels());
            if (copy.isNull()) {
                return pictureOutOfMemoryReason(mine.width(), mine.height());
            }
            copyPixels(mine, copy);
            // Lets go of the background at once: a stroke begun meanwhile
            // then need not copy it.
            mine = std::move(copy);
            rasterizeObjects(mine, burnt);
        }
        return encodeAndWrite(mine, path, format);
    };
    picture.reset();
    std::optional<std::optional<QString>> failure = co_await async::inWorker(this, work);
    if (!guard) {
        co_return;
    }
    endFileTask();
    if (!failure) {
        co_return;
    }
    if (*failure) {
        throw EditorError(**failure);
    }
    // Another document opened meanwhile keeps its own name.
    if (documentSerial_ == documentBefore) {
        filePath = path;
        documentFiles().setFileFormat(format);
        documentFiles().setKeepsMarks(false);
        // An edit made while the file was written is not in it.
        if (editCount_ == editsBefore) {
            unsavedChanges = false;
        }
    }
    rebuild();
}

QCoro::Task<> EditorScreenState::saveEditable(QString path) {
    QPointer<EditorScreenState> guard(this);
    // The worker works on its own copies: the picture is shared until an
    // edit made meanwhile detaches it, and the marks are cloned.
    auto picture = std::make_shared<Raster>(*baseImage);
    ObjectList marks;
    marks.reserve(objects.size());
    for (const DrawObjectPtr& object : objects) {
        marks.push_back(object->clone());
    }
    const quint64 editsBefore = editCount_;
    const quint64 documentBefore = documentSerial_;
    beginFileTask();
    auto work = [picture, marks, path]() -> std::optional<QString> {
        const Raster source = std::exchange(*picture, Raster());
        const int width = source.width();
        const int height = source.height();
        try {
            Raster flattened = hugePageRaster(width, height, source.channels());
            Raster background = hugePageRaster(width, height, source.channels());
            if (flattened.isNull() || background.isNull()) {
                return pictureOutOfMemoryReason(width, height);
            }
            copyPixels(source, flattened);
            copyPixels(source, background);
            rasterizeObjects(flattened, marks);
            const ObjectList kept = sealForEditableFile(background, marks);
            const QByteArray bytes = editable_png::encode(flattened, background, kept);
            if (bytes.isEmpty()) {
                return pictureOutOfMemoryReason(width, height);
            }
            writeFileAtomically(path, bytes);
            return std::nullopt;
        } catch (const EditorError& error) {
            return error.message();
        } catch (const std::bad_alloc&) {
            return pictureOutOfMemoryReason(width, height);
        }
    };
    picture.reset();
    std::optional<std::optional<QString>> failure = co_await async::inWorker(this, work);
    if (!guard) {
        co_return;
    }
    endFileTask();
    if (!failure) {
        co_return;
    }
    if (*failure) {
        throw EditorError(**failure);
    }
    if (documentSerial_ == documentBefore) {
        filePath = path;
        documentFiles().setFileFormat(SaveFormat::png);
        documentFiles().setKeepsMarks(true);
        if (editCount_ == editsBefore) {
            unsavedChanges = false;
        }
    }
    rebuild();
}

/*
 * Binds the automation bridge to one EditorScreenState: boundTo fills every function member of a
 * DrawControl with a lambda that calls into the state through a raw pointer, so each call reaches
 * the state that exists at that moment. The helper coroutines adapt the editor's results for the
 * bus: reportOpen copies open outcomes into OpenReport, generateOnRequest sizes a request from the
 * canvas, and refuseSave turns a refused name into a failed task. control() builds the registry of
 * action names once, on first use.
 */
#include "editor/draw_control.h"

#include "ai/ai_placement.h"
#include "core/editor_error.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"

namespace {

// The framed prompt at the editor's model and quality, sized for its canvas
// and the shape asked for; the picture becomes an object (or the canvas).
QCoro::Task<double> generateOnRequest(EditorScreenState* editor, QString prompt, bool transparent,
                                      std::optional<QString> shape) {
    // Without a canvas both sizes stay empty and aiSizeFor picks a size from the shape alone.
    std::optional<int> width;
    std::optional<int> height;
    if (editor->baseImage) {
        width = editor->baseImage->width();
        height = editor->baseImage->height();
    }
    const QString size = aiSizeFor(width, height, shape);
    // The framed prompt is sent, with the user's own prompt passed as well; the result is the
    // price generateAndPlace reports.
    co_return co_await editor->generateAndPlace(framedAIPrompt(prompt), editor->aiModel, prompt,
                                                editor->aiQuality, size, transparent);
}

QCoro::Task<OpenReport> reportOpen(EditorScreenState* editor, QString path) {
    using Outcome = EditorScreenState::OpenOutcome;
    // Each outcome maps to the same-named OpenReport outcome; the message is copied whatever the
    // outcome.
    const EditorScreenState::OpenResult result = co_await editor->openPathReporting(path);
    OpenReport report;
    report.message = result.message;
    switch (result.outcome) {
    case Outcome::opened:
        report.outcome = OpenReport::Outcome::opened;
        break;
    case Outcome::notDecodable:
        report.outcome = OpenReport::Outcome::notDecodable;
        break;
    case Outcome::superseded:
        report.outcome = OpenReport::Outcome::superseded;
        break;
    case Outcome::changedMeanwhile:
        report.outcome = OpenReport::Outcome::changedMeanwhile;
        break;
    }
    co_return report;
}

QCoro::Task<> refuseSave(QString reason) {
    // Because the function is a coroutine, the exception is stored in the task and raised where
    // the task is awaited, so both branches of the saveTo lambda return a task.
    throw EditorError(reason);
    co_return;
}

} // namespace

AppControl& DrawControl::control() {
    // The registry is created on first use and filled once; later calls return the same one.
    if (!control_) {
        control_ = std::make_unique<AppControl>();
        for (const AppAction& action : actions()) {
            control_->registerAction(action);
        }
    }
    return *control_;
}

QList<AppAction> DrawControl::actions() {
    // Six names are registered, one for each action a script can run.
    return {
        {QStringLiteral("generate_image")}, {QStringLiteral("open")},
        {QStringLiteral("save")},           {QStringLiteral("save_as")},
        {QStringLiteral("new_canvas")},     {QStringLiteral("undo")},
    };
}

StateSummary summarizeEditor(const EditorScreenState& state) {
    // An absent file or canvas is given as a null QVariant, which DrawBusService::GetState leaves
    // out.
    const QVariant none;
    StateSummary summary;
    summary.append({QStringLiteral("file"), state.filePath ? QVariant(*state.filePath) : none});
    // The canvas size is written as "WIDTHxHEIGHT", for example "1920x1080".
    summary.append({QStringLiteral("canvas"), state.baseImage
                                                  ? QVariant(QStringLiteral("%1x%2")
                                                                 .arg(state.baseImage->width())
                                                                 .arg(state.baseImage->height()))
                                                  : none});
    summary.append({QStringLiteral("objects"), QVariant(int(state.objects.size()))});
    summary.append({QStringLiteral("unsaved_changes"), QVariant(state.hasUnsavedWork())});
    // "ai" is true only when a key is set and is not empty.
    summary.append(
        {QStringLiteral("ai"), QVariant(state.apiKey.has_value() && !state.apiKey->isEmpty())});
    return summary;
}

std::unique_ptr<DrawControl> DrawControl::boundTo(EditorScreenState& state) {
    auto control = std::make_unique<DrawControl>();
    EditorScreenState* editor = &state;
    // Each lambda holds only the state's address and dereferences it when called, so the state has
    // to outlive the control.
    control->stateSummary = [editor] { return summarizeEditor(*editor); };
    control->generateImage = [editor](QString prompt, bool transparent,
                                      std::optional<QString> shape) {
        return generateOnRequest(editor, std::move(prompt), transparent, std::move(shape));
    };
    control->openPath = [editor](QString path) { return editor->openPath(std::move(path)); };
    control->openReporting = [editor](QString path) { return reportOpen(editor, std::move(path)); };
    // A script names the file: its extension picks the format, as Save As
    // does; a name without a format the editor writes is refused. The
    // document's own file keeps its marks editable when it did; any other
    // name gets the flattened picture (only the Save As dialog makes a file
    // keep them).
    control->saveTo = [editor](QString path) {
        const std::optional<SaveFormat> format = saveFormatForName(path);
        if (!format) {
            return refuseSave(unwritableNameReason(path));
        }
        // marksFor keeps the marks editable only for the document's own file when that file keeps
        // them.
        const SaveMarks marks = editor->documentFiles().marksFor(path);
        return editor->saveTo(std::move(path), *format, marks);
    };
    // Without a window no dialog can be open, so the editor never counts as busy.
    control->busy = [editor] { return editor->ui() && editor->ui()->modalDialogOpen(); };
    control->clearCanvas = [editor] { editor->clearCanvas(); };
    control->undo = [editor] { return editor->undo(); };
    control->canUndo = [editor] { return !editor->undoStack.empty(); };
    control->hasUnsavedChanges = [editor] { return editor->hasUnsavedWork(); };
    control->hasCanvas = [editor] { return editor->baseImage.has_value(); };
    // Returns a copy of the optional path, empty when the picture has no file.
    control->currentFilePath = [editor] { return editor->filePath; };
    return control;
}

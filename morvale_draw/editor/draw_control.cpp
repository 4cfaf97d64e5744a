#include "editor/draw_control.h"

#include "ai/ai_placement.h"
#include "editor/editor_screen_state.h"

namespace {

// The framed prompt at the editor's model and quality, sized for its canvas
// and the shape asked for; the picture becomes an object (or the canvas).
QCoro::Task<double> generateOnRequest(EditorScreenState* editor, QString prompt, bool transparent,
                                      std::optional<QString> shape) {
    std::optional<int> width;
    std::optional<int> height;
    if (editor->baseImage) {
        width = editor->baseImage->width();
        height = editor->baseImage->height();
    }
    const QString size = aiSizeFor(width, height, shape);
    co_return co_await editor->generateAndPlace(framedAIPrompt(prompt), editor->aiModel, prompt,
                                                editor->aiQuality, size, transparent);
}

} // namespace

AppControl& DrawControl::control() {
    if (!control_) {
        control_ = std::make_unique<AppControl>();
        for (const AppAction& action : actions()) {
            control_->registerAction(action);
        }
    }
    return *control_;
}

QList<AppAction> DrawControl::actions() {
    return {
        {QStringLiteral("generate_image")}, {QStringLiteral("open")},
        {QStringLiteral("save")},           {QStringLiteral("save_as")},
        {QStringLiteral("new_canvas")},     {QStringLiteral("undo")},
    };
}

StateSummary summarizeEditor(const EditorScreenState& state) {
    const QVariant none;
    StateSummary summary;
    summary.append({QStringLiteral("file"), state.filePath ? QVariant(*state.filePath) : none});
    summary.append({QStringLiteral("canvas"), state.baseImage
                                                  ? QVariant(QStringLiteral("%1x%2")
                                                                 .arg(state.baseImage->width())
                                                                 .arg(state.baseImage->height()))
                                                  : none});
    summary.append({QStringLiteral("objects"), QVariant(int(state.objects.size()))});
    summary.append({QStringLiteral("unsaved_changes"), QVariant(state.unsavedChanges)});
    summary.append(
        {QStringLiteral("ai"), QVariant(state.apiKey.has_value() && !state.apiKey->isEmpty())});
    return summary;
}

std::unique_ptr<DrawControl> DrawControl::boundTo(EditorScreenState& state) {
    auto control = std::make_unique<DrawControl>();
    EditorScreenState* editor = &state;
    control->stateSummary = [editor] { return summarizeEditor(*editor); };
    control->generateImage = [editor](QString prompt, bool transparent,
                                      std::optional<QString> shape) {
        return generateOnRequest(editor, std::move(prompt), transparent, std::move(shape));
    };
    control->openPath = [editor](QString path) { return editor->openPath(std::move(path)); };
    control->saveTo = [editor](QString path) { return editor->saveTo(std::move(path)); };
    control->clearCanvas = [editor] { editor->clearCanvas(); };
    control->undo = [editor] { return editor->undo(); };
    control->canUndo = [editor] { return !editor->undoStack.empty(); };
    control->hasUnsavedChanges = [editor] { return editor->unsavedChanges; };
    control->hasCanvas = [editor] { return editor->baseImage.has_value(); };
    control->currentFilePath = [editor] { return editor->filePath; };
    return control;
}

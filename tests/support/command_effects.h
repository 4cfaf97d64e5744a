/*
 * Builds an editor state in which each keyboard command changes something countable, then names
 * the command from that change. A test takes trace() before sending a key and passes it to
 * effect() afterwards. effect() compares the dialog titles recorded by FakeEditorUi, the undo,
 * redo and object counts, the zoom and the hook counters. The clipboard hooks capture this, so the
 * fixture must stay where it was built.
 */
#pragma once

#include "editor/editor_screen_state.h"
#include "support/fake_editor_ui.h"

#include <QString>
#include <cmath>

// An editor with a picture, two objects (the first selected), one undo and one
// redo entry, unsaved changes, hooks that count copies and pastes, and a 2x
// zoom, so that each keyboard command leaves a trace that effect() can name.
struct CommandFixture {
    FakeEditorUi ui;
    EditorScreenState state;
    int copies = 0;
    int pastes = 0;

    static constexpr QSize imageSize{800, 600};
    static constexpr QSizeF areaSize{600, 400};

    CommandFixture() {
        state.setUi(&ui);
        state.setUp();
        state.baseImage = Raster(imageSize.width(), imageSize.height(), 4);
        state.displayImage = QImage(imageSize, QImage::Format_ARGB32_Premultiplied);
        state.displayImage.fill(Qt::white);
        state.viewportSize = areaSize;
        // From 2.0, a zoom in gives 2.5 and a zoom out 1.6, which effect() tells apart from fit
        // and actual size.
        state.zoomCentered(2.0);
        for (int i = 0; i < 2; ++i) {
            state.objects.push_back(std::make_shared<DrawObject>(
                ObjectType::line, QPointF(10, 10 + i), QPointF(50, 60 + i), palette::red, 3));
        }
        state.selectedId = state.objects.front()->id;
        // The undo entry is pushed after the objects and selection are in place, and the redo
        // entry is captured directly, so both stacks start with one entry that undo and redo can
        // shrink.
        state.pushUndo();
        state.redoStack.push_back(state.captureState());
        state.unsavedChanges = true;
        state.clipboardCopy = [this] { ++copies; };
        state.clipboardPaste = [this] { ++pastes; };
    }

    struct Trace {
        qsizetype questions, undo, redo, objects;
        double zoom;
        int copies, pastes;
    };

    Trace trace() const {
        return {ui.questions.size(),
                qsizetype(state.undoStack.size()),
                qsizetype(state.redoStack.size()),
                qsizetype(state.objects.size()),
                state.zoom,
                copies,
                pastes};
    }

    // The command that ran between two traces, or an empty text for none.
    QString effect(const Trace& before) const {
        const Trace now = trace();
        QStringList seen;
        // Only the latest dialog title is named. The titles used for new, open and save are mapped
        // to command names; "open" is the fixed title FakeEditorUi records for open dialogs.
        if (now.questions > before.questions) {
            const QString question = ui.questions.back();
            seen << (question == QLatin1String("New Canvas") ? QStringLiteral("new canvas")
                     : question == QLatin1String("open")     ? QStringLiteral("open")
                     : question == QLatin1String("Save image")
                         ? QStringLiteral("save")
                         : QStringLiteral("asked ") + question);
        }
        if (now.copies > before.copies) {
            seen << QStringLiteral("copy");
        }
        if (now.pastes > before.pastes) {
            seen << QStringLiteral("paste");
        }
        // Deleting records a step, which also empties the redo stack.
        if (now.objects < before.objects) {
            seen << QStringLiteral("delete");
        } else if (now.undo < before.undo) {
            seen << QStringLiteral("undo");
        } else if (now.redo < before.redo) {
            seen << QStringLiteral("redo");
        }
        if (std::abs(now.zoom - before.zoom) > 1e-9) {
            // With the 600x400 area less 32 on each side and the 800x600 picture, fit is
            // min(568/800, 368/600) = min(0.71, 0.613...) = 0.613....
            const double fit = std::min((areaSize.width() - 32) / imageSize.width(),
                                        (areaSize.height() - 32) / imageSize.height());
            seen << (std::abs(now.zoom - fit) < 1e-9                  ? QStringLiteral("fit")
                     : now.zoom == 1.0                                ? QStringLiteral("actual")
                     : std::abs(now.zoom - before.zoom * 1.25) < 1e-9 ? QStringLiteral("zoom in")
                     : std::abs(now.zoom - before.zoom / 1.25) < 1e-9 ? QStringLiteral("zoom out")
                                                                      : QStringLiteral("zoom ?"));
        }
        // Several effects are joined, as in copy+paste; no change gives an empty text.
        return seen.join(QLatin1Char('+'));
    }
};

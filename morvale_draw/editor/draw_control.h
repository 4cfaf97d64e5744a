#pragma once

#include "app_control.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class EditorScreenState;

// How an open asked for from outside ended.
struct OpenReport {
    enum class Outcome { opened, notDecodable, superseded, changedMeanwhile };
    Outcome outcome = Outcome::superseded;
    // What the window says about it; empty when opened.
    QString message;
};

// The editor's state as automation sees it: entries in a fixed order, built
// anew at every call. Absent values are null variants; the key stays.
using StateSummary = QList<std::pair<QString, QVariant>>;

// The bridge between the automation registry and the editor: the editor
// operations an action needs, and the registry of the editor's actions. The
// functions read the editor at the moment they are called.
class DrawControl {
public:
    std::function<StateSummary()> stateSummary;
    // Generates a picture and places it; answers the price charged in
    // dollars. Failures reach the caller as EditorError; nothing is shown.
    std::function<QCoro::Task<double>(QString prompt, bool transparent,
                                      std::optional<QString> shape)>
        generateImage;
    std::function<QCoro::Task<bool>(QString path)> openPath;
    // The same open, answering how it ended and what the window would say.
    std::function<QCoro::Task<OpenReport>(QString path)> openReporting;
    std::function<QCoro::Task<>(QString path)> saveTo;
    std::function<void()> clearCanvas;
    // Why the undo failed, or nothing.
    std::function<QCoro::Task<std::optional<QString>>()> undo;
    // Whether undo has an entry to go back to.
    std::function<bool()> canUndo;
    // Unsaved work, a picture that never had a file included
    // (EditorScreenState::hasUnsavedWork).
    std::function<bool()> hasUnsavedChanges;
    std::function<bool()> hasCanvas;
    std::function<std::optional<QString>()> currentFilePath;
    // True while a modal dialog of the window is open (a question, the file
    // selector): what changes the document must wait until it is answered.
    std::function<bool()> busy;

    // The registry, built with every action of actions() on first use.
    AppControl& control();

    // The editor's actions, in the order they are registered.
    static QList<AppAction> actions();

    // A bridge whose functions are bound to `state`, which must outlive it.
    static std::unique_ptr<DrawControl> boundTo(EditorScreenState& state);

private:
    std::unique_ptr<AppControl> control_;
};

// The summary of `state`: file, canvas, objects, unsaved_changes, ai.
StateSummary summarizeEditor(const EditorScreenState& state);

/*
 * Holds the editor state's lifetime and bookkeeping. The constructor builds the rooms over the
 * state's fields through roomAccess. setUp wires the commands, the control and the desktop
 * backend, and tearDown undoes that, and each of the two runs at most once. Closing asks about
 * unsaved work and can save first. rebuild bumps objectsVersion_ and emits changed, while
 * rebuildLive only emits. The selection helpers resolve selectedId and selectedGroup against
 * objects, and post-frame callbacks wait in a queue until frameDrawn runs them.
 */
#include "editor/editor_screen_state.h"

#include "core/async.h"
#include "desktop/desktop_backend.h"
#include "editor/document_files.h"
#include "editor/draw_control.h"
#include "editor/editor_ui.h"
#include "editor/tools/tool_catalog.h"
#include "files/private_temp.h"

#include <QGuiApplication>
#include <algorithm>

// Each room gets a RoomAccess made from this state's fields and its pushUndo and rebuild.
// DocumentFiles gets the state itself.
EditorScreenState::EditorScreenState(QObject* parent)
    : QObject(parent), pictureArrivals_(std::make_unique<PictureArrivals>(roomAccess())),
      annotations_(std::make_unique<AnnotationRoom>(roomAccess())),
      reading_(std::make_unique<ReadingRoom>(roomAccess())),
      documentFiles_(std::make_unique<DocumentFiles>(*this)) {
    // Asks Qt for the current modifiers whenever it is called, instead of following key events.
    shiftHeld = [] {
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    };
}

EditorScreenState::~EditorScreenState() {
    // tearDown does nothing here if setUp never ran or teardown already happened.
    tearDown();
    // The last picture dragged out has been taken by now, or never will be.
    if (!dragOutPath.isEmpty()) {
        removeTempFile(dragOutPath);
    }
}

void EditorScreenState::setUp() {
    if (setUpDone_) {
        return;
    }
    setUpDone_ = true;
    // notify shows messages only while attached_ is set.
    attached_ = true;
    // Not waited for: it completes on its own.
    async::runDetached(control().control().start());
    connect(viewTransform.get(), &ViewTransform::changed, this, &EditorScreenState::onZoomChanged);
    // A backend assigned before setUp is kept, and one is chosen only when none is set.
    if (!desktop) {
        desktop = chooseDesktopBackend();
    }
    clipboardCopy = [this] { async::runDetached(copyToClipboard()); };
    clipboardPaste = [this] { async::runDetached(pasteFromClipboard()); };
    topBarCommands.takeScreenshot = [this] { async::runDetached(takeScreenshot()); };
    topBarCommands.showGenerateDialog = [this] { async::runDetached(showGenerateDialog()); };
    topBarCommands.showSettingsDialog = [this] { async::runDetached(showSettingsDialog()); };
    // Not waited for: the key arrives when the lookup is done.
    async::runDetached(loadApiKeyAtStart());
}

// Does nothing unless setUp ran. It clears attached_, drops the view transform and its
// connections, and discards callbacks still waiting for a frame.
void EditorScreenState::tearDown() {
    if (!setUpDone_ || tornDown_) {
        return;
    }
    tornDown_ = true;
    attached_ = false;
    // The registry stops before the view transform goes; not waited for.
    control().control().stop();
    if (viewTransform) {
        disconnect(viewTransform.get(), nullptr, this, nullptr);
        viewTransform.reset();
    }
    postFrameCallbacks_.clear();
}

// The control is made on first use and bound to this state.
DrawControl& EditorScreenState::control() {
    if (!control_) {
        control_ = DrawControl::boundTo(*this);
    }
    return *control_;
}

// Returns true when there is nothing unsaved or no ui to ask, and false if the state was detached
// while asking. Otherwise it returns the user's choice of Discard.
QCoro::Task<bool> EditorScreenState::confirmClose() {
    if (!hasUnsavedWork() || !ui()) {
        co_return true;
    }
    QPointer<EditorScreenState> guard(this);
    const bool discard =
        co_await ui()->confirm(QStringLiteral("Discard unsaved changes?"),
                               QStringLiteral("Your changes to this picture have not been saved."),
                               QStringLiteral("Cancel"), QStringLiteral("Discard"));
    if (!stillAttached(guard)) {
        co_return false;
    }
    co_return discard;
}

QCoro::Task<bool> EditorScreenState::askBeforeClosing() {
    if (!hasUnsavedWork() || !ui()) {
        co_return true;
    }
    QPointer<EditorScreenState> guard(this);
    // The values 0, 1 and 2 follow the button order, so the answer index compares with them
    // directly.
    enum Button { save, discard, cancel };
    const std::optional<int> answer = co_await ui()->choose(
        QStringLiteral("Save changes before closing?"),
        filePath ? QStringLiteral("Your changes to this picture have not been saved.")
                 : QStringLiteral("This picture has not been saved to a file."),
        {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")}, save);
    // A dialog closed without an answer counts as Cancel.
    if (!stillAttached(guard) || !answer) {
        co_return false;
    }
    if (*answer == discard) {
        co_return true;
    }
    if (*answer != save) {
        co_return false;
    }
    // Closing is allowed only if the save succeeded and nothing became unsaved again while it ran.
    const bool saved = co_await documentFiles().save();
    // An edit that came in while the file was written (a script's) is not
    // in it: the window then stays.
    co_return stillAttached(guard) && saved && !hasUnsavedWork();
}

QCoro::Task<> EditorScreenState::closePicture() {
    if (!baseImage) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const quint64 document = documentSerial_;
    const bool agreed = co_await askBeforeClosing();
    // A picture opened meanwhile is not the one the question was about.
    if (!stillAttached(guard) || !agreed || documentSerial_ != document) {
        co_return;
    }
    clearCanvas();
}

void EditorScreenState::quit() {
    if (ui_) {
        ui_->closeWindow();
    }
}

// An untitled picture never saved also counts as unsaved work.
bool EditorScreenState::hasUnsavedWork() const {
    return unsavedChanges || documentFiles_->untitledUnsaved();
}

void EditorScreenState::rebuild() {
    // The group is kept only while selectedId is its last element. For example, group {4,7} with
    // selection 7 stays, and selecting 9 clears it.
    if (!selectedGroup.empty() && selectedId != selectedGroup.back()) {
        selectedGroup.clear();
    }
    ++objectsVersion_;
    emit changed();
}

// Emits changed without bumping objectsVersion_ or touching the group selection.
void EditorScreenState::rebuildLive() {
    emit changed();
}

std::optional<qint64> EditorScreenState::liveObjectId() const {
    // Only a drag with the select tool makes the selected object live.
    if (tool != Tool::select || !dragAnchor) {
        return std::nullopt;
    }
    return selectedId;
}

RoomAccess EditorScreenState::roomAccess() {
    return {
        objects,        selectedId, selectedGroup, tool, unsavedChanges, [this] { pushUndo(); },
        [this] { rebuild(); }};
}

// Returns the group only when it ends with selectedId, and otherwise just selectedId. Ids no
// longer found in objects are left out. For example, group {3,5,8} with selection 8 and object 5
// deleted gives {3,8}.
std::vector<qint64> EditorScreenState::selectedIds() const {
    if (!selectedId) {
        return {};
    }
    if (selectedGroup.empty() || selectedGroup.back() != *selectedId) {
        return {*selectedId};
    }
    std::vector<qint64> present;
    for (const qint64 id : selectedGroup) {
        const bool there = std::any_of(objects.begin(), objects.end(),
                                       [id](const DrawObjectPtr& object) { return object->id == id; });
        if (there) {
            present.push_back(id);
        }
    }
    return present;
}

// Searches objects in order and returns null when nothing is selected or the id is gone.
DrawObjectPtr EditorScreenState::selectedObject() const {
    if (!selectedId) {
        return nullptr;
    }
    for (const DrawObjectPtr& object : objects) {
        if (object->id == *selectedId) {
            return object;
        }
    }
    return nullptr;
}

void EditorScreenState::addPostFrameCallback(std::function<void()> callback) {
    postFrameCallbacks_.push_back(std::move(callback));
}

void EditorScreenState::frameDrawn() {
    // Callbacks queued while these run wait for the next frame.
    std::vector<std::function<void()>> due;
    // Callbacks run in the order they were added.
    due.swap(postFrameCallbacks_);
    for (auto& callback : due) {
        callback();
    }
}

void EditorScreenState::notify(const QString& message) {
    // Silent before setUp, after tearDown, and when there is no ui.
    if (ui_ && attached_) {
        ui_->showNotification(message);
    }
}

bool EditorScreenState::usesColor() const {
    return toolRow(tool).shows(sidebar::color);
}

QString EditorScreenState::backgroundLabel() const {
    if (!filePath) {
        return QStringLiteral("Background: screenshot");
    }
    // Only '/' is taken as a separator. For example, "/tmp/shot.png" gives "Background: shot.png",
    // and a path with no slash is shown whole.
    const qsizetype slash = filePath->lastIndexOf(QLatin1Char('/'));
    return QStringLiteral("Background: ") + (slash < 0 ? *filePath : filePath->mid(slash + 1));
}

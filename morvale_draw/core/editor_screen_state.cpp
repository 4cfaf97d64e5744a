#include "core/editor_screen_state.h"

#include "core/editor_ui.h"
#include "desktop/desktop_backend.h"

#include <QGuiApplication>

namespace {

// Starts a command that waits and returns at once; it finishes on its own.
void start(QCoro::Task<> task) {
    Q_UNUSED(task);
}

} // namespace

EditorScreenState::EditorScreenState(QObject* parent) : QObject(parent) {
    shiftHeld = [] {
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    };
}

EditorScreenState::~EditorScreenState() {
    tearDown();
}

void EditorScreenState::setUp() {
    if (setUpDone_) {
        return;
    }
    setUpDone_ = true;
    attached_ = true;
    // The automation registry starts here, before anything else, once it exists.
    connect(viewTransform.get(), &ViewTransform::changed, this, &EditorScreenState::onZoomChanged);
    if (!desktop) {
        desktop = chooseDesktopBackend();
    }
    clipboardCopy = [this] { start(copyToClipboard()); };
    clipboardPaste = [this] { start(pasteFromClipboard()); };
    topBarCommands.takeScreenshot = [this] { start(takeScreenshot()); };
    // The stored API key is looked up here, without waiting, once the key
    // lookup exists; its late answer must check stillAttached().
}

void EditorScreenState::tearDown() {
    if (!setUpDone_ || tornDown_) {
        return;
    }
    tornDown_ = true;
    attached_ = false;
    if (viewTransform) {
        disconnect(viewTransform.get(), nullptr, this, nullptr);
        viewTransform.reset();
    }
    postFrameCallbacks_.clear();
}

void EditorScreenState::rebuild() {
    emit changed();
}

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
    due.swap(postFrameCallbacks_);
    for (auto& callback : due) {
        callback();
    }
}

void EditorScreenState::notify(const QString& message) {
    if (ui_ && attached_) {
        ui_->showNotification(message);
    }
}

bool EditorScreenState::usesColor() const {
    return tool == Tool::draw || isShapeTool(tool) || tool == Tool::text;
}

QString EditorScreenState::backgroundLabel() const {
    if (!filePath) {
        return QStringLiteral("Background: screenshot");
    }
    const qsizetype slash = filePath->lastIndexOf(QLatin1Char('/'));
    return QStringLiteral("Background: ") + (slash < 0 ? *filePath : filePath->mid(slash + 1));
}

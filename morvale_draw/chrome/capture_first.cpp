#include "chrome/capture_first.h"

#include "chrome/capture_overlay.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "core/async.h"
#include "core/editor_error.h"
#include "desktop/desktop_backend.h"
#include "editor/capture_memory.h"
#include "editor/editor_screen_state.h"
#include "editor/user_options.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTimer>

CaptureFirst::CaptureFirst(QMainWindow& window, StartRequest request,
                           std::function<DrawApp*(const StartRequest&)> buildEditor)
    : QObject(&window), window_(&window), request_(std::move(request)),
      buildEditor_(std::move(buildEditor)) {}

void CaptureFirst::start() {
    if (request_.delayMs == 0) {
        // At once, before the event loop runs: the screens are read and the
        // overlay mapped while the loop starts up.
        async::runDetached(run());
        return;
    }
    QTimer::singleShot(request_.delayMs, this, [this] { async::runDetached(run()); });
}

QCoro::Task<> CaptureFirst::run() {
    QPointer<CaptureFirst> self(this);
    const std::shared_ptr<DesktopBackend> backend = chooseDesktopBackend();
    std::optional<FrozenScreens> frozen;
    try {
        frozen = co_await backend->freezeScreens(this);
    } catch (const EditorError&) {
        // The editor's own capture below falls back to the desktop's tool.
        frozen.reset();
    }
    if (!self) {
        co_return;
    }
    if (!frozen || frozen->empty()) {
        StartRequest asked = request_;
        asked.delayMs = 0;
        DrawApp* app = buildEditor_(asked);
        // The same desktop: one that could not give the screens says why
        // through the editor's capture, without trying again.
        if (app) {
            app->screen()->state().desktop = backend;
        }
        co_return;
    }
    const std::optional<QRect> region = co_await pickScreenRegion(*frozen, this);
    if (!self) {
        co_return;
    }
    if (!region) {
        // Escape: the user changed their mind; nothing was ever shown.
        QCoreApplication::exit(0);
        co_return;
    }
    rememberCaptureRegion(*region);
    QImage pixels = frozen->copy(*region);
    frozen.reset();
    DrawApp* app = buildEditor_(StartRequest{});
    if (!app || !window_) {
        co_return;
    }
    QPointer<DrawApp> editor(app);
    EditorScreenState& state = app->screen()->state();
    state.desktop = backend;
    state.setUp();
    EditorScreenState::CaptureOutcome outcome = EditorScreenState::CaptureOutcome::failed;
    if (pixels.isNull()) {
        state.notify(QStringLiteral("Screenshot failed: no memory for the picture"));
    } else {
        outcome = co_await state.takeCapturedPicture(Raster(std::move(pixels)));
    }
    if (!editor || !window_) {
        co_return;
    }
    window_->show();
    // Copied once, whether asked here or by the option in Settings.
    if (outcome == EditorScreenState::CaptureOutcome::captured && request_.copy &&
        !UserOptions::load().copyCaptures) {
        co_await state.copyToClipboard();
    }
}

#include "chrome/draw_app.h"

#include "chrome/editor_screen.h"
#include "chrome/theme.h"
#include "core/async.h"
#include "desktop/screenshot_portal.h"
#include "editor/editor_screen_state.h"
#include "editor/user_options.h"
#include "editor/window_title.h"
#include "start_request.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

DrawApp::DrawApp(QMainWindow& window, QStringList arguments, Messenger* messenger)
    : QObject(&window), window_(&window) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply(*app);
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    window.setWindowTitle(title);
    screen_ = new EditorScreen(&window);
    screen_->setMessenger(messenger);
    window.setCentralWidget(screen_);
    // The title follows the document: its file name and unsaved changes.
    const EditorScreenState& state = screen_->state();
    connect(&state, &EditorScreenState::changed, this, [this, &state] {
        if (window_) {
            window_->setWindowTitle(
                windowTitle(state.filePath, state.baseImage.has_value(), state.hasUnsavedWork()));
        }
    });
    window.installEventFilter(this);
    // A desktop portal asked for a screenshot names the window it serves.
    setPortalParentWindow([window = QPointer<QMainWindow>(&window)]() -> QString {
        if (!window || QGuiApplication::platformName() != u"xcb") {
            return {};
        }
        return QStringLiteral("x11:") + QString::number(window->winId(), 16);
    });
    const StartRequest request = parseStartArguments(arguments);
    if (request.capture) {
        // The window stays off the screen until there is a picture to show.
        QTimer::singleShot(request.delayMs, this,
                           [this, request] { async::runDetached(captureAtStart(request)); });
    } else if (request.file) {
        // A file named on the command line opens as if chosen in the Open
        // dialog, once the event loop runs and the screen is shown.
        QTimer::singleShot(0, screen_, [screen = screen_, path = *request.file] {
            async::runDetached(screen->state().openChosenFile(path));
        });
    }
}

QCoro::Task<> DrawApp::captureAtStart(StartRequest request) {
    QPointer<DrawApp> self(this);
    EditorScreenState& state = screen_->state();
    // The screen is set up without being shown, so the capture can run.
    state.setUp();
    const EditorScreenState::CaptureOutcome outcome =
        co_await state.capture(request.fullScreen, request.lastRegion);
    if (!self || !window_) {
        co_return;
    }
    if (outcome == EditorScreenState::CaptureOutcome::cancelled) {
        // Escape: the user changed their mind; nothing was ever shown.
        QCoreApplication::exit(0);
        co_return;
    }
    if (outcome == EditorScreenState::CaptureOutcome::failed) {
        // Asked for on the command line, the capture is all there was to
        // do: its failure is said on standard error and ends the run with a
        // status a script can tell from a cancelled selection.
        std::fprintf(stderr, "%s\n", qPrintable(state.lastCaptureFailure));
        std::fflush(stderr);
        QCoreApplication::exit(captureFailedStatus);
        co_return;
    }
    window_->show();
    // Copied once, whether asked here or by the option in Settings.
    if (outcome == EditorScreenState::CaptureOutcome::captured && request.copy &&
        !UserOptions::load().copyCaptures) {
        co_await state.copyToClipboard();
    }
}

bool DrawApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::Close || closeAgreed_) {
        return false;
    }
    if (!screen_->state().hasUnsavedWork()) {
        return false;
    }
    // The window stays until the user has answered; a second request while
    // the question is open changes nothing.
    event->ignore();
    if (!askingToClose_) {
        async::runDetached(askToClose());
    }
    return true;
}

QCoro::Task<> DrawApp::askToClose() {
    askingToClose_ = true;
    QPointer<DrawApp> self(this);
    const bool agreed = co_await screen_->state().askBeforeClosing();
    if (!self) {
        co_return;
    }
    askingToClose_ = false;
    if (agreed && window_) {
        closeAgreed_ = true;
        window_->close();
    }
}

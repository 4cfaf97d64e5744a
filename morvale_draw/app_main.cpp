#include "app_entry.h"
#include "chrome/capture_first.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/one_shot_capture.h"
#include "editor/draw_bus_service.h"
#include "editor/draw_control.h"
#include "editor/editor_screen_state.h"
#include "editor/remembered_settings.h"
#include "files/early_picture.h"
#include "path_bytes.h"
#include "start_request.h"

#include <QMainWindow>
#include <QStringList>

namespace {

DrawApp* buildEditor(QMainWindow* window, Messenger* messenger, const StartRequest& request) {
    auto* app = new DrawApp(*window, startArguments(request), messenger);
    EditorScreenState& state = app->screen()->state();
    // Only the program itself keeps settings across runs and answers on the
    // session bus; editors built by tests do neither.
    new RememberedSettings(state);
    auto* service = new DrawBusService(state.control(), &state);
    if (service->publish()) {
        state.control().control().transport = service;
    } else {
        delete service;
    }
    return app;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
morvale_draw_main(QMainWindow* window, Messenger* messenger, int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << pathFromBytes(QByteArray(argv[i]));
    }
    const StartRequest request = parseStartArguments(arguments);
    if (request.capture && request.output) {
        // A capture written straight to a file needs none of the editor: no
        // screen is built, and nothing answers on the bus.
        auto* oneShot = new OneShotCapture(request, window);
        oneShot->start();
        return 0;
    }
    if (request.capture && !request.fullScreen && !request.lastRegion) {
        // The selection first; the editor once there is a picture for it.
        auto* first =
            new CaptureFirst(*window, request, [window, messenger](const StartRequest& asked) {
                return buildEditor(window, messenger, asked);
            });
        first->start();
        return 0;
    }
    buildEditor(window, messenger, request);
    return 0;
}

extern "C" __attribute__((visibility("default"))) void morvale_draw_read_early(const char* path) {
    early_picture::begin(pathFromBytes(QByteArray(path)));
}

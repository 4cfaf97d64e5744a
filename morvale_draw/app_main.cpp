/*
 * Exports the two C entry points the host resolves by name: one builds the editor into the host's
 * window, the other starts reading a picture before the application exists.
 */
#include "app_entry.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "editor/draw_bus_service.h"
#include "editor/draw_control.h"
#include "editor/editor_screen_state.h"
#include "editor/remembered_settings.h"
#include "files/early_picture.h"
#include "path_bytes.h"

#include <QMainWindow>
#include <QStringList>

extern "C" __attribute__((visibility("default"))) int
morvale_draw_main(QMainWindow* window, Messenger* messenger, int argc, char** argv) {
    QStringList arguments;
    // Starts at 1 to skip the program name; each argument's bytes become a path through
    // pathFromBytes.
    for (int i = 1; i < argc; ++i) {
        arguments << pathFromBytes(QByteArray(argv[i]));
    }
    auto* app = new DrawApp(*window, arguments, messenger);
    EditorScreenState& state = app->screen()->state();
    // Only the program itself keeps settings across runs and answers on the
    // session bus; editors built by tests do neither.
    new RememberedSettings(state);
    auto* service = new DrawBusService(state.control(), &state);
    // The service becomes the control's transport only when publishing succeeds; otherwise it is
    // deleted at once.
    if (service->publish()) {
        state.control().control().transport = service;
    } else {
        delete service;
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) void morvale_draw_read_early(const char* path) {
    early_picture::begin(pathFromBytes(QByteArray(path)));
}

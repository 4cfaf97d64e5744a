/*
 * Opens a Wayland connection of its own and reads the global interface names the compositor
 * announces into a list, which offersScreencopy then checks for either of two screen-copy
 * managers.
 */
#include "desktop/wayland_globals.h"

#include <wayland-client.h>

namespace {

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    static_cast<QStringList*>(data)->append(QString::fromLatin1(interface));
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

} // namespace

QStringList waylandGlobals() {
    QStringList globals;
    // A connection of its own, not the toolkit's: one round trip, then closed.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return globals;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // One round trip is enough: the compositor announces its globals in answer to the registry
    // request, so onGlobal has filled the list before this returns.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return globals;
}

bool offersScreencopy(const QStringList& globals) {
    return globals.contains(QStringLiteral("zwlr_screencopy_manager_v1")) ||
           globals.contains(QStringLiteral("ext_image_copy_capture_manager_v1"));
}

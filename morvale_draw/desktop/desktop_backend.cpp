/*
 * Picks the platform backend, and gives the defaults for backends that cannot list pasted files or
 * freeze the screens.
 */
#include "desktop/desktop_backend.h"

#include <QtGlobal>

std::shared_ptr<DesktopBackend> chooseDesktopBackend() {
#ifdef Q_OS_MACOS
    return makeMacDesktop();
#else
    // An empty WAYLAND_DISPLAY counts as unset, so such a session gets the X11 backend.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return makeWaylandDesktop();
    }
    return makeX11Desktop();
#endif
}

QCoro::Task<QStringList> DesktopBackend::pasteFileList(QPointer<QObject> owner) {
    Q_UNUSED(owner);
    co_return QStringList();
}

QCoro::Task<std::optional<FrozenScreens>> DesktopBackend::freezeScreens(QPointer<QObject> owner) {
    Q_UNUSED(owner);
    co_return std::nullopt;
}

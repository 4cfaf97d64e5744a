#pragma once

// Helpers for tests that drive real programs on the X server: run a tool,
// find a program's window, and ask a window to close as a window manager
// does when the user clicks its close button.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <xcb/xcb.h>

namespace x11 {

// The tool's standard output, trimmed; empty when it failed or timed out.
inline QString run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The first visible window whose name matches `pattern`, waiting for it up
// to 30 s. xdotool's search gives up at once on an X error, as when a window
// it is looking at (a selection overlay closing) goes away under it: the
// search then goes on until the deadline.
inline QString findWindow(const QString& pattern) {
    QElapsedTimer clock;
    clock.start();
    constexpr int deadlineMs = 30000;
    while (true) {
        const int left = std::max(1000, deadlineMs - int(clock.elapsed()));
        const QString found =
            run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--sync"),
                 QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern},
                left)
                .section(QLatin1Char('\n'), 0, 0);
        if (!found.isEmpty() || clock.elapsed() >= deadlineMs) {
            return found;
        }
        QThread::msleep(100);
    }
}

// Gives the window the keyboard, as a click on it or a window manager would,
// and waits until the server has moved the focus there.
inline bool focusWindow(const QString& windowId) {
    QProcess process;
    process.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowId});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Sends WM_DELETE_WINDOW to the window, the close request of the desktop.
inline bool requestClose(const QString& windowId) {
    bool ok = false;
    const xcb_window_t window = windowId.toUInt(&ok);
    if (!ok) {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // A round trip before hanging up (the check waits for the server's
    // answer): a server that sees the connection close together with a
    // request it has not read yet may drop that request, and the window
    // would never hear it.
    xcb_generic_error_t* error = xcb_request_check(connection, sent);
    const bool delivered = error == nullptr;
    free(error);
    xcb_disconnect(connection);
    return delivered;
}

// Whether some client (a capture's selection) holds both the pointer and
// the keyboard: grabs of our own fail then; any that succeed are let go at
// once.
inline bool inputGrabbed() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_grab_pointer_reply_t* pointer = xcb_grab_pointer_reply(
        connection,
        xcb_grab_pointer(connection, 0, root, XCB_EVENT_MASK_NO_EVENT, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    xcb_grab_keyboard_reply_t* keyboard =
        xcb_grab_keyboard_reply(connection,
                                xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    const bool grabbed = pointer && pointer->status == XCB_GRAB_STATUS_ALREADY_GRABBED &&
                         keyboard && keyboard->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    }
    if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    }
    free(pointer);
    free(keyboard);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return grabbed;
}

} // namespace x11

#pragma once

#include "desktop/frozen_screens.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// What the clipboard and capture commands need of the desktop they run on.
// The commands themselves (temporary files, messages, placement, history)
// live in the editor state; a backend only moves a PNG file (or a text)
// between the editor and the desktop. Outside programs run as children of `owner`, so
// closing the editor kills them and ends the wait; after that the result
// means nothing and the caller checks whether it is still attached.
// Failures to start or run a program throw EditorError.
class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;

    // Puts the PNG file at `path` on the clipboard as image/png. The data
    // stays there after the editor quits; `path` may be removed once this
    // returns.
    virtual QCoro::Task<> copyPng(QString path, QPointer<QObject> owner) = 0;

    // Puts the UTF-8 text in the file at `path` on the clipboard as plain
    // text; like copyPng, it stays there after the editor quits.
    virtual QCoro::Task<> copyText(QString path, QPointer<QObject> owner) = 0;

    // Writes the clipboard's picture into the existing, empty file at `path`.
    // False when the clipboard holds no picture.
    virtual QCoro::Task<bool> pastePicture(QString path, QPointer<QObject> owner) = 0;

    // The local files the clipboard names as text/uri-list (a file
    // manager's copy), in order; empty when it names none.
    virtual QCoro::Task<QStringList> pasteFileList(QPointer<QObject> owner);

    // Lets the user pick a region of the screen and writes it as PNG into the
    // existing, empty file at `path`; the file stays empty when the user
    // cancels.
    virtual QCoro::Task<> captureRegion(QString path, QPointer<QObject> owner) = 0;

    // Every screen's pixels as they are now, with the window frames, for the
    // editor's own selection drawn over them; none where this desktop cannot
    // give them, and the selection is then captureRegion()'s. Throws
    // EditorError when the desktop refuses.
    virtual QCoro::Task<std::optional<FrozenScreens>> freezeScreens(QPointer<QObject> owner);

    // Writes the whole screen as PNG into the existing, empty file at `path`,
    // without asking the user for a region.
    virtual QCoro::Task<> captureScreen(QString path, QPointer<QObject> owner) = 0;
};

std::shared_ptr<DesktopBackend> makeX11Desktop();
// `globals` tells what the compositor offers (waylandGlobals(); a test may
// pretend another compositor).
std::shared_ptr<DesktopBackend> makeWaylandDesktop(std::function<QStringList()> globals = {});
std::shared_ptr<DesktopBackend> makeMacDesktop();

// The backend for the session the editor runs in: macOS, a Wayland session
// (WAYLAND_DISPLAY set) or X11.
std::shared_ptr<DesktopBackend> chooseDesktopBackend();

#include "core/editor_error.h"
#include "core/file_io.h"
#include "desktop/clipboard_types.h"
#include "desktop/desktop_backend.h"
#include "desktop/kwin_screenshot.h"
#include "desktop/program_run.h"
#include "desktop/screenshot_portal.h"
#include "desktop/wayland_globals.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <optional>
#include <utility>

namespace {

const QString clipboardPackage = QStringLiteral("wl-clipboard");

// The Wayland clipboard through wl-clipboard, whose wl-copy keeps serving a
// copied picture from a background process of its own after the editor
// quits; capture with grim and slurp on wlroots compositors, through KWin's
// own interface on Plasma, and through the desktop's Screenshot portal
// elsewhere.
class WaylandDesktop : public DesktopBackend {
public:
    explicit WaylandDesktop(std::function<QStringList()> globals) : globals_(std::move(globals)) {}

    QCoro::Task<> copyPng(QString path, QPointer<QObject> owner) override {
        ProgramRun run{QStringLiteral("wl-copy"),
                       clipboardPackage,
                       {QStringLiteral("--type"), QStringLiteral("image/png")},
                       path,
                       {}};
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }

    QCoro::Task<> copyText(QString path, QPointer<QObject> owner) override {
        ProgramRun run{QStringLiteral("wl-copy"),
                       clipboardPackage,
                       {QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")},
                       path,
                       {}};
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }

    QCoro::Task<bool> pastePicture(QString path, QPointer<QObject> owner) override {
        const ProgramRun list{
            QStringLiteral("wl-paste"), clipboardPackage, {QStringLiteral("--list-types")}, {}, {}};
        const ProgramResult offered = co_await runProgram(list, owner);
        // An empty clipboard fails ("Nothing is copied").
        if (!offered.succeeded()) {
            co_return false;
        }
        const std::optional<QString> type = chooseImageType(offered.output);
        if (!type) {
            co_return false;
        }
        const ProgramRun fetch{QStringLiteral("wl-paste"),
                               clipboardPackage,
                               {QStringLiteral("--no-newline"), QStringLiteral("--type"), *type},
                               {},
                               path};
        const ProgramResult fetched = co_await runProgram(fetch, owner);
        co_return fetched.succeeded();
    }

    QCoro::Task<QStringList> pasteFileList(QPointer<QObject> owner) override {
        const ProgramRun list{
            QStringLiteral("wl-paste"), clipboardPackage, {QStringLiteral("--list-types")}, {}, {}};
        const ProgramResult offered = co_await runProgram(list, owner);
        if (!offered.succeeded() || !offersFileList(offered.output)) {
            co_return QStringList();
        }
        const ProgramRun fetch{QStringLiteral("wl-paste"),
                               clipboardPackage,
                               {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                                QStringLiteral("text/uri-list")},
                               {},
                               {}};
        const ProgramResult fetched = co_await runProgram(fetch, owner);
        co_return fetched.succeeded() ? localFilesFromUriList(fetched.output) : QStringList();
    }

    // On a wlroots compositor slurp lets the user drag the region and grim
    // takes it; elsewhere the desktop's portal asks the user. Cancelling
    // leaves the file empty; anything else that brings no picture throws.
    QCoro::Task<> captureRegion(QString path, QPointer<QObject> owner) override {
        throwFreezeFailure();
        if (offersScreencopy(globals_())) {
            co_await captureWithSlurp(path, owner);
            co_return;
        }
        const PortalScreenshot portal = co_await askScreenshotPortal(owner);
        if (portal.answer == PortalScreenshot::Answer::cancelled) {
            co_return;
        }
        if (portal.answer == PortalScreenshot::Answer::picture) {
            copyInto(portal.file, path);
            co_return;
        }
        throw EditorError(portal.failure);
    }

    // The whole desktop as grabDesktop() takes it, as PNG.
    QCoro::Task<> captureScreen(QString path, QPointer<QObject> owner) override {
        throwFreezeFailure();
        const QImage desktop = co_await grabDesktop(owner);
        if (!owner || desktop.isNull()) {
            co_return;
        }
        if (!desktop.save(path, "PNG")) {
            throw EditorError(QStringLiteral("could not write the screenshot"));
        }
    }

    // The desktop frozen for the editor's own selection, cut into its
    // screens. Qt gives the screens in the compositor's logical
    // coordinates; the picture is in pixels, at the largest scale of any
    // output, so the screens are placed on it by that one factor.
    QCoro::Task<std::optional<FrozenScreens>> freezeScreens(QPointer<QObject> owner) override {
        // A grab that failed a moment ago, not heard yet, is not tried again
        // (the start-up selection failing hands over to the editor, which
        // asks once more before its fallback).
        if (freezeFailure_ && !freezeFailureAge_.hasExpired(failureKeptMs)) {
            throw EditorError(*freezeFailure_);
        }
        freezeFailure_.reset();
        QImage desktop;
        try {
            desktop = co_await grabDesktop(owner);
        } catch (const EditorError& error) {
            // Said once: the fallback to the desktop's own tool would only
            // ask the same ways again.
            freezeFailure_ = error.message();
            freezeFailureAge_.start();
            throw;
        }
        if (!owner || desktop.isNull()) {
            co_return std::nullopt;
        }
        FrozenScreens frozen;
        const QList<QScreen*> screens = QGuiApplication::screens();
        const QRect logical = screens.isEmpty() ? QRect() : screens.front()->virtualGeometry();
        if (logical.isEmpty()) {
            frozen.screens.push_back({QString(), desktop.rect(), desktop});
            co_return frozen;
        }
        const double factor = double(desktop.width()) / logical.width();
        for (QScreen* screen : screens) {
            const QRect place = screen->geometry().translated(-logical.topLeft());
            const QRect pixels =
                QRect(QPoint(qRound(place.left() * factor), qRound(place.top() * factor)),
                      QPoint(qRound((place.right() + 1) * factor) - 1,
                             qRound((place.bottom() + 1) * factor) - 1))
                    .intersected(desktop.rect());
            if (!pixels.isEmpty()) {
                frozen.screens.push_back({screen->name(), pixels, desktop.copy(pixels)});
            }
        }
        co_return frozen;
    }

private:
    std::function<QStringList()> globals_;
    // Why the screens could not be frozen just now, until the fallback that
    // follows has heard it.
    std::optional<QString> freezeFailure_;

    QElapsedTimer freezeFailureAge_;
    static constexpr qint64 failureKeptMs = 10000;

    void throwFreezeFailure() {
        const std::optional<QString> failure = std::exchange(freezeFailure_, std::nullopt);
        if (failure && !freezeFailureAge_.hasExpired(failureKeptMs)) {
            throw EditorError(*failure);
        }
    }

    // The whole desktop by the best way it offers, in order: grim where the
    // compositor lets clients copy its outputs (wlroots), KWin's own
    // interface, then the Screenshot portal without asking the user. Each
    // way that fails says why, and the message names them all. Null when
    // the user cancelled the portal's question.
    QCoro::Task<QImage> grabDesktop(QPointer<QObject> owner) {
        QStringList failures;
        if (offersScreencopy(globals_())) {
            // PPM: no compression to wait for on either side.
            const ProgramRun run{QStringLiteral("grim"),
                                 QStringLiteral("grim"),
                                 {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")},
                                 {},
                                 {}};
            if (QStandardPaths::findExecutable(run.program).isEmpty()) {
                failures << QStringLiteral("grim is not installed (apt install grim)");
            } else {
                const ProgramResult result = co_await runProgram(run, owner);
                if (!result.ended) {
                    co_return QImage();
                }
                if (result.succeeded()) {
                    QImage picture = QImage::fromData(result.output, "PPM");
                    if (!picture.isNull()) {
                        co_return picture;
                    }
                    failures << QStringLiteral("grim gave no picture");
                } else {
                    failures << result.failureText(run.program);
                }
            }
        }
        KWinScreenshot kwin = co_await askKWinScreenshot(owner);
        if (!owner) {
            co_return QImage();
        }
        if (kwin.answer == KWinScreenshot::Answer::picture) {
            co_return std::move(kwin.picture);
        }
        if (kwin.answer == KWinScreenshot::Answer::refused) {
            failures << kwin.failure;
        }
        const PortalScreenshot portal = co_await askScreenshotPortal(owner, false);
        if (portal.answer == PortalScreenshot::Answer::cancelled) {
            co_return QImage();
        }
        if (portal.answer == PortalScreenshot::Answer::picture) {
            QImage picture(portal.file);
            if (picture.isNull()) {
                throw EditorError(QStringLiteral("the screenshot portal's file is no picture"));
            }
            co_return picture;
        }
        failures << portal.failure;
        throw EditorError(failures.join(QStringLiteral("; ")));
    }

    // The portal's file, whose place the portal chose, copied into ours.
    static void copyInto(const QString& source, const QString& target) {
        const QByteArray bytes = readWholeFile(source);
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size() || !file.flush()) {
            throw EditorError(file.errorString());
        }
    }

    // slurp lets the user drag the region and prints it ("x,y wxh"); it
    // fails when cancelled (saying so) or when it cannot run on this
    // compositor. grim then captures that region.
    static QCoro::Task<> captureWithSlurp(QString path, QPointer<QObject> owner) {
        const ProgramRun select{QStringLiteral("slurp"), QStringLiteral("slurp"), {}, {}, {}};
        const ProgramRun capture{QStringLiteral("grim"), QStringLiteral("grim"), {}, {}, {}};
        // Both are looked for before the user is asked to drag.
        requireProgram(capture);
        const ProgramResult region = co_await runProgram(select, owner);
        if (!region.ended) {
            co_return;
        }
        if (!region.succeeded()) {
            if (region.exitCode == 1 && region.errorOutput.contains("selection cancelled")) {
                co_return;
            }
            throw EditorError(region.failureText(select.program));
        }
        ProgramRun run = capture;
        run.arguments = {QStringLiteral("-g"), QString::fromUtf8(region.output.trimmed()), path};
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }
};

} // namespace

std::shared_ptr<DesktopBackend> makeWaylandDesktop(std::function<QStringList()> globals) {
    return std::make_shared<WaylandDesktop>(globals ? std::move(globals) : waylandGlobals);
}

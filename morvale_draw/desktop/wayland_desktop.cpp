#include "core/editor_error.h"
#include "core/file_io.h"
#include "desktop/clipboard_types.h"
#include "desktop/desktop_backend.h"
#include "desktop/kwin_screenshot.h"
#include "desktop/program_run.h"
#include "desktop/screenshot_portal.h"
#include "desktop/wayland_globals.h"

#include <QFile>
#include <QStandardPaths>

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

    // The best way the desktop offers, in order: grim where the compositor
    // lets clients copy its outputs (wlroots), KWin's own interface, then
    // the Screenshot portal without asking the user. Each way that fails
    // says why; the message names them all.
    QCoro::Task<> captureScreen(QString path, QPointer<QObject> owner) override {
        QStringList failures;
        if (offersScreencopy(globals_())) {
            const ProgramRun run{QStringLiteral("grim"), QStringLiteral("grim"), {path}, {}, {}};
            if (QStandardPaths::findExecutable(run.program).isEmpty()) {
                failures << QStringLiteral("grim is not installed (apt install grim)");
            } else {
                const ProgramResult result = co_await runProgram(run, owner);
                if (!result.ended || result.succeeded()) {
                    co_return;
                }
                failures << result.failureText(run.program);
            }
        }
        const KWinScreenshot kwin = co_await askKWinScreenshot(path, owner);
        if (!owner || kwin.answer == KWinScreenshot::Answer::picture) {
            co_return;
        }
        if (kwin.answer == KWinScreenshot::Answer::refused) {
            failures << kwin.failure;
        }
        const PortalScreenshot portal = co_await askScreenshotPortal(owner, false);
        if (portal.answer == PortalScreenshot::Answer::cancelled) {
            co_return;
        }
        if (portal.answer == PortalScreenshot::Answer::picture) {
            copyInto(portal.file, path);
            co_return;
        }
        failures << portal.failure;
        throw EditorError(failures.join(QStringLiteral("; ")));
    }

private:
    std::function<QStringList()> globals_;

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

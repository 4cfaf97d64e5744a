#include "core/editor_error.h"
#include "core/file_io.h"
#include "desktop/clipboard_types.h"
#include "desktop/desktop_backend.h"
#include "desktop/program_run.h"
#include "desktop/screenshot_portal.h"

#include <QFile>

namespace {

const QString clipboardPackage = QStringLiteral("wl-clipboard");

// The Wayland clipboard through wl-clipboard, whose wl-copy keeps serving a
// copied picture from a background process of its own after the editor
// quits; region capture through the desktop's Screenshot portal, or with
// slurp and grim on compositors without one.
class WaylandDesktop : public DesktopBackend {
public:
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

    QCoro::Task<> captureRegion(QString path, QPointer<QObject> owner) override {
        const PortalScreenshot portal = co_await askScreenshotPortal(owner);
        if (portal.answer == PortalScreenshot::Answer::cancelled) {
            co_return;
        }
        if (portal.answer == PortalScreenshot::Answer::picture) {
            copyInto(portal.file, path);
            co_return;
        }
        co_await captureWithGrim(path, owner);
    }

    QCoro::Task<> captureScreen(QString path, QPointer<QObject> owner) override {
        const PortalScreenshot portal = co_await askScreenshotPortal(owner, false);
        if (portal.answer == PortalScreenshot::Answer::cancelled) {
            co_return;
        }
        if (portal.answer == PortalScreenshot::Answer::picture) {
            copyInto(portal.file, path);
            co_return;
        }
        const ProgramRun run{QStringLiteral("grim"), QStringLiteral("grim"), {path}, {}, {}};
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }

private:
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
    // fails when cancelled. grim then captures that region.
    static QCoro::Task<> captureWithGrim(QString path, QPointer<QObject> owner) {
        const ProgramRun select{QStringLiteral("slurp"), QStringLiteral("slurp"), {}, {}, {}};
        const ProgramRun capture{QStringLiteral("grim"), QStringLiteral("grim"), {}, {}, {}};
        // Both are looked for before the user is asked to drag.
        requireProgram(capture);
        const ProgramResult region = co_await runProgram(select, owner);
        if (!region.succeeded()) {
            co_return;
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

std::shared_ptr<DesktopBackend> makeWaylandDesktop() {
    return std::make_shared<WaylandDesktop>();
}

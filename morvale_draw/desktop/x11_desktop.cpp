/*
 * The desktop backend for X11: xclip serves clipboard copy and paste on the CLIPBOARD selection,
 * maim takes region and full-screen captures, and grabX11Screens reads the screens for freezing.
 * Each clipboard and capture method builds a ProgramRun and awaits runProgram with the owner.
 * Copying and full-screen capture throw EditorError only when the program ended and failed. The
 * paste methods answer false or an empty list instead of throwing.
 */
#include "core/editor_error.h"
#include "desktop/clipboard_types.h"
#include "desktop/desktop_backend.h"
#include "desktop/program_run.h"
#include "desktop/x11_screens.h"

namespace {

// Puts -selection clipboard before the caller's arguments so xclip uses CLIPBOARD rather than its
// default PRIMARY selection; the last two fields of the run stay empty for callers to fill.
ProgramRun xclip(QStringList arguments) {
    return {QStringLiteral("xclip"),
            QStringLiteral("xclip"),
            QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + arguments,
            {},
            {}};
}

// The CLIPBOARD selection through xclip, which keeps serving a copied
// picture from a background process of its own after the editor quits;
// the screens read straight from the X server for the editor's own
// selection; maim where that fails, which lets the user drag out the region.
class X11Desktop : public DesktopBackend {
public:
    // -i names the file whose PNG bytes xclip reads, and the clipboard then offers them as
    // image/png.
    QCoro::Task<> copyPng(QString path, QPointer<QObject> owner) override {
        const ProgramRun run =
            xclip({QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), path});
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }

    // Same as copyPng, but the file's bytes are offered as UTF8_STRING text.
    QCoro::Task<> copyText(QString path, QPointer<QObject> owner) override {
        const ProgramRun run = xclip(
            {QStringLiteral("-t"), QStringLiteral("UTF8_STRING"), QStringLiteral("-i"), path});
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }

    // Asks the clipboard's owner for its TARGETS, lets chooseImageType pick an image type, then
    // fetches that type into path; any failed step answers false.
    QCoro::Task<bool> pastePicture(QString path, QPointer<QObject> owner) override {
        const ProgramRun list =
            xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
        const ProgramResult offered = co_await runProgram(list, owner);
        // No owner of the clipboard at all fails too: nothing to paste.
        if (!offered.succeeded()) {
            co_return false;
        }
        const std::optional<QString> type = chooseImageType(offered.output);
        if (!type) {
            co_return false;
        }
        ProgramRun fetch = xclip({QStringLiteral("-o"), QStringLiteral("-t"), *type});
        // xclip -o writes the clipboard data as output, and outputFile sends it to path.
        fetch.outputFile = path;
        const ProgramResult fetched = co_await runProgram(fetch, owner);
        co_return fetched.succeeded();
    }

    // Only when offersFileList finds a file list among the TARGETS is text/uri-list fetched and
    // turned into local paths by localFilesFromUriList; otherwise the list is empty.
    QCoro::Task<QStringList> pasteFileList(QPointer<QObject> owner) override {
        const ProgramRun list =
            xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
        const ProgramResult offered = co_await runProgram(list, owner);
        if (!offered.succeeded() || !offersFileList(offered.output)) {
            co_return QStringList();
        }
        const ProgramRun fetch =
            xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("text/uri-list")});
        const ProgramResult fetched = co_await runProgram(fetch, owner);
        co_return fetched.succeeded() ? localFilesFromUriList(fetched.output) : QStringList();
    }

    QCoro::Task<> captureRegion(QString path, QPointer<QObject> owner) override {
        // -s: the user drags the region (Escape cancels and writes nothing);
        // -u: without the mouse pointer.
        const ProgramRun run{QStringLiteral("maim"),
                             QStringLiteral("maim"),
                             {QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("-f"),
                              QStringLiteral("png"), path},
                             {},
                             {}};
        // The result is not looked at, so cancelling and any failure alike return without
        // throwing, leaving path as maim left it.
        co_await runProgram(run, owner);
    }

    QCoro::Task<std::optional<FrozenScreens>> freezeScreens(QPointer<QObject> owner) override {
        // Nothing is awaited: grabX11Screens reads the server at once and gives nullopt when there
        // is no X display.
        Q_UNUSED(owner);
        co_return grabX11Screens();
    }

    // The whole screen without the pointer (-u), written to path as PNG.
    QCoro::Task<> captureScreen(QString path, QPointer<QObject> owner) override {
        const ProgramRun run{
            QStringLiteral("maim"),
            QStringLiteral("maim"),
            {QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("png"), path},
            {},
            {}};
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }
};

} // namespace

// Each call makes a new backend; X11Desktop keeps no state of its own.
std::shared_ptr<DesktopBackend> makeX11Desktop() {
    return std::make_shared<X11Desktop>();
}

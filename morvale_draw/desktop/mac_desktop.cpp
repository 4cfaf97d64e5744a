/*
 * Implements the desktop backend on macOS by running osascript, pbcopy and screencapture through
 * runProgram, each as a child of the owner. The copy commands throw EditorError with the program's
 * own complaint when a run ends in failure. Paste reports false when no picture could be written.
 * The captures ignore the result, so a cancelled selection just leaves the file empty. A run cut
 * short because the owner went away returns quietly in every command.
 */
#include "core/editor_error.h"
#include "desktop/desktop_backend.h"
#include "desktop/program_run.h"

namespace {

// osascript's arguments: "-e" before each script line.
QStringList scriptArguments(const QStringList& lines) {
    // Each line becomes its own -e argument, and osascript runs these as consecutive script lines,
    // with no shell involved.
    QStringList arguments;
    for (const QString& line : lines) {
        arguments << QStringLiteral("-e") << line;
    }
    return arguments;
}

// A path as an AppleScript string's content: quotes and backslashes escaped,
// so no path can end the string and add script of its own.
QString quoted(QString path) {
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash just added before each quote. For example, a"b becomes a\"b, and a\b becomes a\\b.
    return path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
}

// The macOS pasteboard through AppleScript (PNG data as «class PNGf»), and
// the system's interactive region capture.
class MacDesktop : public DesktopBackend {
public:
    QCoro::Task<> copyPng(QString path, QPointer<QObject> owner) override {
        const ProgramRun run{QStringLiteral("osascript"),
                             {},
                             scriptArguments({QStringLiteral("set the clipboard to (read (POSIX "
                                                             "file \"%1\") as «class PNGf»)")
                                                  .arg(quoted(path))}),
                             {},
                             {}};
        const ProgramResult result = co_await runProgram(run, owner);
        // A run that never ended, because the owner is gone, throws nothing; the caller then
        // checks whether it is still attached.
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }

    QCoro::Task<> copyText(QString path, QPointer<QObject> owner) override {
        // pbcopy reads its standard input as UTF-8 in a UTF-8 locale.
        const ProgramRun run{QStringLiteral("pbcopy"), {}, {}, path, {}};
        const ProgramResult result = co_await runProgram(run, owner);
        if (result.ended && !result.succeeded()) {
            throw EditorError(result.failureText(run.program));
        }
    }

    QCoro::Task<bool> pastePicture(QString path, QPointer<QObject> owner) override {
        // Any failure inside the try block, such as no PNG on the clipboard or a write error,
        // makes the script print "no image" instead of "ok".
        const ProgramRun run{
            QStringLiteral("osascript"),
            {},
            scriptArguments({
                QStringLiteral("try"),
                QStringLiteral("set imgData to the clipboard as «class PNGf»"),
                QStringLiteral("set filePath to (POSIX file \"%1\")").arg(quoted(path)),
                QStringLiteral("set f to open for access filePath with write permission"),
                QStringLiteral("write imgData to f"),
                QStringLiteral("close access f"),
                QStringLiteral("return \"ok\""),
                QStringLiteral("on error"),
                QStringLiteral("return \"no image\""),
                QStringLiteral("end try"),
            }),
            {},
            {}};
        const ProgramResult result = co_await runProgram(run, owner);
        // Only an ended run that printed exactly "ok" counts as a picture; a run cut short or a
        // script error reads as none.
        co_return result.ended&& result.output.trimmed() == "ok";
    }

    QCoro::Task<> captureRegion(QString path, QPointer<QObject> owner) override {
        // -i lets the user pick the region. When the user cancels, screencapture writes nothing,
        // so the exit status is not checked.
        const ProgramRun run{
            QStringLiteral("screencapture"),
            {},
            {QStringLiteral("-i"), QStringLiteral("-t"), QStringLiteral("png"), path},
            {},
            {}};
        co_await runProgram(run, owner);
    }

    QCoro::Task<> captureScreen(QString path, QPointer<QObject> owner) override {
        // -x takes the whole screen without playing the capture sound.
        const ProgramRun run{
            QStringLiteral("screencapture"),
            {},
            {QStringLiteral("-x"), QStringLiteral("-t"), QStringLiteral("png"), path},
            {},
            {}};
        co_await runProgram(run, owner);
    }
};

} // namespace

std::shared_ptr<DesktopBackend> makeMacDesktop() {
    return std::make_shared<MacDesktop>();
}

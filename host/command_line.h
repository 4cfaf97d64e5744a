#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a remote action asks of a running editor (--state, --open, ...).
struct RemoteRequest {
    enum class Action { state, open, save, saveAs, newCanvas, undo, generate };
    Action action = Action::state;
    // --open and --save-as: the path, made absolute against the caller's
    // working directory; --generate: the prompt.
    QString argument;
    bool discard = false;
    bool json = false;
    bool transparent = false;
    // --generate: square, wide or tall; none lets the canvas decide.
    std::optional<QString> shape;
    // --instance: the editor of that process instead of the first one.
    std::optional<qint64> instance;
};

// Straight into the screen capture, without the editor's window.
struct CaptureRequest {
    int delayMs = 0;
    bool fullScreen = false;
    bool copy = false;
    bool lastRegion = false;
    // --output: the file to write (absolute), without the editor's window.
    std::optional<QString> output;
};

// The program's command line, read once at start.
struct CommandLine {
    enum class Kind { editor, capture, remote, help, version, usageError };
    Kind kind = Kind::editor;
    // help and version: what to print; usageError: what was wrong.
    QString text;
    // editor: the picture to open.
    std::optional<QString> file;
    CaptureRequest capture;
    RemoteRequest remote;
};

// Exit statuses of the program, also listed in --help.
namespace exit_status {
constexpr int ok = 0;
constexpr int failed = 1;
constexpr int usage = 2;
constexpr int noEditor = 3;
constexpr int unsavedChanges = 4;
constexpr int noCanvas = 5;
constexpr int notDecodable = 6;
constexpr int noApiKey = 7;
constexpr int notAllowed = 8;
constexpr int noFile = 9;
constexpr int service = 10;
constexpr int unsupportedFormat = 11;
constexpr int busy = 12;
constexpr int superseded = 13;
constexpr int cancelled = 14;
} // namespace exit_status

// `arguments` includes the program name first. `workingDir` resolves the
// relative paths given to remote actions.
CommandLine parseCommandLine(const QStringList& arguments, const QString& workingDir);

// The usage text printed by --help and after a usage error.
QString usageText();

// The program's version, as --version prints it.
QString programVersion();

#include "command_line.h"
#include "early_read.h"
#include "host_messenger.h"
#include "main_window.h"
#include "path_bytes.h"
#include "quit_on_signals.h"
#include "remote_command.h"
#include "start_request.h"
#include "window_place.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <vector>

namespace {

int printAndExit(std::FILE* stream, const QString& text, int status) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // Kept byte for byte: a file name need not be valid UTF-8.
        arguments << pathFromBytes(QByteArray(argv[i]));
    }
    const CommandLine line = parseCommandLine(arguments, QDir::currentPath());
    switch (line.kind) {
    case CommandLine::Kind::help:
    case CommandLine::Kind::version:
        return printAndExit(stdout, line.text, exit_status::ok);
    case CommandLine::Kind::usageError:
        return printAndExit(stderr,
                            QStringLiteral("morvale_native: %1\n\n%2").arg(line.text, usageText()),
                            exit_status::usage);
    case CommandLine::Kind::remote: {
        QCoreApplication app(argc, argv);
        return runRemoteCommand(line.remote, stdout, stderr);
    }
    case CommandLine::Kind::editor:
    case CommandLine::Kind::capture:
        break;
    }

    // The picture is read and decoded while everything below comes up.
    if (line.kind == CommandLine::Kind::editor && line.file) {
        startReadingEarly(*line.file);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morvale-draw"));
    QApplication::setApplicationVersion(programVersion());
    QApplication::setDesktopFileName(QStringLiteral("morvale"));
    QApplication::setQuitOnLastWindowClosed(true);
    quitOnTerminationSignals();

    // The editor reads its own start in the form of start_request.h.
    StartRequest start;
    start.file = line.file;
    start.capture = line.kind == CommandLine::Kind::capture;
    start.delayMs = line.capture.delayMs;
    start.fullScreen = line.capture.fullScreen;
    start.copy = line.capture.copy;
    std::vector<QByteArray> editorArguments{QByteArray(argv[0])};
    for (const QString& argument : startArguments(start)) {
        editorArguments.push_back(pathToBytes(argument));
    }
    std::vector<char*> editorArgv;
    for (QByteArray& argument : editorArguments) {
        editorArgv.push_back(argument.data());
    }
    editorArgv.push_back(nullptr);

    // Outlives the window, so the editor can still send while it goes away.
    HostMessenger messenger;
    MainWindow window(messenger);
    if (!window.setUp(int(editorArguments.size()), editorArgv.data())) {
        std::fprintf(stderr, "morvale_native: cannot load the editor: %s\n",
                     qPrintable(window.loadError()));
        return exit_status::failed;
    }
    window_place::restore(window);
    window.setRemembersPlace(true);
    // A capture shows the window itself once it has a picture.
    if (!start.capture) {
        window.show();
    }
    return app.exec();
}

/*
 * Hosts the editor library inside the program's single window. setUp runs startEditor, which finds
 * and loads the library, resolves its entry point and hands it this window, the shared messenger
 * and the editor's arguments; only after success are the native plug-ins registered and the print
 * channel installed. Any failure stops set-up and leaves its reason in loadError_.
 */
#include "main_window.h"

#include "app_entry.h"
#include "host_messenger.h"
#include "print_channel.h"
#include "window_place.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {
// The window's initial frame; the editor's content must not change it.
constexpr QRect initialFrame(80, 60, 1280, 800);
} // namespace

QString MainWindow::editorLibraryPath() {
    return editorLibraryPath(QCoreApplication::applicationDirPath());
}

// Looks in order: the environment variable when non-empty, returned without checking that the file
// exists; the library beside the program when it exists; else the install-relative path, cleaned.
QString MainWindow::editorLibraryPath(const QString& programDir) {
    const QString fromEnvironment = qEnvironmentVariable("MORVALE_DRAW_LIBRARY");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    const QDir program(programDir);
    const QString besideProgram = program.filePath(QStringLiteral("libmorvale_draw.so"));
    if (QFileInfo::exists(besideProgram)) {
        return besideProgram;
    }
    return QDir::cleanPath(program.filePath(QStringLiteral(MORVALE_INSTALLED_LIBRARY)));
}

MainWindow::MainWindow(HostMessenger& messenger, QWidget* parent)
    : QMainWindow(parent), messenger_(messenger) {
    setGeometry(initialFrame);
}

bool MainWindow::setUp(int argc, char** argv) {
    if (!startEditor(argc, argv)) {
        return false;
    }
    registerPlugins();
    openPrintChannel();
    return true;
}

bool MainWindow::startEditor(int argc, char** argv) {
    const QRect frame = geometry();
    // The library stays loaded for the life of the process: the editor's
    // widgets and code live in it.
    QLibrary library(editorLibraryPath());
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        loadError_ = library.errorString();
        return false;
    }
    auto entry = reinterpret_cast<MorvaleDrawEntry>(library.resolve(MORVALE_DRAW_ENTRY_SYMBOL));
    if (!entry) {
        loadError_ = library.errorString();
        return false;
    }
    // A nonzero return counts as failure, e.g. 3 gives "the editor failed to start (status 3)".
    if (const int status = entry(this, &messenger_, argc, argv); status != 0) {
        loadError_ = QStringLiteral("the editor failed to start (status %1)").arg(status);
        return false;
    }
    // The editor's content must not change the window's frame.
    setGeometry(frame);
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Only an accepted close quits, storing the place first when setRemembersPlace(true) was
    // called.
    if (event->isAccepted()) {
        if (remembersPlace_) {
            window_place::remember(*this);
        }
        QCoreApplication::quit();
    }
}

void MainWindow::registerPlugins() {
    registerNativePlugins(*this);
}

// Records each name in request order, then returns a registrar tied to this window and the
// messenger.
PluginRegistrar MainWindow::registrarFor(const QString& pluginName) {
    registeredPlugins_ << pluginName;
    return {pluginName, &messenger_, this};
}

void MainWindow::openPrintChannel() {
    installPrintChannel(messenger_, this);
}

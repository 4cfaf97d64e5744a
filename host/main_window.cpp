#include "main_window.h"

#include "app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {
// The window's initial frame; the editor's content must not change it.
constexpr QRect initialFrame(80, 60, 1280, 800);
} // namespace

QString MainWindow::editorLibraryPath() {
    const QString fromEnvironment = qEnvironmentVariable("MORVALE_DRAW_LIBRARY");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libmorvale_draw.so"));
}

MainWindow::MainWindow(int argc, char** argv) {
    setGeometry(initialFrame);
    const QRect frame = geometry();

    // The library stays loaded for the life of the process: the editor's
    // widgets and code live in it.
    QLibrary library(editorLibraryPath());
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        loadError_ = library.errorString();
        return;
    }
    auto entry = reinterpret_cast<MorvaleDrawEntry>(library.resolve(MORVALE_DRAW_ENTRY_SYMBOL));
    if (!entry) {
        loadError_ = library.errorString();
        return;
    }
    if (const int status = entry(this, argc, argv); status != 0) {
        loadError_ = QStringLiteral("the editor failed to start (status %1)").arg(status);
        return;
    }
    setGeometry(frame);
}

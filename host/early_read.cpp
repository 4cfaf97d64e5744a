#include "early_read.h"

#include "path_bytes.h"

#include "app_entry.h"
#include "main_window.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>

void startReadingEarly(const QString& file) {
    // The program's folder as the application object will see it.
    const QString programDir =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    // Stays loaded: the window's set-up loads the same library again and
    // finds it there.
    QLibrary library(MainWindow::editorLibraryPath(programDir));
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        return;
    }
    if (auto readEarly = reinterpret_cast<MorvaleDrawReadEarly>(
            library.resolve(MORVALE_DRAW_READ_EARLY_SYMBOL))) {
        readEarly(pathToBytes(file).constData());
    }
}

#include "host_messenger.h"
#include "main_window.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morvale-draw"));
    QApplication::setDesktopFileName(QStringLiteral("morvale"));
    QApplication::setQuitOnLastWindowClosed(true);

    // Outlives the window, so the editor can still send while it goes away.
    HostMessenger messenger;
    MainWindow window(messenger);
    if (!window.setUp(argc, argv)) {
        std::fprintf(stderr, "morvale_native: cannot load the editor: %s\n",
                     qPrintable(window.loadError()));
        return 1;
    }
    window.show();
    return app.exec();
}

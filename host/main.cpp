#include "main_window.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morvale-draw"));
    QApplication::setQuitOnLastWindowClosed(true);

    MainWindow window(argc, argv);
    if (!window.loadError().isEmpty()) {
        std::fprintf(stderr, "morvale_native: cannot load the editor: %s\n",
                     qPrintable(window.loadError()));
        return 1;
    }
    window.show();
    return app.exec();
}

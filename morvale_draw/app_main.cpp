#include "app_entry.h"
#include "chrome/draw_app.h"

#include <QMainWindow>
#include <QStringList>

extern "C" __attribute__((visibility("default"))) int
morvale_draw_main(QMainWindow* window, Messenger* messenger, int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    new DrawApp(*window, arguments, messenger);
    return 0;
}
